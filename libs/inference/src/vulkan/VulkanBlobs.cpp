/*
 * Computes blob sizes and hands out device buffers at two levels. RunBuffers::Acquire first looks
 * for an unreferenced buffer of its own run, then asks BufferPool::Take, and creates one only when
 * both have nothing large enough. The destructor gives all buffers of the run back, so the pool
 * must outlive it.
 */
#include "VulkanBlobs.h"

#include <limits>

namespace inference::vulkan
{

size_t BlobBytes(const Shape& shape)
{
    const size_t elements = size_t(Groups(shape.c)) * size_t(shape.h) * size_t(shape.w);
    // Compares before multiplying, since the product could wrap. For 6 channels of 2 x 3, two
    // groups make 12 elements and 96 bytes.
    return elements > std::numeric_limits<size_t>::max() / 8 ? 0 : elements * 8;
}

std::unique_ptr<Buffer> BufferPool::Take(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    size_t best = m_idle.size();
    for (size_t i = 0; i < m_idle.size(); ++i)
        if (m_idle[i]->Size() >= bytes && (best == m_idle.size() || m_idle[i]->Size() < m_idle[best]->Size()))
            best = i;
    if (best == m_idle.size())
        return nullptr;
    std::unique_ptr<Buffer> buffer = std::move(m_idle[best]);
    // The moved-from entry is null and must go, as later searches call Size on every entry.
    m_idle.erase(m_idle.begin() + ptrdiff_t(best));
    return buffer;
}

void BufferPool::Give(std::unique_ptr<Buffer> buffer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_idle.push_back(std::move(buffer));
}

size_t BufferPool::IdleBytes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    size_t bytes = 0;
    for (const auto& buffer : m_idle)
        bytes += buffer->Size();
    return bytes;
}

RunBuffers::~RunBuffers()
{
    for (Slot& slot : m_slots)
        m_pool.Give(std::move(slot.buffer));
}

int RunBuffers::Acquire(size_t bytes, std::string* error)
{
    int best = -1;
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].refs == 0 && m_slots[i].buffer->Size() >= bytes &&
            (best < 0 || m_slots[i].buffer->Size() < m_slots[size_t(best)].buffer->Size()))
            best = int(i);
    if (best < 0)
    {
        std::unique_ptr<Buffer> buffer = m_pool.Take(bytes);
        if (!buffer)
            buffer = m_device.CreateBuffer(bytes, MemoryKind::DeviceLocal, error);
        if (!buffer)
            return -1;
        m_slots.push_back(Slot{std::move(buffer), 0});
        best = int(m_slots.size()) - 1;
    }
    Slot& slot = m_slots[size_t(best)];
    slot.refs = 1;
    // Counts the buffer's full size, which may exceed the bytes asked for; Release subtracts the
    // same amount.
    m_live += slot.buffer->Size();
    m_peak = std::max(m_peak, m_live);
    return best;
}

void RunBuffers::Release(int index)
{
    // At zero references the buffer stays in its slot, ready for the next Acquire.
    Slot& slot = m_slots[size_t(index)];
    if (--slot.refs == 0)
        m_live -= slot.buffer->Size();
}

} // namespace inference::vulkan
