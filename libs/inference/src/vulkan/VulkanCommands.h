// Recording work for the device: dispatches of the built-in shaders and
// buffer copies, each after a barrier on everything before it, submitted and
// waited for as one batch. A failure while recording is kept and reported by
// the next Flush, so callers record a whole sequence and check once.
#pragma once

#include "VulkanDevice.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace inference::vulkan
{

class Recorder
{
public:
    explicit Recorder(Device& device);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    Device& GetDevice() const { return m_device; }

    // A dispatch over x x y x z invocations with buffers bound to 0, 1, ...
    template <class Push>
    void Dispatch(ShaderId id, std::initializer_list<const Buffer*> buffers, const Push& push, uint32_t x,
                  uint32_t y, uint32_t z)
    {
        DispatchRaw(id, buffers, &push, sizeof push, x, y, z);
    }
    void Copy(const Buffer& from, size_t fromOffset, const Buffer& to, size_t toOffset, size_t bytes);

    // Ends the batch, submits it and waits for it; recording may go on
    // afterwards. False with the reason of the first failure since the
    // last Flush.
    bool Flush(std::string* error);
    bool Failed() const { return m_failed; }

private:
    void DispatchRaw(ShaderId id, std::initializer_list<const Buffer*> buffers, const void* push,
                     size_t bytes, uint32_t x, uint32_t y, uint32_t z);
    bool Begin();
    void Barrier(VkPipelineStageFlags to, VkAccessFlags access);
    VkDescriptorSet AllocateSet(const Pipeline& pipeline);
    bool Fail(bool ok);

    Device& m_device;
    VkCommandPool m_pool = VK_NULL_HANDLE;
    VkCommandBuffer m_commands = VK_NULL_HANDLE;
    VkFence m_fence = VK_NULL_HANDLE;
    std::vector<VkDescriptorPool> m_descriptorPools;
    size_t m_poolInUse = 0;
    bool m_recording = false;
    bool m_failed = false;
    std::string m_error;
};

} // namespace inference::vulkan
