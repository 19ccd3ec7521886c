// ByteBuffer: growth in powers of two from 256 bytes, optional shrinking.
#include "tessary/ByteBuffer.h"

#include "tessary/Memory.h"

#include <algorithm>
#include <cstdint>

// Manages one memory block that is either owned, and freed with MemFree, or attached from outside
// and left to its owner, with m_external telling the two apart.
void ByteBuffer::Release()
{
    if (!m_external)
        MemFree(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
    m_external = false;
}

void ByteBuffer::AttachExternal(void* data, size_t size)
{
    Release();
    m_data = data;
    m_size = m_capacity = size;
    m_external = true;
}

bool ByteBuffer::SetSize(size_t size, size_t shrinkFactor)
{
    // A factor of 0 turns shrinking off. With capacity 4096 and factor 4, size 1000 is below 1024
    // and moves to a 1024-byte block; a failed allocation leaves the old one in place.
    const bool shrink = shrinkFactor != 0 && size < m_capacity / shrinkFactor;
    if (size <= m_capacity && !shrink)
    {
        m_size = size;
        return true;
    }
    size_t capacity = 256;
    while (capacity < size)
    {
        if (capacity > SIZE_MAX / 2)
            return false;
        capacity *= 2;
    }
    void* block = MemAlloc(capacity);
    if (!block)
        return false;
    MemCopy(block, m_data, std::min(m_size, size));
    if (!m_external)
        MemFree(m_data);
    m_data = block;
    m_size = size;
    m_capacity = capacity;
    m_external = false;
    return true;
}
