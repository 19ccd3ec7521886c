// ScanLineCache: a window of source lines that slides by moving pointers.
#include "gfxlib/ScanLineCache.h"

#include <algorithm>
#include <cstdlib>

ScanLineCache::~ScanLineCache() = default;

void ScanLineCache::Invalidate()
{
    m_start = kNoWindow;
    m_count = 0;
}

void ScanLineCache::LayOut()
{
    uint8_t* line = m_buffer.get() + 2 * sizeof(uint8_t*) * uint64_t(m_count);
    for (int32_t i = 0; i < m_count; ++i, line += m_lineBytes)
        m_lines[i] = line;
}

void ScanLineCache::GetLines(int32_t firstLine, int32_t lineBytes, int32_t count)
{
    if (count < 1 || lineBytes < 1)
    {
        Invalidate();
        return;
    }
    // Two pointers and one line per line of the window, computed in 64 bits.
    const uint64_t needed = uint64_t(count) * (uint64_t(lineBytes) + 2 * sizeof(uint8_t*));
    if (!m_buffer || m_capacity < needed)
    {
        Invalidate();
        m_buffer.reset();
        m_capacity = 0;
        m_buffer.reset(new uint8_t[needed]);
        m_capacity = needed;
    }
    else if (lineBytes != m_lineBytes || count != m_count)
    {
        Invalidate();
    }
    if (m_count != 0 && firstLine == m_start)
        return;

    const int64_t shift = int64_t(firstLine) - m_start;
    const bool overlaps = m_count == count && std::llabs(shift) < count;
    m_start = firstLine;
    m_lineBytes = lineBytes;
    m_count = count;
    m_lines = reinterpret_cast<uint8_t**>(m_buffer.get());
    m_scratch = m_lines + count;

    int32_t fillFrom = 0, fillTo = count;
    if (overlaps)
    {
        // Lines that stay keep their memory; those that fall out at one end
        // are reused, in order, for the new lines at the other end.
        std::copy(m_lines, m_lines + count, m_scratch);
        const int32_t k = static_cast<int32_t>(std::llabs(shift));
        if (shift < 0)
        {
            std::copy(m_scratch, m_scratch + (count - k), m_lines + k);
            std::copy(m_scratch + (count - k), m_scratch + count, m_lines);
            fillTo = k;
        }
        else
        {
            std::copy(m_scratch + k, m_scratch + count, m_lines);
            std::copy(m_scratch, m_scratch + k, m_lines + (count - k));
            fillFrom = count - k;
        }
    }
    else
    {
        LayOut();
    }
    try
    {
        for (int32_t i = fillFrom; i < fillTo; ++i)
            FillLine(m_start + i, m_lines[i]);
    }
    catch (...)
    {
        Invalidate(); // the window holds lines that were never filled
        throw;
    }
}
