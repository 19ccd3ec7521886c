// Memory streams: owned growable buffers and views of foreign memory.
#include "tessary/MemFile.h"

#include "SeekTarget.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Serves stream calls from one block of memory, either borrowed from the caller or owned after a
// malloc. Borrowed memory is used in place until a write needs more room or the view is read-only;
// Reallocate then copies it into an owned block, and later writes no longer reach the caller's
// buffer. The destructor frees owned memory alone, and DetachData passes that duty to the caller,
// who must use free.
MemFile::MemFile(int openMode, uint8_t* data, uint64_t size, bool writable)
    : IxaFile(openMode), m_data(data), m_capacity(size), m_size(size), m_writable(writable)
{
}

MemFile::~MemFile()
{
    if (m_owned)
        std::free(m_data);
}

MemFile* MemFile::New()
{
    return new MemFile(kCreated, nullptr, 0, true);
}

MemFile* MemFile::New(void* data, uint64_t size)
{
    return new MemFile(kReadWrite, static_cast<uint8_t*>(data), data ? size : 0, true);
}

MemFile* MemFile::NewReadOnly(const void* data, uint64_t size)
{
    // The buffer is only ever read while m_writable is false.
    return new MemFile(kRead, static_cast<uint8_t*>(const_cast<void*>(data)), data ? size : 0, false);
}

IxaFile* MemFile::Buffered(uint32_t)
{
    return this;
}

// Takes a new block instead of using realloc because the old one may be borrowed; on failure the
// stream is unchanged. needed must be at least m_size, as the whole content is copied.
bool MemFile::Reallocate(uint64_t needed)
{
    uint64_t capacity = kFirstCapacity;
    while (capacity < needed)
    {
        if (capacity > UINT64_MAX / 2)
            return false;
        capacity *= 2;
    }
    auto* data = static_cast<uint8_t*>(std::malloc(capacity));
    if (!data)
        return false;
    if (m_size)
        std::memcpy(data, m_data, m_size);
    if (m_owned)
        std::free(m_data);
    m_data = data;
    m_capacity = capacity;
    m_owned = true;
    m_writable = true;
    return true;
}

bool MemFile::SetSize(uint64_t size)
{
    if (size > m_capacity && !Reallocate(size))
        return false;
    m_size = size;
    return true;
}

uint8_t* MemFile::DetachData()
{
    if (!m_owned)
        return nullptr;
    uint8_t* data = m_data;
    m_data = nullptr;
    m_capacity = m_size = m_position = 0;
    m_owned = false;
    return data;
}

uint32_t MemFile::Read(void* buffer, uint32_t n)
{
    const uint64_t count = std::min<uint64_t>(n, m_size - m_position);
    if (count)
    {
        std::memcpy(buffer, m_data + m_position, count);
        m_position += count;
    }
    return static_cast<uint32_t>(count);
}

uint32_t MemFile::Write(const void* buffer, uint32_t n)
{
    if (n == 0)
        return 0;
    const uint64_t end = m_position + n;
    if (!m_writable || end > m_capacity)
    {
        // The larger of end and m_size, since a write in the middle of a read-only view must still
        // copy the tail behind it.
        if (!Reallocate(std::max(end, m_size)))
            return 0;
    }
    m_size = std::max(m_size, end);
    std::memcpy(m_data + m_position, buffer, n);
    m_position = end;
    return n;
}

bool MemFile::Truncate()
{
    m_size = m_position;
    return true;
}

int64_t MemFile::Seek(int64_t offset, int whence)
{
    const auto position = static_cast<int64_t>(m_position);
    m_position =
        static_cast<uint64_t>(SeekTarget(position, static_cast<int64_t>(m_size), offset, whence, position));
    return static_cast<int64_t>(m_position);
}

bool MemFile::Close()
{
    // The stream must come from new and must not be used after this.
    delete this;
    return true;
}

void* MemFile::Map(int mode)
{
    // A writable map of a read-only view gets a private copy, so the caller's const buffer stays
    // untouched.
    if (mode == kMapWrite && !m_writable && m_size && !Reallocate(m_size))
        return nullptr;
    return m_data;
}
