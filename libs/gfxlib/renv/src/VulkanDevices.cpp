// The Vulkan devices as the system's loader reports them. The loader is
// opened at run time, so the program runs where it is missing; only the
// calls that describe devices are made, no device is created.
#include "renv/EsrganDevice.h"

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// getInstanceProcAddr stays null when the library or its entry point is missing; ListVulkanDevices
// tests it before anything calls Entry.
struct Loader
{
    PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
};

// Opened once and kept: drivers leave threads and handlers behind.
const Loader& GetLoader()
{
    static const Loader loader = []
    {
        Loader l;
        if (void* library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL))
            l.getInstanceProcAddr =
                reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr"));
        return l;
    }();
    return loader;
}

// The loader unloads its drivers with the last instance. They stay instead,
// like the loader: a processor driver brings a whole compiler along, which
// every probe would load again, and its leftovers stay attributable.
void KeepDriversLoaded()
{
    // RTLD_NOLOAD touches only libraries already in the process, and RTLD_NODELETE pins them past
    // the loader's own close. Drivers are known by the file name after the last slash, so a name
    // without a slash is passed over, as is libvulkan.so.1, which lacks the underscore.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*)
        {
            const char* name = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
            if (name && std::strncmp(name + 1, "libvulkan_", 10) == 0)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // A value other than 0 would end the walk at this library.
            return 0;
        },
        nullptr);
}

template <typename F> F Entry(VkInstance instance, const char* name)
{
    // A null instance is for calls that exist before an instance does; the rest are looked up with
    // a live one. The result may be null. F must match the named function, as the cast checks
    // nothing.
    return reinterpret_cast<F>(GetLoader().getInstanceProcAddr(instance, name));
}

// Owns one Vulkan instance and destroys it with the scope. Copying is off, since two owners would
// destroy the same handle twice. Physical device handles got from it are valid only while it
// lives.
class Instance
{
public:
    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance()
    {
        if (m_instance)
            Entry<PFN_vkDestroyInstance>(m_instance, "vkDestroyInstance")(m_instance, nullptr);
    }

    // 0 on success, else the loader's error.
    VkResult Create()
    {
        // Vulkan 1.0 loaders have no vkEnumerateInstanceVersion, so a null entry leaves 1.0. A
        // newer loader is asked for 1.1 at most: 1.3 becomes 1.1, enough for the memory query in
        // HeapBudgetMB.
        uint32_t version = VK_API_VERSION_1_0;
        if (auto enumerateVersion =
                Entry<PFN_vkEnumerateInstanceVersion>(nullptr, "vkEnumerateInstanceVersion"))
            enumerateVersion(&version);
        m_version = version >= VK_API_VERSION_1_1 ? VK_API_VERSION_1_1 : VK_API_VERSION_1_0;
        VkApplicationInfo app = {};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.pApplicationName = "Ampliora";
        app.apiVersion = m_version;
        VkInstanceCreateInfo info = {};
        info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        info.pApplicationInfo = &app;
        auto create = Entry<PFN_vkCreateInstance>(nullptr, "vkCreateInstance");
        return create ? create(&info, nullptr, &m_instance) : VK_ERROR_INITIALIZATION_FAILED;
    }

    VkInstance Get() const { return m_instance; }
    bool HasVersion11() const { return m_version >= VK_API_VERSION_1_1; }

private:
    VkInstance m_instance = VK_NULL_HANDLE;
    uint32_t m_version = VK_API_VERSION_1_0;
};

inference::DeviceType TypeOf(VkPhysicalDeviceType type)
{
    switch (type)
    {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return inference::DeviceType::Discrete;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return inference::DeviceType::Integrated;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return inference::DeviceType::Cpu;
    default:
        // Takes virtual devices, those reported as other and values added later.
        return inference::DeviceType::Virtual;
    }
}

bool HasExtension(const Instance& instance, VkPhysicalDevice device, const char* name)
{
    auto enumerate = Entry<PFN_vkEnumerateDeviceExtensionProperties>(instance.Get(),
                                                                     "vkEnumerateDeviceExtensionProperties");
    uint32_t count = 0;
    if (!enumerate || enumerate(device, nullptr, &count, nullptr) != VK_SUCCESS)
        return false;
    std::vector<VkExtensionProperties> extensions(count);
    // Only negative results are errors; VK_INCOMPLETE is positive and leaves a usable part of the
    // list, whose length is then in count.
    if (enumerate(device, nullptr, &count, extensions.data()) < 0)
        return false;
    for (uint32_t i = 0; i < count && i < extensions.size(); ++i)
        if (std::strcmp(extensions[i].extensionName, name) == 0)
            return true;
    return false;
}

// The budget of the first device-local heap: what the memory-budget
// extension reports, else an assumed share of the heap (70 % from 4000 MB,
// half below); 0 without such a heap.
int HeapBudgetMB(const Instance& instance, VkPhysicalDevice device)
{
    VkPhysicalDeviceMemoryProperties memory = {};
    Entry<PFN_vkGetPhysicalDeviceMemoryProperties>(instance.Get(),
                                                   "vkGetPhysicalDeviceMemoryProperties")(device, &memory);
    // The heap count stands for no heap found, so the test after the loop catches it.
    uint32_t heap = memory.memoryHeapCount;
    for (uint32_t i = 0; i < memory.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i)
        if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
        {
            heap = i;
            break;
        }
    if (heap >= memory.memoryHeapCount || heap >= VK_MAX_MEMORY_HEAPS)
        return 0;
    // The query came into core with 1.1, so the instance's version decides whether it is looked
    // up.
    auto properties2 = instance.HasVersion11() ? Entry<PFN_vkGetPhysicalDeviceMemoryProperties2>(
                                                     instance.Get(), "vkGetPhysicalDeviceMemoryProperties2")
                                               : nullptr;
    if (properties2 && HasExtension(instance, device, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME))
    {
        VkPhysicalDeviceMemoryBudgetPropertiesEXT budget = {};
        // The driver recognises the budget structure in the pNext chain by its sType.
        budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
        VkPhysicalDeviceMemoryProperties2 withBudget = {};
        withBudget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
        withBudget.pNext = &budget;
        properties2(device, &withBudget);
        // The shift turns bytes into MB, and the cap keeps the value within int.
        return int(std::min<VkDeviceSize>(budget.heapBudget[heap] >> 20, 1u << 30));
    }
    // 8192 MB give 8192 * 7 / 10 = 5734, 2048 MB give 1024. The product is made in 64 bits.
    const VkDeviceSize heapMB = std::min<VkDeviceSize>(memory.memoryHeaps[heap].size >> 20, 1u << 30);
    return int(heapMB >= 4000 ? heapMB * 7 / 10 : heapMB / 2);
}

// Queues of the family a compute run would use: one for compute alone when
// the device has it, else the first that computes.
int ComputeQueues(const Instance& instance, VkPhysicalDevice device)
{
    auto families = Entry<PFN_vkGetPhysicalDeviceQueueFamilyProperties>(
        instance.Get(), "vkGetPhysicalDeviceQueueFamilyProperties");
    uint32_t count = 0;
    families(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> list(count);
    families(device, &count, list.data());
    int first = 0;
    for (const VkQueueFamilyProperties& f : list)
        if (f.queueFlags & VK_QUEUE_COMPUTE_BIT)
        {
            // With a graphics family of 16 queues that also computes and a compute family of 8,
            // the answer is 8 in either order. Without a family that computes it is 0.
            if (!(f.queueFlags & VK_QUEUE_GRAPHICS_BIT))
                return int(f.queueCount);
            if (first == 0)
                first = int(f.queueCount);
        }
    return first;
}

} // namespace

std::vector<inference::DeviceInfo> ListVulkanDevices(std::string* problem)
{
    // Each failure ends in an empty list; problem is written only then, so on success it keeps its
    // old value.
    const auto fail = [&](const std::string& why)
    {
        if (problem)
            *problem = why;
        return std::vector<inference::DeviceInfo>();
    };
    if (!GetLoader().getInstanceProcAddr)
        return fail("no Vulkan loader (libvulkan.so.1)");
    Instance instance;
    if (const VkResult result = instance.Create(); result != VK_SUCCESS)
        return fail("the Vulkan loader gives no instance (error " + std::to_string(int(result)) + ")");
    auto enumerate = Entry<PFN_vkEnumeratePhysicalDevices>(instance.Get(), "vkEnumeratePhysicalDevices");
    auto properties =
        Entry<PFN_vkGetPhysicalDeviceProperties>(instance.Get(), "vkGetPhysicalDeviceProperties");
    uint32_t count = 0;
    if (!enumerate || !properties || enumerate(instance.Get(), &count, nullptr) != VK_SUCCESS || count == 0)
        return fail("the Vulkan loader reports no device");
    std::vector<VkPhysicalDevice> handles(count);
    if (enumerate(instance.Get(), &count, handles.data()) < 0)
        return fail("the Vulkan loader reports no device");
    // The number of devices can change between the two calls, so handles is cut to the count
    // actually written.
    handles.resize(count);
    // Must come after the enumeration, which has the drivers loaded, and before instance is
    // destroyed at return, which would unload them.
    KeepDriversLoaded();
    std::vector<inference::DeviceInfo> devices;
    for (VkPhysicalDevice handle : handles)
    {
        VkPhysicalDeviceProperties p = {};
        properties(handle, &p);
        inference::DeviceInfo d;
        d.index = int(devices.size());
        // Bounded by the array, so a name that fills it without a terminator is still read within
        // it.
        d.name = std::string(p.deviceName, strnlen(p.deviceName, sizeof p.deviceName));
        d.type = TypeOf(p.deviceType);
        d.heapBudgetMB = HeapBudgetMB(instance, handle);
        d.computeQueues = ComputeQueues(instance, handle);
        devices.push_back(d);
    }
    return devices;
}
