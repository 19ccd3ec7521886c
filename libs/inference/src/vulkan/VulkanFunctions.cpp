// The loader is opened once and never closed: drivers may keep threads and
// exit handlers that outlive any one instance.
#include "VulkanFunctions.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace inference::vulkan
{

namespace
{

// Guards the library name, the opened flag, the entry point and the error text; the hook is atomic
// and needs no lock.
std::mutex g_loaderLock;
std::string g_libraryName = "libvulkan.so.1";
bool g_opened = false;
PFN_vkGetInstanceProcAddr g_getInstanceProcAddr = nullptr;
std::string g_loaderError;
std::atomic<DeviceHook> g_deviceHook{nullptr};

} // namespace

PFN_vkGetInstanceProcAddr GetInstanceProcAddr(std::string* error)
{
    std::lock_guard<std::mutex> lock(g_loaderLock);
    if (!g_opened)
    {
        // Set before the attempt, so a failure is remembered too: later calls return null with the
        // same text instead of trying dlopen again, until SetLoaderLibrary resets the state.
        g_opened = true;
        void* library = dlopen(g_libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            g_loaderError = "no Vulkan device (the Vulkan loader " + g_libraryName + " is not installed)";
        else if (!(g_getInstanceProcAddr =
                       reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr"))))
            g_loaderError =
                "no Vulkan device (the Vulkan loader " + g_libraryName + " has no vkGetInstanceProcAddr)";
    }
    if (!g_getInstanceProcAddr && error)
        *error = g_loaderError;
    return g_getInstanceProcAddr;
}

bool LoadInstanceFunctions(VkInstance instance, InstanceFunctions& table)
{
    const PFN_vkGetInstanceProcAddr get = GetInstanceProcAddr();
    if (!get)
        return false;
    bool ok = true;
// The assignment stands left of the && so that it runs for every name. With ok first, one missing
// entry point would leave all the following ones unloaded.
#define INFERENCE_VK_LOAD(name)                                                                              \
    ok = (table.name = reinterpret_cast<PFN_vk##name>(get(instance, "vk" #name))) && ok;
    INFERENCE_VK_INSTANCE_FUNCTIONS(INFERENCE_VK_LOAD)
#undef INFERENCE_VK_LOAD
    return ok;
}

// The table is filled as far as possible even when the result is false, which lets a failed open
// still destroy its device. The hook runs last, after the result is settled, so an entry it sets
// to null does not count as missing.
bool LoadDeviceFunctions(const InstanceFunctions& instance, VkDevice device, DeviceFunctions& table)
{
    bool ok = true;
#define INFERENCE_VK_LOAD(name)                                                                              \
    ok = (table.name = reinterpret_cast<PFN_vk##name>(instance.GetDeviceProcAddr(device, "vk" #name))) && ok;
    INFERENCE_VK_DEVICE_FUNCTIONS(INFERENCE_VK_LOAD)
#undef INFERENCE_VK_LOAD
    if (const DeviceHook hook = g_deviceHook.load())
        hook(table);
    return ok;
}

void SetLoaderLibrary(const char* name)
{
    std::lock_guard<std::mutex> lock(g_loaderLock);
    g_libraryName = name ? name : "libvulkan.so.1";
    // The next GetInstanceProcAddr opens the library under the new name. A library opened earlier
    // stays loaded, and function tables already filled keep pointing into it.
    g_opened = false;
    g_getInstanceProcAddr = nullptr;
    g_loaderError.clear();
}

void SetDeviceHook(DeviceHook hook)
{
    // Read when a device's table is loaded, so devices that are already open keep their entries.
    g_deviceHook.store(hook);
}

// Returns string literals, so the pointer stays valid and needs no freeing. A code not listed
// reads VK_ERROR_UNKNOWN.
const char* ResultName(VkResult result)
{
    switch (result)
    {
// Makes one case per code and turns the code's own spelling into the returned text.
#define INFERENCE_VK_NAME(code)                                                                              \
    case code:                                                                                               \
        return #code;
        INFERENCE_VK_NAME(VK_SUCCESS)
        INFERENCE_VK_NAME(VK_NOT_READY)
        INFERENCE_VK_NAME(VK_TIMEOUT)
        INFERENCE_VK_NAME(VK_INCOMPLETE)
        INFERENCE_VK_NAME(VK_ERROR_OUT_OF_HOST_MEMORY)
        INFERENCE_VK_NAME(VK_ERROR_OUT_OF_DEVICE_MEMORY)
        INFERENCE_VK_NAME(VK_ERROR_INITIALIZATION_FAILED)
        INFERENCE_VK_NAME(VK_ERROR_DEVICE_LOST)
        INFERENCE_VK_NAME(VK_ERROR_MEMORY_MAP_FAILED)
        INFERENCE_VK_NAME(VK_ERROR_LAYER_NOT_PRESENT)
        INFERENCE_VK_NAME(VK_ERROR_EXTENSION_NOT_PRESENT)
        INFERENCE_VK_NAME(VK_ERROR_FEATURE_NOT_PRESENT)
        INFERENCE_VK_NAME(VK_ERROR_INCOMPATIBLE_DRIVER)
        INFERENCE_VK_NAME(VK_ERROR_TOO_MANY_OBJECTS)
        INFERENCE_VK_NAME(VK_ERROR_FORMAT_NOT_SUPPORTED)
        INFERENCE_VK_NAME(VK_ERROR_FRAGMENTED_POOL)
        INFERENCE_VK_NAME(VK_ERROR_OUT_OF_POOL_MEMORY)
        INFERENCE_VK_NAME(VK_ERROR_INVALID_SHADER_NV)
#undef INFERENCE_VK_NAME
    default:
        return "VK_ERROR_UNKNOWN";
    }
}

} // namespace inference::vulkan
