// StreamReader: buffered sequential reads over an IxaFile.
#include "shared/StreamReader.h"

#include "tessary/IxaFile.h"

#include <algorithm>
#include <cstring>

// Serves small reads from a block buffer that Refill loads from the file. The unread bytes lie
// from m_pos up to m_end, and the file's own position is ahead of the reader's by that many, so
// other code must not move the file while a reader is in use.
StreamReader::StreamReader(IxaFile& file, uint32_t bufferSize)
    : m_file(file), m_buffer(new uint8_t[bufferSize]), m_size(bufferSize)
{
}

bool StreamReader::Refill()
{
    m_pos = 0;
    m_end = m_file.Read(m_buffer.get(), m_size);
    return m_end > 0;
}

bool StreamReader::Read(void* dst, size_t n)
{
    uint8_t* out = static_cast<uint8_t*>(dst);
    while (n > 0)
    {
        if (m_pos == m_end && !Refill())
            return false;
        const size_t take = std::min<size_t>(n, m_end - m_pos);
        std::memcpy(out, m_buffer.get() + m_pos, take);
        m_pos += static_cast<uint32_t>(take);
        out += take;
        n -= take;
    }
    return true;
}

bool StreamReader::Skip(uint64_t n)
{
    const uint64_t buffered = m_end - m_pos;
    if (n <= buffered)
    {
        m_pos += static_cast<uint32_t>(n);
        return true;
    }
    n -= buffered;
    // The file already stands behind the buffered bytes, so only the rest is sought: with 10 bytes
    // buffered, Skip(25) moves the file by 15.
    m_pos = m_end = 0;
    const int64_t here = m_file.Tell();
    const int64_t size = m_file.GetSize();
    if (here < 0 || size < 0 || n > static_cast<uint64_t>(size - here))
        return false;
    return m_file.SeekExact(static_cast<int64_t>(n), IxaFile::kFromCurrent);
}
