/*
 * Opens a Vulkan 1.1 instance and builds the list of devices that can run compute work, with the
 * figures the rest of the backend plans by. Create resolves the loader's entry points, makes the
 * instance, pins the drivers in memory, loads the function table and then runs Survey, which needs
 * that table. Survey fills m_devices once, and the default device is picked from that list.
 * Failures in Create come back as null with a reason, whereas a survey that finds nothing leaves a
 * valid instance with an empty list.
 */
#include "VulkanInstance.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>

namespace inference::vulkan
{

namespace
{

// Virtual GPUs and devices of type "other" both become Virtual, so ChooseDefaultDevice still ranks
// them ahead of a processor driver.
DeviceType TypeOf(VkPhysicalDeviceType type)
{
    switch (type)
    {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return DeviceType::Discrete;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return DeviceType::Integrated;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return DeviceType::Cpu;
    default:
        return DeviceType::Virtual;
    }
}

bool HasExtension(const InstanceFunctions& fn, VkPhysicalDevice device, const char* name)
{
    uint32_t count = 0;
    // Vulkan's two-call pattern: the first call gives the count, the second fills an array of that
    // size. A failure of either reads as "extension absent".
    if (fn.EnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr) != VK_SUCCESS)
        return false;
    std::vector<VkExtensionProperties> extensions(count);
    if (fn.EnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data()) != VK_SUCCESS)
        return false;
    for (const VkExtensionProperties& e : extensions)
        if (std::strcmp(e.extensionName, name) == 0)
            return true;
    return false;
}

// The loader unloads its drivers with the last instance. They stay loaded
// instead, like the loader: a processor driver brings a whole compiler
// along, which every run would load again, and what drivers leave behind
// stays attributable to them.
void KeepDriversLoaded()
{
    // Has to run after vkCreateInstance, which is what maps the drivers. The loader itself,
    // libvulkan.so, does not match the ten-character prefix because a dot follows "libvulkan"
    // there.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*)
        {
            const char* name = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
            if (name && std::strncmp(name + 1, "libvulkan_", 10) == 0)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

} // namespace

// The result is in whole megabytes. A heap of 8192 MB without a budget gives 5734, one of 2048 MB
// gives 1024, and no device-local heap at all (0 bytes) gives 0. A reported budget is capped at
// 2^30 MB so that it fits an int.
int HeapBudgetMB(uint64_t heapBytes, bool hasBudget, uint64_t budgetBytes)
{
    if (hasBudget)
        return int(std::min<uint64_t>(budgetBytes / 1024 / 1024, 1u << 30));
    const uint32_t megabytes = uint32_t(heapBytes / 1024 / 1024);
    return int(megabytes >= 4000 ? uint32_t(megabytes * 0.7) : uint32_t(megabytes * 0.5));
}

std::shared_ptr<Instance> Instance::Create(std::string* error)
{
    const auto fail = [&](const std::string& what) -> std::shared_ptr<Instance>
    {
        if (error)
            *error = what;
        return nullptr;
    };
    const PFN_vkGetInstanceProcAddr get = GetInstanceProcAddr(error);
    if (!get)
        return nullptr;
    const auto create = reinterpret_cast<PFN_vkCreateInstance>(get(VK_NULL_HANDLE, "vkCreateInstance"));
    const auto version =
        reinterpret_cast<PFN_vkEnumerateInstanceVersion>(get(VK_NULL_HANDLE, "vkEnumerateInstanceVersion"));
    uint32_t apiVersion = VK_API_VERSION_1_0;
    // A Vulkan 1.0 loader has no vkEnumerateInstanceVersion, so a null pointer here already means
    // the loader is too old.
    if (!create || !version || version(&apiVersion) != VK_SUCCESS || apiVersion < VK_API_VERSION_1_1)
        return fail("no Vulkan device (the Vulkan loader is older than Vulkan 1.1)");

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "Ampliora";
    app.pEngineName = "Ampliora inference";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    std::shared_ptr<Instance> instance(new Instance);
    const VkResult result = create(&info, nullptr, &instance->m_instance);
    if (result != VK_SUCCESS)
    {
        // The handle is not defined after a failed call; clearing it keeps the destructor from
        // destroying it.
        instance->m_instance = VK_NULL_HANDLE;
        return fail(std::string("no Vulkan device (no driver answers: ") + ResultName(result) + ")");
    }
    KeepDriversLoaded();
    if (!LoadInstanceFunctions(instance->m_instance, instance->m_fn))
        return fail("no Vulkan device (the Vulkan loader lacks entry points of Vulkan 1.1)");
    instance->Survey();
    return instance;
}

Instance::~Instance()
{
    if (m_instance != VK_NULL_HANDLE && m_fn.DestroyInstance)
        m_fn.DestroyInstance(m_instance, nullptr);
}

void Instance::Survey()
{
    uint32_t count = 0;
    if (m_fn.EnumeratePhysicalDevices(m_instance, &count, nullptr) != VK_SUCCESS || count == 0)
        return;
    std::vector<VkPhysicalDevice> handles(count);
    // Only negative results are errors. VK_INCOMPLETE is positive and still delivers valid
    // handles, whose number is then in count.
    if (m_fn.EnumeratePhysicalDevices(m_instance, &count, handles.data()) < 0)
        return;
    handles.resize(count);
    for (VkPhysicalDevice handle : handles)
    {
        VkPhysicalDeviceProperties properties;
        m_fn.GetPhysicalDeviceProperties(handle, &properties);
        // A device may support a lower version than the instance, and the "2" queries below are
        // core only from 1.1 on.
        if (properties.apiVersion < VK_API_VERSION_1_1)
            continue;

        uint32_t families = 0;
        m_fn.GetPhysicalDeviceQueueFamilyProperties(handle, &families, nullptr);
        std::vector<VkQueueFamilyProperties> family(families);
        m_fn.GetPhysicalDeviceQueueFamilyProperties(handle, &families, family.data());
        // A family for compute alone where there is one: it does not wait
        // behind graphics work.
        int chosen = -1;
        // The first compute family is taken, then replaced by any later one without graphics. With
        // families graphics+compute, transfer, compute, chosen goes from 0 to 2.
        for (uint32_t i = 0; i < families; ++i)
            if ((family[i].queueFlags & VK_QUEUE_COMPUTE_BIT) &&
                (chosen < 0 || !(family[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)))
                chosen = int(i);
        if (chosen < 0)
            continue;

        PhysicalDevice device;
        device.handle = handle;
        device.computeFamily = uint32_t(chosen);
        device.limits = properties.limits;
        m_fn.GetPhysicalDeviceMemoryProperties(handle, &device.memory);

        VkPhysicalDevice16BitStorageFeatures storage16{};
        storage16.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_16BIT_STORAGE_FEATURES;
        VkPhysicalDeviceFeatures2 features{};
        features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
        // The driver fills the chained structure along with the main one; without the chain the
        // 16-bit answer would stay false.
        features.pNext = &storage16;
        m_fn.GetPhysicalDeviceFeatures2(handle, &features);
        device.fp16Storage = storage16.storageBuffer16BitAccess == VK_TRUE;

        uint64_t heapBytes = 0;
        int heap = -1;
        for (uint32_t i = 0; i < device.memory.memoryHeapCount; ++i)
            if (device.memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            {
                heap = int(i);
                heapBytes = device.memory.memoryHeaps[i].size;
                break;
            }
        // The budget structure is filled only by drivers with this extension. The heap index found
        // above also selects the entry in heapBudget, so size and budget describe the same heap.
        const bool hasBudget = heap >= 0 && HasExtension(m_fn, handle, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
        uint64_t budgetBytes = 0;
        if (hasBudget)
        {
            VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{};
            budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
            VkPhysicalDeviceMemoryProperties2 memory{};
            memory.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
            memory.pNext = &budget;
            m_fn.GetPhysicalDeviceMemoryProperties2(handle, &memory);
            budgetBytes = budget.heapBudget[heap];
        }

        // The index is the position in m_devices, not in the driver's enumeration: if the first of
        // two devices is skipped, the second gets index 0.
        device.info.index = int(m_devices.size());
        device.info.name.assign(properties.deviceName,
                                strnlen(properties.deviceName, sizeof properties.deviceName));
        device.info.type = TypeOf(properties.deviceType);
        device.info.heapBudgetMB = HeapBudgetMB(heapBytes, hasBudget, budgetBytes);
        device.info.computeQueues = int(family[size_t(chosen)].queueCount);
        m_devices.push_back(device);
    }
}

// Cpu is left out of the ranking and is reached only through the final fallback to index 0. A list
// of Cpu, Virtual, Integrated gives 2.
int ChooseDefaultDevice(const std::vector<PhysicalDevice>& devices)
{
    for (DeviceType type : {DeviceType::Discrete, DeviceType::Integrated, DeviceType::Virtual})
        for (size_t i = 0; i < devices.size(); ++i)
            if (devices[i].info.type == type)
                return int(i);
    return devices.empty() ? -1 : 0;
}

} // namespace inference::vulkan
