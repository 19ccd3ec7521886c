/*
 * Records dispatches and copies into a single command buffer, then submits them together and waits
 * for the end. DispatchRaw and Copy start the recording on demand through Begin and put a barrier
 * before their command, so each sees the writes of those before it. Flush submits, waits and makes
 * the command buffer and descriptor pools ready for the next round. Errors pass through Fail,
 * which sets m_failed; nothing below clears it, so later commands are dropped and Flush returns
 * the stored message.
 */
#include "VulkanCommands.h"

namespace inference::vulkan
{

namespace
{

// A pool gets four storage buffer descriptors per set, 2048 in all, matching the arrays of four in
// DispatchRaw.
constexpr uint32_t kSetsPerPool = 512;
constexpr VkPipelineStageFlags kWorkStages =
    VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
// The source side of every barrier. Only writes have to be made available to later work; for
// earlier reads the stage order is enough.
constexpr VkAccessFlags kWrites = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
constexpr VkAccessFlags kAccesses =
    VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT | kWrites;

// Rounds up, so that a remainder still gets a group: 100 invocations in groups of 64 make 163 / 64
// = 2 groups. local must not be zero.
uint32_t Groups(uint32_t invocations, uint32_t local)
{
    return (invocations + local - 1) / local;
}

} // namespace

// A constructor cannot return a failure, so it is kept in m_failed and m_error, and the first
// Begin or Flush acts on it.
Recorder::Recorder(Device& device) : m_device(device)
{
    const DeviceFunctions& fn = device.Fn();
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Lets Flush reset the command buffer by itself, without resetting the pool.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = device.Physical().computeFamily;
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // After a failed creation the handle is set to null, which tells the destructor to leave it
    // out.
    if (!Fail(device.Check(fn.CreateCommandPool(device.Handle(), &poolInfo, nullptr, &m_pool),
                           "preparing commands", &m_error)))
        m_pool = VK_NULL_HANDLE;
    else if (!Fail(device.Check(fn.CreateFence(device.Handle(), &fenceInfo, nullptr, &m_fence),
                                "preparing commands", &m_error)))
        m_fence = VK_NULL_HANDLE;
    else
    {
        VkCommandBufferAllocateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        info.commandPool = m_pool;
        info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        info.commandBufferCount = 1;
        Fail(device.Check(fn.AllocateCommandBuffers(device.Handle(), &info, &m_commands),
                          "preparing commands", &m_error));
    }
}

// Descriptor sets and the command buffer need no release of their own: they go with their pools.
Recorder::~Recorder()
{
    const DeviceFunctions& fn = m_device.Fn();
    for (VkDescriptorPool pool : m_descriptorPools)
        fn.DestroyDescriptorPool(m_device.Handle(), pool, nullptr);
    if (m_fence != VK_NULL_HANDLE)
        fn.DestroyFence(m_device.Handle(), m_fence, nullptr);
    if (m_pool != VK_NULL_HANDLE)
        fn.DestroyCommandPool(m_device.Handle(), m_pool, nullptr);
}

// Takes true for success and returns it unchanged, so calls can be chained with && and stop at the
// first failure.
bool Recorder::Fail(bool ok)
{
    if (!ok)
        m_failed = true;
    return ok;
}

// Does nothing when a recording is already open, so each command may call it first.
bool Recorder::Begin()
{
    if (m_failed)
        return false;
    if (m_recording)
        return true;
    VkCommandBufferBeginInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    m_recording = Fail(
        m_device.Check(m_device.Fn().BeginCommandBuffer(m_commands, &info), "recording commands", &m_error));
    return m_recording;
}

// A global memory barrier, not tied to one buffer. It therefore also orders the reuse of a buffer
// that held another blob before.
void Recorder::Barrier(VkPipelineStageFlags to, VkAccessFlags access)
{
    VkMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = kWrites;
    barrier.dstAccessMask = access;
    m_device.Fn().CmdPipelineBarrier(m_commands, kWorkStages, to, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

// Uses the pools in order, with m_poolInUse as the current one. When that index reaches the end of
// the list a new pool is added; pools from earlier rounds are used again first.
VkDescriptorSet Recorder::AllocateSet(const Pipeline& pipeline)
{
    const DeviceFunctions& fn = m_device.Fn();
    for (;;)
    {
        if (m_poolInUse == m_descriptorPools.size())
        {
            VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kSetsPerPool * 4};
            VkDescriptorPoolCreateInfo info{};
            info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
            info.maxSets = kSetsPerPool;
            info.poolSizeCount = 1;
            info.pPoolSizes = &size;
            VkDescriptorPool pool = VK_NULL_HANDLE;
            if (!Fail(m_device.Check(fn.CreateDescriptorPool(m_device.Handle(), &info, nullptr, &pool),
                                     "recording commands", &m_error)))
                return VK_NULL_HANDLE;
            m_descriptorPools.push_back(pool);
        }
        VkDescriptorSetAllocateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        info.descriptorPool = m_descriptorPools[m_poolInUse];
        info.descriptorSetCount = 1;
        info.pSetLayouts = &pipeline.setLayout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        const VkResult result = fn.AllocateDescriptorSets(m_device.Handle(), &info, &set);
        if (result == VK_SUCCESS)
            return set;
        // These two results mean that the pool has no room left, which the next pool solves. Any
        // other is a real failure.
        if (result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL)
        {
            Fail(m_device.Check(result, "recording commands", &m_error));
            return VK_NULL_HANDLE;
        }
        ++m_poolInUse; // this pool is full: the next one
    }
}

// x, y and z count invocations, not groups. Buffers are bound to 0, 1, 2 and so on in the order of
// the list.
void Recorder::DispatchRaw(ShaderId id, std::initializer_list<const Buffer*> buffers, const void* push,
                           size_t bytes, uint32_t x, uint32_t y, uint32_t z)
{
    if (!Begin())
        return;
    const Pipeline* pipeline = m_device.GetPipeline(id, &m_error);
    // The null test comes first, as the second condition reads the pipeline. Matching the push
    // constant size and the number of buffers here keeps a wrong call from being recorded.
    if (!Fail(pipeline != nullptr) ||
        !Fail(bytes == pipeline->pushBytes && int(buffers.size()) == pipeline->bindings))
    {
        // Without a pipeline, the message from GetPipeline is kept.
        if (pipeline)
            m_error = std::string("the shader ") + GetShaderInfo(id).name + " was given the wrong arguments";
        return;
    }
    // Each dispatch gets a set of its own: earlier dispatches in this recording have not run yet
    // and still need theirs unchanged.
    const VkDescriptorSet set = AllocateSet(*pipeline);
    if (set == VK_NULL_HANDLE)
        return;
    VkDescriptorBufferInfo infos[4];
    VkWriteDescriptorSet writes[4]{};
    uint32_t n = 0;
    for (const Buffer* buffer : buffers)
    {
        infos[n] = {buffer->Handle(), 0, VK_WHOLE_SIZE};
        writes[n].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[n].dstSet = set;
        writes[n].dstBinding = n;
        writes[n].descriptorCount = 1;
        writes[n].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[n].pBufferInfo = &infos[n];
        ++n;
    }
    const DeviceFunctions& fn = m_device.Fn();
    // Must come before the set is bound, since updating a bound set would invalidate the
    // recording.
    fn.UpdateDescriptorSets(m_device.Handle(), n, writes, 0, nullptr);
    Barrier(kWorkStages, kAccesses);
    fn.CmdBindPipeline(m_commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->pipeline);
    fn.CmdBindDescriptorSets(m_commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->layout, 0, 1, &set, 0,
                             nullptr);
    // The values are copied into the command buffer here, so push need only last for this call.
    fn.CmdPushConstants(m_commands, pipeline->layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, uint32_t(bytes), push);
    fn.CmdDispatch(m_commands, Groups(x, pipeline->local[0]), Groups(y, pipeline->local[1]),
                   Groups(z, pipeline->local[2]));
}

// Only records the copy; the bytes move once Flush has submitted it, so both buffers must live
// until then.
void Recorder::Copy(const Buffer& from, size_t fromOffset, const Buffer& to, size_t toOffset, size_t bytes)
{
    if (!Begin())
        return;
    Barrier(kWorkStages, kAccesses);
    const VkBufferCopy region{fromOffset, toOffset, bytes};
    m_device.Fn().CmdCopyBuffer(m_commands, from.Handle(), to.Handle(), 1, &region);
}

// Blocks until the device has finished. With nothing recorded and no earlier failure it returns
// true at once.
bool Recorder::Flush(std::string* error)
{
    const auto fail = [&]()
    {
        if (error)
            *error = m_error;
        return false;
    };
    if (m_failed)
        return fail();
    if (!m_recording)
        return true;
    const DeviceFunctions& fn = m_device.Fn();
    // Makes the results visible to reads by the host; waiting for the fence does not do that by
    // itself.
    Barrier(VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
    m_recording = false;
    // The order matters: a fence must be unsignalled when it is submitted, and the chain stops at
    // the first failure, so there is no wait for work that was not submitted.
    bool ok =
        Fail(m_device.Check(fn.EndCommandBuffer(m_commands), "recording commands", &m_error)) &&
        Fail(m_device.Check(fn.ResetFences(m_device.Handle(), 1, &m_fence), "submitting work", &m_error)) &&
        Fail(m_device.Submit(m_commands, m_fence, &m_error)) && Fail(m_device.Wait(m_fence, &m_error));
    // Only once the work is done (or was never submitted) may its sets and
    // commands be used again.
    if (ok)
    {
        // Frees all sets of a pool at once but keeps the pool, and the index returns to the first
        // one.
        for (VkDescriptorPool pool : m_descriptorPools)
            fn.ResetDescriptorPool(m_device.Handle(), pool, 0);
        m_poolInUse = 0;
        ok = Fail(m_device.Check(fn.ResetCommandBuffer(m_commands, 0), "recording commands", &m_error));
    }
    return ok || fail();
}

} // namespace inference::vulkan
