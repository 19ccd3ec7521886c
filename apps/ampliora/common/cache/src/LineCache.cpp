// The line cache: direct-mapped rows of the operated source, filled span by
// span so that only the missing part of a row is asked of the image.
#include "cache/memcache.h"

#include <algorithm>
#include <new>

// Works on inclusive ends in 64 bits: b..f is the request, d..h the held span. The entry is
// updated before the pixels exist, so the caller must fill every returned span.
int PrepareLineFill(LineCacheInfo& entry, int32_t x, int32_t width, int32_t y, LineSpan fill[2])
{
    const int64_t b = x, f = int64_t(x) + width - 1;
    const int64_t d = entry.x, h = int64_t(entry.x) + entry.width - 1;
    const auto hold = [&entry](int64_t from, int64_t to)
    {
        entry.x = static_cast<int32_t>(from);
        entry.width = static_cast<int32_t>(to - from + 1);
    };
    if (entry.y != y || entry.width <= 0)
    {
        entry.y = y;
        hold(b, f);
        fill[0] = {b, f - b + 1};
        return 1;
    }
    if (b >= d && f <= h)
        return 0;
    if (b < d)
    {
        // Filled up to the held span, a gap between them included.
        fill[0] = {b, d - b};
        if (f <= h)
        {
            hold(b, h);
            return 1;
        }
        // Held 10..19 and requested 5..29 gives the fills {5, 5} and {20, 10}, and the entry then
        // holds 5..29.
        fill[1] = {h + 1, f - h};
        hold(b, f);
        return 2;
    }
    if (b <= h + 1)
    {
        // Overlapping or adjacent on the right: the row grows.
        fill[0] = {h + 1, f - h};
        hold(d, f);
        return 1;
    }
    // Beyond a gap on the right: the old span is forgotten.
    fill[0] = {b, f - b + 1};
    // One entry can describe only one unbroken span, so keeping the old one would mean filling the
    // gap as well.
    hold(b, f);
    return 1;
}

int64_t LineCache::GetLineBytes() const
{
    return (int64_t(m_format.GetBitsPerPixel()) * m_width + 7) / 8;
}

// The rows are emptied even when the layout stays the same, which makes this the way to discard
// outdated pixels. An entry count of 0, after Release or a failed allocation, forces a new layout.
void LineCache::Configure(int width, PixelFormat format, int64_t budget)
{
    for (LineCacheInfo& entry : m_entries)
        entry.Reset();
    if (!format.IsValid())
    {
        m_format = PixelFormat();
        m_width = 0;
        m_entryCount = 0;
        return;
    }
    if (budget != 0 && budget != m_budget)
        m_budget = budget;
    else if (format == m_format && (width == 0 || width == m_width) && m_entryCount > 0)
        return;
    m_format = format;
    if (width > 0)
        m_width = width;
    Reconfigure();
}

void LineCache::Reconfigure()
{
    const int64_t lineBytes = GetLineBytes();
    m_entryCount = 0;
    if (lineBytes <= 0 || m_budget <= 0)
        return;
    // Rounded up, so at least one row fits and the budget may be passed by less than one row:
    // 67108864 bytes with rows of 24000 give 2797 entries. Rows of up to 16384 bytes reach the cap
    // of 4096.
    const int64_t count = std::min<int64_t>((m_budget + lineBytes - 1) / lineBytes, kMaxEntries);
    const uint64_t needed = uint64_t(count) * uint64_t(lineBytes);
    if (needed > m_bufferSize || !m_buffer)
    {
        const uint64_t size = std::max(needed, m_bufferSize);
        // The old buffer is freed first so that both never exist together; its rows were already
        // emptied. If the allocation fails, the entry count stays 0 and GetLine returns null.
        m_buffer.reset();
        m_bufferSize = 0;
        m_buffer.reset(new (std::nothrow) uint8_t[size]);
        if (!m_buffer)
            return;
        m_bufferSize = size;
    }
    m_entryCount = static_cast<int>(count);
}

void LineCache::Release()
{
    for (LineCacheInfo& entry : m_entries)
        entry.Reset();
    m_buffer.reset();
    m_bufferSize = 0;
    m_entryCount = 0;
}

// The returned pointer holds until another row takes the slot, or until the cache is configured
// again or released.
const uint8_t* LineCache::GetLine(CacheableImage& image, int x, int y, int width)
{
    if (m_entryCount == 0 || x < 0 || y < 0 || width <= 0 || int64_t(x) + width > m_width)
        return nullptr;
    const int64_t lineBytes = GetLineBytes();
    const int bitsPerPixel = m_format.GetBitsPerPixel();
    const int slot = y % m_entryCount;
    LineCacheInfo& entry = m_entries[slot];
    if (entry.y != y)
    {
        // Set anew whenever the slot changes rows. Configure and Release leave y at -1, which no
        // request matches, so a pointer into an earlier buffer or layout is never used.
        entry.data = m_buffer.get() + int64_t(slot) * lineBytes;
        entry.Reset();
    }
    LineSpan fill[2];
    const int spans = PrepareLineFill(entry, x, width, y, fill);
    for (int i = 0; i < spans; ++i)
        image.FillLine(static_cast<int>(fill[i].x), y, static_cast<int>(fill[i].width),
                       entry.data + fill[i].x * bitsPerPixel / 8);
    return entry.data + int64_t(x) * bitsPerPixel / 8;
}
