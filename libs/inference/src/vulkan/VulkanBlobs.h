// Device memory of blobs. A blob is four channels per element in half
// floats: ceil(c / 4) planes of h x w elements of 8 bytes. A session keeps
// the buffers of finished runs for the next; a run hands its buffers out by
// reference count, so splits share one, and takes a dead blob's buffer for
// the next blob that fits (the barrier before every dispatch orders the
// reuse).
#pragma once

#include "../Shapes.h"
#include "VulkanDevice.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace inference::vulkan
{

using detail::Shape;

inline int Groups(int channels)
{
    return (channels + 3) / 4;
}
// Bytes of a blob of that shape; 0 when it could not be addressed.
size_t BlobBytes(const Shape& shape);

// Idle device buffers of a session. Thread-safe.
class BufferPool
{
public:
    // The smallest idle buffer of at least that size, else null.
    std::unique_ptr<Buffer> Take(size_t bytes);
    void Give(std::unique_ptr<Buffer> buffer);
    size_t IdleBytes() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<Buffer>> m_idle;
};

// The buffers of one run, by index. Everything goes back to the pool when
// the run is destroyed, which is only after its work finished.
class RunBuffers
{
public:
    RunBuffers(Device& device, BufferPool& pool) : m_device(device), m_pool(pool) {}
    ~RunBuffers();
    RunBuffers(const RunBuffers&) = delete;
    RunBuffers& operator=(const RunBuffers&) = delete;

    // A buffer of at least bytes with one reference; -1 with the reason.
    int Acquire(size_t bytes, std::string* error);
    void AddRef(int index) { ++m_slots[size_t(index)].refs; }
    void Release(int index);
    int Refs(int index) const { return m_slots[size_t(index)].refs; }
    const Buffer& Get(int index) const { return *m_slots[size_t(index)].buffer; }

    // Largest total of bytes in live buffers so far.
    size_t PeakBytes() const { return m_peak; }

private:
    struct Slot
    {
        std::unique_ptr<Buffer> buffer;
        int refs = 0;
    };
    Device& m_device;
    BufferPool& m_pool;
    std::vector<Slot> m_slots;
    size_t m_live = 0, m_peak = 0;
};

} // namespace inference::vulkan
