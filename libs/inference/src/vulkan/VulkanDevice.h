// One Vulkan device opened for compute: its queue, memory, buffers and the
// pipelines of the built-in shaders. Every failure becomes a sentence that
// names the device and the Vulkan result; once the device is lost every
// later call fails at once with that.
#pragma once

#include "VulkanInstance.h"
#include "VulkanShaders.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace inference::vulkan
{

class Device;

enum class MemoryKind
{
    DeviceLocal, // blobs and weights
    Upload,      // host-visible, written by the processor
    Download,    // host-visible, read by the processor
};

class Buffer
{
public:
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer();

    VkBuffer Handle() const { return m_buffer; }
    size_t Size() const { return m_size; }
    // The mapped bytes of host-visible buffers, else null.
    void* Mapped() const { return m_mapped; }

private:
    friend class Device;
    explicit Buffer(Device& device) : m_device(device) {}

    Device& m_device;
    VkBuffer m_buffer = VK_NULL_HANDLE;
    VkDeviceMemory m_memory = VK_NULL_HANDLE;
    size_t m_size = 0;
    void* m_mapped = nullptr;
};

struct Pipeline
{
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    int bindings = 0;
    uint32_t pushBytes = 0;
    uint32_t local[3] = {1, 1, 1};
};

class Device
{
public:
    // Null with the reason when the device cannot be opened. packedHalves
    // stores halves in 32-bit words even where 16-bit storage exists.
    static std::shared_ptr<Device> Create(std::shared_ptr<Instance> instance, int index, bool packedHalves,
                                          std::string* error);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const DeviceFunctions& Fn() const { return m_fn; }
    VkDevice Handle() const { return m_device; }
    const PhysicalDevice& Physical() const { return m_physical; }
    bool Fp16Storage() const { return m_fp16Storage; }

    // Null with the reason (out of device memory, too large for one storage
    // buffer, lost device).
    std::unique_ptr<Buffer> CreateBuffer(size_t bytes, MemoryKind kind, std::string* error);
    // Built on first use; null with the reason.
    const Pipeline* GetPipeline(ShaderId id, std::string* error);
    // The local size a pipeline runs with.
    void LocalSize(ShaderId id, uint32_t local[3]) const;

    // Submits under the queue's lock; false with the reason.
    bool Submit(VkCommandBuffer commands, VkFence fence, std::string* error);
    bool Wait(VkFence fence, std::string* error);

    // VK_SUCCESS gives true; anything else false with "what: VK_..." in
    // error, and a lost device is remembered.
    bool Check(VkResult result, const char* what, std::string* error);
    // False with the reason when the device was lost before.
    bool Usable(std::string* error) const;

private:
    Device(std::shared_ptr<Instance> instance, const PhysicalDevice& physical);
    int FindMemoryType(uint32_t allowed, MemoryKind kind) const;
    void DestroyPipeline(Pipeline& p);

    std::shared_ptr<Instance> m_instance;
    PhysicalDevice m_physical;
    DeviceFunctions m_fn;
    VkDevice m_device = VK_NULL_HANDLE;
    VkQueue m_queue = VK_NULL_HANDLE;
    bool m_fp16Storage = false;
    std::mutex m_queueLock;
    std::mutex m_pipelineLock;
    std::array<Pipeline, kShaderCount> m_pipelines{};
    std::atomic<bool> m_lost{false};
};

} // namespace inference::vulkan
