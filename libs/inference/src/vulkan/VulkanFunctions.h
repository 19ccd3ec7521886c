// The Vulkan entry points the back end calls, taken from the system's loader
// (libvulkan.so.1) when it is first needed. A machine without the loader or
// without a driver simply has no Vulkan device: nothing here faults.
#pragma once

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <string>

namespace inference::vulkan
{

#define INFERENCE_VK_INSTANCE_FUNCTIONS(X)                                                                   \
    X(DestroyInstance)                                                                                       \
    X(EnumeratePhysicalDevices)                                                                              \
    X(GetPhysicalDeviceProperties)                                                                           \
    X(GetPhysicalDeviceFeatures2)                                                                            \
    X(GetPhysicalDeviceQueueFamilyProperties)                                                                \
    X(GetPhysicalDeviceMemoryProperties)                                                                     \
    X(GetPhysicalDeviceMemoryProperties2)                                                                    \
    X(EnumerateDeviceExtensionProperties)                                                                    \
    X(CreateDevice)                                                                                          \
    X(GetDeviceProcAddr)

#define INFERENCE_VK_DEVICE_FUNCTIONS(X)                                                                     \
    X(DestroyDevice)                                                                                         \
    X(GetDeviceQueue)                                                                                        \
    X(CreateBuffer)                                                                                          \
    X(DestroyBuffer)                                                                                         \
    X(GetBufferMemoryRequirements)                                                                           \
    X(AllocateMemory)                                                                                        \
    X(FreeMemory)                                                                                            \
    X(BindBufferMemory)                                                                                      \
    X(MapMemory)                                                                                             \
    X(UnmapMemory)                                                                                           \
    X(FlushMappedMemoryRanges)                                                                               \
    X(InvalidateMappedMemoryRanges)                                                                          \
    X(CreateShaderModule)                                                                                    \
    X(DestroyShaderModule)                                                                                   \
    X(CreateDescriptorSetLayout)                                                                             \
    X(DestroyDescriptorSetLayout)                                                                            \
    X(CreatePipelineLayout)                                                                                  \
    X(DestroyPipelineLayout)                                                                                 \
    X(CreateComputePipelines)                                                                                \
    X(DestroyPipeline)                                                                                       \
    X(CreateDescriptorPool)                                                                                  \
    X(DestroyDescriptorPool)                                                                                 \
    X(AllocateDescriptorSets)                                                                                \
    X(UpdateDescriptorSets)                                                                                  \
    X(ResetDescriptorPool)                                                                                   \
    X(CreateCommandPool)                                                                                     \
    X(DestroyCommandPool)                                                                                    \
    X(AllocateCommandBuffers)                                                                                \
    X(BeginCommandBuffer)                                                                                    \
    X(EndCommandBuffer)                                                                                      \
    X(ResetCommandBuffer)                                                                                    \
    X(CmdBindPipeline)                                                                                       \
    X(CmdBindDescriptorSets)                                                                                 \
    X(CmdPushConstants)                                                                                      \
    X(CmdDispatch)                                                                                           \
    X(CmdPipelineBarrier)                                                                                    \
    X(CmdCopyBuffer)                                                                                         \
    X(CreateFence)                                                                                           \
    X(DestroyFence)                                                                                          \
    X(ResetFences)                                                                                           \
    X(WaitForFences)                                                                                         \
    X(QueueSubmit)                                                                                           \
    X(DeviceWaitIdle)

#define INFERENCE_VK_MEMBER(name) PFN_vk##name name = nullptr;

struct InstanceFunctions
{
    INFERENCE_VK_INSTANCE_FUNCTIONS(INFERENCE_VK_MEMBER)
};

struct DeviceFunctions
{
    INFERENCE_VK_DEVICE_FUNCTIONS(INFERENCE_VK_MEMBER)
};

#undef INFERENCE_VK_MEMBER

// The loader's first entry point, opening the library on the first call;
// null with the reason when it is not installed.
PFN_vkGetInstanceProcAddr GetInstanceProcAddr(std::string* error = nullptr);

// Fills the table of an instance; false when an entry point is missing.
bool LoadInstanceFunctions(VkInstance instance, InstanceFunctions& table);
// Fills the table of a device, then lets the device hook (if any) replace
// entries; false when an entry point is missing.
bool LoadDeviceFunctions(const InstanceFunctions& instance, VkDevice device, DeviceFunctions& table);

// For tests: another library in place of the system's loader (a name that
// does not exist simulates a machine without Vulkan), or the system's again
// with null. Only while no Vulkan object is alive.
void SetLoaderLibrary(const char* name);
// For tests: a function that may replace entry points of every device
// created from now on (a driver that loses the device or runs out of
// memory), or none with null.
using DeviceHook = void (*)(DeviceFunctions& table);
void SetDeviceHook(DeviceHook hook);

// "VK_ERROR_DEVICE_LOST" and the like.
const char* ResultName(VkResult result);

} // namespace inference::vulkan
