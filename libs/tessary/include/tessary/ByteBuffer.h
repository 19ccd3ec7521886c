// ByteBuffer: the base library's growable byte buffer, owning its block or
// wrapping memory that belongs to someone else.
#pragma once

#include <cstddef>

class ByteBuffer
{
public:
    ByteBuffer() = default;
    ~ByteBuffer() { Release(); }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // Frees the data unless it is external; empty afterwards.
    void Release();
    // Wraps external memory of `size` bytes, which is never freed here.
    void AttachExternal(void* data, size_t size);
    // Sets the size. The block is kept while its capacity holds the size, unless
    // shrinkFactor is not 0 and the size is below capacity / shrinkFactor;
    // otherwise a new block of 256 bytes doubled until it holds the size gets
    // the old bytes (up to the smaller size). False when allocation fails (the
    // buffer is then unchanged).
    bool SetSize(size_t size, size_t shrinkFactor = 0);

    void* GetData() const { return m_data; }
    size_t GetSize() const { return m_size; }
    size_t GetCapacity() const { return m_capacity; }
    bool IsExternal() const { return m_external; }

private:
    void* m_data = nullptr;
    size_t m_size = 0;
    bool m_external = false;
    size_t m_capacity = 0;
};
