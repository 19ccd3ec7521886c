// A Vulkan instance and what it tells of its devices: type, name, the heap
// budget a run may take, compute queues, and the features the shaders use.
#pragma once

#include "VulkanFunctions.h"
#include "inference/Backend.h"

#include <memory>
#include <string>
#include <vector>

namespace inference::vulkan
{

struct PhysicalDevice
{
    VkPhysicalDevice handle = VK_NULL_HANDLE;
    DeviceInfo info;
    uint32_t computeFamily = 0;
    bool fp16Storage = false; // 16-bit values in storage buffers
    VkPhysicalDeviceLimits limits{};
    VkPhysicalDeviceMemoryProperties memory{};
};

// The first discrete device, else integrated, else virtual, else the first
// at all; -1 without devices.
int ChooseDefaultDevice(const std::vector<PhysicalDevice>& devices);

class Instance
{
public:
    // Null with the reason when there is no loader or no driver answers.
    static std::shared_ptr<Instance> Create(std::string* error);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    VkInstance Handle() const { return m_instance; }
    const InstanceFunctions& Functions() const { return m_fn; }
    // The devices that can run the shaders (Vulkan 1.1, a compute queue).
    const std::vector<PhysicalDevice>& Devices() const { return m_devices; }
    int DefaultDevice() const { return ChooseDefaultDevice(m_devices); }

private:
    Instance() = default;
    void Survey();

    VkInstance m_instance = VK_NULL_HANDLE;
    InstanceFunctions m_fn;
    std::vector<PhysicalDevice> m_devices;
};

// The megabytes a run may take of the device's first device-local heap: its
// budget where the driver reports one, else 70 % of a heap of 4000 MB or
// more and 50 % of a smaller one.
int HeapBudgetMB(uint64_t heapBytes, bool hasBudget, uint64_t budgetBytes);

} // namespace inference::vulkan
