// Source rows of a kernel resampler run: in place with edge strips, or copies.
#include "AccessorRows.h"

#include "gfxlib/ImageAccessor.h"

#include <algorithm>
#include <cstring>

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
    const int width = m_source->GetWidth(), height = m_source->GetHeight();
    const int32_t leftPixels = m_insideStart > 0 ? m_insideStart + m_taps : 0;
    const int32_t rightFrom = m_insideEnd - m_taps;
    const int32_t rightPixels = m_insideEnd < m_windowSize ? m_windowSize - rightFrom : 0;
    const int edgeX = m_source->GetEdgeModeX();
    m_pointers.resize(size_t(3) * count);
    m_strips.resize(size_t(count) * (leftPixels + rightPixels) * m_bytesPerPixel);
    uint8_t* strip = m_strips.data();
    // The window columns [from, from + pixels) of an image row held in place,
    // those beyond its edges by the edge rule, into the strip.
    auto fill = [&](const uint8_t* row, int32_t from, int32_t pixels)
    {
        for (int32_t c = 0; c < pixels; ++c)
        {
            int column = m_windowStart + from + c;
            if (column < 0 || column >= width)
                column = MapEdgeCoordinate(column, width, edgeX);
            std::memcpy(strip + int64_t(c) * m_bytesPerPixel, row + int64_t(column) * m_bytesPerPixel,
                        m_bytesPerPixel);
        }
        const uint8_t* filled = strip;
        strip += int64_t(pixels) * m_bytesPerPixel;
        return filled;
    };
    for (int32_t i = 0; i < count; ++i)
    {
        // Rows above and below the image are image rows by the edge rule.
        int y = first + i;
        if (y < 0 || y >= height)
            y = MapEdgeCoordinate(y, height, m_source->GetEdgeModeY());
        const uint8_t* row = m_source->GetInPlaceRow(0, y, width, m_format);
        if (!row)
            return false;
        m_pointers[i] = row + int64_t(m_windowStart + m_insideStart) * m_bytesPerPixel;
        if (leftPixels > 0)
            m_pointers[count + i] = fill(row, 0, leftPixels);
        if (rightPixels > 0)
            m_pointers[2 * count + i] = fill(row, rightFrom, rightPixels);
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
