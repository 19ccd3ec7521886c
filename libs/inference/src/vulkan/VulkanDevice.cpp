/*
 * Opens one Vulkan device for compute and hands out buffers and compute pipelines on it. Create
 * picks the device by index, loads its entry points and fetches its queue; the other calls go
 * through that function table, and Check turns a failed result into the error text and remembers a
 * lost device. CreateBuffer and Submit ask Usable first, so after a loss they fail without calling
 * the driver. Pipeline building and queue submission have a lock each. A Buffer holds a plain
 * reference to its Device, so the Device must outlive it.
 */
#include "VulkanDevice.h"

#include <algorithm>

namespace inference::vulkan
{

namespace
{

// Rounds up, so a small request never reads as 0 MB: 16 bytes give 1 MB, and 1.5 MB (1572864
// bytes) gives 2 MB.
std::string Megabytes(size_t bytes)
{
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

// Results without wording of their own become "failed"; Check appends the name from ResultName, so
// the exact code still reaches the message.
const char* Meaning(VkResult result)
{
    switch (result)
    {
    case VK_ERROR_DEVICE_LOST:
        return "the device was lost";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
        return "out of device memory";
    case VK_ERROR_OUT_OF_HOST_MEMORY:
        return "out of memory";
    default:
        return "failed";
    }
}

} // namespace

Buffer::~Buffer()
{
    // CreateBuffer drops half-built buffers through this destructor, so each step tests its own
    // handle. The order is the reverse of creation: unmap, destroy the buffer, then free the
    // memory it was bound to.
    const DeviceFunctions& fn = m_device.Fn();
    if (m_mapped)
        fn.UnmapMemory(m_device.Handle(), m_memory);
    if (m_buffer != VK_NULL_HANDLE)
        fn.DestroyBuffer(m_device.Handle(), m_buffer, nullptr);
    if (m_memory != VK_NULL_HANDLE)
        fn.FreeMemory(m_device.Handle(), m_memory, nullptr);
}

// Leaves the Vulkan handle null; Create does the opening, and the destructor copes with an object
// that never got further than this.
Device::Device(std::shared_ptr<Instance> instance, const PhysicalDevice& physical)
    : m_instance(std::move(instance)), m_physical(physical)
{
}

std::shared_ptr<Device> Device::Create(std::shared_ptr<Instance> instance, int index, bool packedHalves,
                                       std::string* error)
{
    if (index < 0 || size_t(index) >= instance->Devices().size())
    {
        if (error)
            *error = "no Vulkan device " + std::to_string(index);
        return nullptr;
    }
    // From here on the shared pointer owns the half-open device, so every early return below
    // cleans up through the destructor.
    std::shared_ptr<Device> device(new Device(instance, instance->Devices()[size_t(index)]));
    const PhysicalDevice& physical = device->m_physical;
    // packedHalves overrides the hardware's support. The same flag decides the feature requested
    // below and the shader variant GetPipeline looks up, so the two cannot disagree.
    device->m_fp16Storage = physical.fp16Storage && !packedHalves;

    const float priority = 1.f;
    VkDeviceQueueCreateInfo queue{};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = physical.computeFamily;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    VkPhysicalDevice16BitStorageFeatures storage16{};
    storage16.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_16BIT_STORAGE_FEATURES;
    // The structure is chained in either case, but the feature is requested only where the device
    // reports it: asking for an unsupported feature makes device creation fail.
    storage16.storageBuffer16BitAccess = device->m_fp16Storage ? VK_TRUE : VK_FALSE;
    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.pNext = &storage16;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    const InstanceFunctions& ifn = instance->Functions();
    if (!device->Check(ifn.CreateDevice(physical.handle, &info, nullptr, &device->m_device), "opening",
                       error))
    {
        // A failed creation gives no usable handle; null makes the destructor return at once.
        device->m_device = VK_NULL_HANDLE;
        return nullptr;
    }
    // On failure the table may be partly filled, which is why the destructor tests its function
    // pointers before using them.
    if (!LoadDeviceFunctions(ifn, device->m_device, device->m_fn))
    {
        if (error)
            *error = "Vulkan device \"" + physical.info.name + "\" lacks entry points of Vulkan 1.1";
        return nullptr;
    }
    // Queue 0 is the only one requested above.
    device->m_fn.GetDeviceQueue(device->m_device, physical.computeFamily, 0, &device->m_queue);
    return device;
}

Device::~Device()
{
    if (m_device == VK_NULL_HANDLE)
        return;
    // Pipelines must not be destroyed while submitted work still uses them, so the device is
    // drained first.
    if (m_fn.DeviceWaitIdle)
        m_fn.DeviceWaitIdle(m_device);
    for (Pipeline& p : m_pipelines)
        DestroyPipeline(p);
    if (m_fn.DestroyDevice)
        m_fn.DestroyDevice(m_device, nullptr);
}

// Accepts a partly built pipeline and releases whatever exists.
void Device::DestroyPipeline(Pipeline& p)
{
    if (p.pipeline != VK_NULL_HANDLE)
        m_fn.DestroyPipeline(m_device, p.pipeline, nullptr);
    if (p.layout != VK_NULL_HANDLE)
        m_fn.DestroyPipelineLayout(m_device, p.layout, nullptr);
    if (p.setLayout != VK_NULL_HANDLE)
        m_fn.DestroyDescriptorSetLayout(m_device, p.setLayout, nullptr);
    // Back to null handles, so a second call does nothing and GetPipeline builds the entry afresh.
    p = Pipeline();
}

// Anything but VK_SUCCESS counts as failure, including non-error codes such as VK_TIMEOUT. On
// success the error string is left untouched.
bool Device::Check(VkResult result, const char* what, std::string* error)
{
    if (result == VK_SUCCESS)
        return true;
    // Recorded even when the caller passes no error string. Nothing resets the flag, so the loss
    // is final for this object.
    if (result == VK_ERROR_DEVICE_LOST)
        m_lost = true;
    if (error)
        *error = "Vulkan device \"" + m_physical.info.name + "\": " + what + ": " + Meaning(result) + " (" +
                 ResultName(result) + ")";
    return false;
}

bool Device::Usable(std::string* error) const
{
    if (!m_lost)
        return true;
    if (error)
        *error = "Vulkan device \"" + m_physical.info.name +
                 "\" was lost (VK_ERROR_DEVICE_LOST) and cannot run anything more";
    return false;
}

// Bits in need are mandatory, bits in want only preferred. For Download, with type 0 device-local,
// type 1 visible and coherent, and type 2 also cached, type 0 is skipped, type 1 becomes the
// fallback and type 2 is returned. Gives -1 if no allowed type has the mandatory bits.
int Device::FindMemoryType(uint32_t allowed, MemoryKind kind) const
{
    // Coherent memory is required, not just preferred, because the mapped bytes are used without
    // flushing or invalidating ranges.
    const VkMemoryPropertyFlags host =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    const VkMemoryPropertyFlags need = kind == MemoryKind::DeviceLocal ? 0 : host;
    const VkMemoryPropertyFlags want = kind == MemoryKind::DeviceLocal ? VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT
                                       : kind == MemoryKind::Download  ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT
                                                                       : 0;
    int fallback = -1;
    const VkPhysicalDeviceMemoryProperties& memory = m_physical.memory;
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
    {
        const VkMemoryPropertyFlags flags = memory.memoryTypes[i].propertyFlags;
        if (!(allowed & (1u << i)) || (flags & need) != need)
            continue;
        // Upload has an empty want, so its first acceptable type is returned here.
        if ((flags & want) == want)
            return int(i);
        if (fallback < 0)
            fallback = int(i);
    }
    return fallback;
}

std::unique_ptr<Buffer> Device::CreateBuffer(size_t bytes, MemoryKind kind, std::string* error)
{
    if (!Usable(error))
        return nullptr;
    // Sizes become multiples of 16 and at least 16: 17 turns into 32, and 0 into 16, since Vulkan
    // forbids empty buffers. Size() reports the rounded value, which is also what the limit below
    // is tested against.
    bytes = std::max<size_t>((bytes + 15) & ~size_t(15), 16);
    const std::string what = "allocating " + Megabytes(bytes);
    if (bytes > m_physical.limits.maxStorageBufferRange)
    {
        if (error)
            *error = "Vulkan device \"" + m_physical.info.name + "\": " + what +
                     ": more than one storage buffer of the device holds (" +
                     Megabytes(m_physical.limits.maxStorageBufferRange) + ")";
        return nullptr;
    }
    std::unique_ptr<Buffer> buffer(new Buffer(*this));
    buffer->m_size = bytes;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = bytes;
    info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                 VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!Check(m_fn.CreateBuffer(m_device, &info, nullptr, &buffer->m_buffer), what.c_str(), error))
    {
        buffer->m_buffer = VK_NULL_HANDLE;
        return nullptr;
    }
    VkMemoryRequirements needs;
    m_fn.GetBufferMemoryRequirements(m_device, buffer->m_buffer, &needs);
    // memoryTypeBits has bit i set when memory type i can back this buffer.
    const int type = FindMemoryType(needs.memoryTypeBits, kind);
    if (type < 0)
    {
        if (error)
            *error = "Vulkan device \"" + m_physical.info.name + "\": " + what + ": no memory type fits";
        return nullptr;
    }
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // The driver's figure, which may exceed the buffer's own size through alignment. Each buffer
    // has an allocation to itself, bound at offset 0.
    allocate.allocationSize = needs.size;
    allocate.memoryTypeIndex = uint32_t(type);
    if (!Check(m_fn.AllocateMemory(m_device, &allocate, nullptr, &buffer->m_memory), what.c_str(), error))
    {
        buffer->m_memory = VK_NULL_HANDLE;
        return nullptr;
    }
    if (!Check(m_fn.BindBufferMemory(m_device, buffer->m_buffer, buffer->m_memory, 0), what.c_str(), error))
        return nullptr;
    // Host-visible buffers stay mapped until they are destroyed.
    if (kind != MemoryKind::DeviceLocal &&
        !Check(m_fn.MapMemory(m_device, buffer->m_memory, 0, VK_WHOLE_SIZE, 0, &buffer->m_mapped),
               what.c_str(), error))
    {
        buffer->m_mapped = nullptr;
        return nullptr;
    }
    return buffer;
}

void Device::LocalSize(ShaderId id, uint32_t local[3]) const
{
    const ShaderInfo& info = GetShaderInfo(id);
    std::copy(info.local, info.local + 3, local);
    // A fixed size is returned uncut, even beyond the device's limits; GetPipeline tests its
    // product afterwards.
    if (info.fixedLocal)
        return;
    const VkPhysicalDeviceLimits& limits = m_physical.limits;
    for (int i = 0; i < 3; ++i)
        local[i] = std::max<uint32_t>(1, std::min(local[i], limits.maxComputeWorkGroupSize[i]));
    // Halves the largest axis until the product fits: 16 x 16 x 1 with a limit of 128 becomes 8 x
    // 16 x 1. An axis of 1 is never halved, because a product above the limit means some axis is
    // larger.
    while (local[0] * local[1] * local[2] > limits.maxComputeWorkGroupInvocations)
        *std::max_element(local, local + 3) /= 2;
}

const Pipeline* Device::GetPipeline(ShaderId id, std::string* error)
{
    // Held for the whole build, so two threads asking for the same shader build it once. The
    // returned pointer refers to an element of the fixed array and stays valid as long as the
    // device.
    std::lock_guard<std::mutex> lock(m_pipelineLock);
    Pipeline& p = m_pipelines[size_t(id)];
    // A non-null pipeline handle marks a finished entry; the other fields may be filled in by an
    // attempt that failed.
    if (p.pipeline != VK_NULL_HANDLE)
        return &p;
    const ShaderInfo& info = GetShaderInfo(id);
    const Spirv code = FindSpirv(id, m_fp16Storage);
    if (!code.count)
    {
        if (error)
            *error = std::string("the shader ") + info.name + " is not built into this program";
        return nullptr;
    }
    p.bindings = info.bindings;
    p.pushBytes = info.pushBytes;
    LocalSize(id, p.local);
    const VkPhysicalDeviceLimits& limits = m_physical.limits;
    // LocalSize has already fitted adjustable shaders, so the product test can only reject those
    // with a fixed size.
    if (p.local[0] * p.local[1] * p.local[2] > limits.maxComputeWorkGroupInvocations ||
        info.pushBytes > limits.maxPushConstantsSize)
    {
        if (error)
            *error = "Vulkan device \"" + m_physical.info.name +
                     "\": its workgroups or push constants are too " + "small for the shader " + info.name;
        return nullptr;
    }

    // Room for four, so no shader's binding count may exceed that. Binding i takes the i-th buffer
    // of a dispatch.
    VkDescriptorSetLayoutBinding bindings[4]{};
    for (int i = 0; i < info.bindings; ++i)
    {
        bindings[i].binding = uint32_t(i);
        bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        bindings[i].descriptorCount = 1;
        bindings[i].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    }
    VkDescriptorSetLayoutCreateInfo setInfo{};
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    setInfo.bindingCount = uint32_t(info.bindings);
    setInfo.pBindings = bindings;
    VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, info.pushBytes};
    VkPipelineLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pushConstantRangeCount = 1;
    layoutInfo.pPushConstantRanges = &push;
    VkShaderModuleCreateInfo moduleInfo{};
    moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // codeSize is in bytes, while count is in 32-bit words.
    moduleInfo.codeSize = code.count * 4;
    moduleInfo.pCode = code.words;
    VkShaderModule module = VK_NULL_HANDLE;
    const std::string what = std::string("building the shader ") + info.name;
    // The chain stops at the first failure, whose message is the one kept. The comma expression
    // only slips the layout pointer in before the pipeline layout is created.
    bool ok =
        Check(m_fn.CreateDescriptorSetLayout(m_device, &setInfo, nullptr, &p.setLayout), what.c_str(),
              error) &&
        (layoutInfo.pSetLayouts = &p.setLayout,
         Check(m_fn.CreatePipelineLayout(m_device, &layoutInfo, nullptr, &p.layout), what.c_str(), error)) &&
        Check(m_fn.CreateShaderModule(m_device, &moduleInfo, nullptr, &module), what.c_str(), error);
    if (ok)
    {
        // Specialization constants 0, 1 and 2 read four bytes each at offsets 0, 4 and 8 of
        // p.local, giving the x, y and z workgroup size.
        const VkSpecializationMapEntry entries[3] = {{0, 0, 4}, {1, 4, 4}, {2, 8, 4}};
        VkSpecializationInfo specialization{3, entries, sizeof p.local, p.local};
        VkComputePipelineCreateInfo pipelineInfo{};
        pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
        pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        pipelineInfo.stage.module = module;
        pipelineInfo.stage.pName = "main";
        pipelineInfo.stage.pSpecializationInfo = info.fixedLocal ? nullptr : &specialization;
        pipelineInfo.layout = p.layout;
        ok = Check(
            m_fn.CreateComputePipelines(m_device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &p.pipeline),
            what.c_str(), error);
    }
    // The module is needed only while the pipeline is created, so it goes on success and failure
    // alike.
    if (module != VK_NULL_HANDLE)
        m_fn.DestroyShaderModule(m_device, module, nullptr);
    if (!ok)
    {
        DestroyPipeline(p);
        return nullptr;
    }
    return &p;
}

bool Device::Submit(VkCommandBuffer commands, VkFence fence, std::string* error)
{
    if (!Usable(error))
        return false;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    // Vulkan requires callers to serialise access to a queue. The lock covers only the submission;
    // waiting happens outside it.
    std::lock_guard<std::mutex> lock(m_queueLock);
    return Check(m_fn.QueueSubmit(m_queue, 1, &submit, fence), "submitting work", error);
}

// Waits without a practical time limit, so the fence must belong to work that Submit accepted;
// otherwise nothing would signal it.
bool Device::Wait(VkFence fence, std::string* error)
{
    return Check(m_fn.WaitForFences(m_device, 1, &fence, VK_TRUE, UINT64_MAX), "waiting for work", error);
}

} // namespace inference::vulkan
