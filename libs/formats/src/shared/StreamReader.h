// Sequential reads from a stream through a buffer, for decoders that take
// their data a few bytes at a time (run-length packets, colour indices).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class IxaFile;

class StreamReader
{
public:
    // Reads from the stream's present position on.
    explicit StreamReader(IxaFile& file, uint32_t bufferSize = 64 * 1024);

    // Copies n bytes to dst; false when the stream ends first (what was there
    // is copied).
    bool Read(void* dst, size_t n);
    // One byte; false at the end of the stream.
    bool ReadByte(uint8_t& byte)
    {
        if (m_pos < m_end)
        {
            byte = m_buffer[m_pos++];
            return true;
        }
        return Read(&byte, 1);
    }
    // Skips n bytes; false when the stream ends or cannot seek first.
    bool Skip(uint64_t n);

private:
    bool Refill();

    IxaFile& m_file;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_size;
    uint32_t m_pos = 0;
    uint32_t m_end = 0;
};
