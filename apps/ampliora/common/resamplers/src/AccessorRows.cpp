// Source rows of a kernel resampler run: in place with edge strips, or copies.
#include "AccessorRows.h"

#include "gfxlib/ImageAccessor.h"

#include <algorithm>

AccessorRows::AccessorRows(ImageAccessor* source, const KernelResampleEngine& engine, const void* reader)
    : m_source(source), m_reader(reader), m_format(source->GetPixelFormat()),
      m_bytesPerPixel(m_format.GetBytesPerPixel()), m_windowStart(engine.Horizontal().windowStart),
      m_windowSize(engine.Horizontal().windowSize), m_taps(engine.Horizontal().taps)
{
    m_insideStart = static_cast<int32_t>(std::clamp<int64_t>(-int64_t(m_windowStart), 0, m_windowSize));
    m_insideEnd = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t(source->GetWidth()) - m_windowStart, m_insideStart, m_windowSize));
    // Strips stand around an inside part wide enough to hold every tap of the
    // columns next to them.
    m_tryInPlace = m_insideEnd - m_insideStart >= engine.GetMinimumInside();
}

bool AccessorRows::GetInPlace(int32_t first, int32_t count)
{
    const int height = m_source->GetHeight();
    const int32_t leftPixels = m_insideStart > 0 ? m_insideStart + m_taps : 0;
    const int32_t rightFrom = m_insideEnd - m_taps;
    const int32_t rightPixels = m_insideEnd < m_windowSize ? m_windowSize - rightFrom : 0;
    m_pointers.resize(size_t(3) * count);
    m_strips.resize(size_t(count) * (leftPixels + rightPixels) * m_bytesPerPixel);
    uint8_t* strip = m_strips.data();
    for (int32_t i = 0; i < count; ++i)
    {
        // Rows above and below the image are image rows by the edge rule.
        int y = first + i;
        if (y < 0 || y >= height)
            y = MapEdgeCoordinate(y, height, m_source->GetEdgeModeY());
        const uint8_t* row =
            m_source->GetInPlaceRow(m_windowStart + m_insideStart, y, m_insideEnd - m_insideStart, m_format);
        if (!row)
            return false;
        m_pointers[i] = row;
        if (leftPixels > 0)
        {
            m_source->ReadLineWrapped(m_windowStart, y, leftPixels, strip, m_reader);
            m_pointers[count + i] = strip;
            strip += leftPixels * m_bytesPerPixel;
        }
        if (rightPixels > 0)
        {
            m_source->ReadLineWrapped(m_windowStart + rightFrom, y, rightPixels, strip, m_reader);
            m_pointers[2 * count + i] = strip;
            strip += rightPixels * m_bytesPerPixel;
        }
    }
    m_rows.rows = m_pointers.data();
    m_rows.left = m_pointers.data() + count;
    m_rows.right = m_pointers.data() + 2 * count;
    m_rows.insideStart = m_insideStart;
    m_rows.insideEnd = m_insideEnd;
    return true;
}

const KernelResampleEngine::SourceRows* AccessorRows::Get(int32_t first, int32_t count)
{
    if (m_tryInPlace && GetInPlace(first, count))
        return &m_rows;
    // Copies of whole window rows; an accessor that holds no row in place is
    // not asked again.
    m_tryInPlace = false;
    const uint8_t* const* lines =
        m_source->GetLines(IntRect(m_windowStart, first, m_windowSize, count), m_reader);
    if (!lines)
        return nullptr;
    m_pointers.assign(lines, lines + count);
    m_rows = KernelResampleEngine::SourceRows();
    m_rows.rows = m_pointers.data();
    m_rows.insideEnd = m_windowSize;
    return &m_rows;
}
