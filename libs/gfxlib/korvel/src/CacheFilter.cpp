// The tile-cache filter.
#include "korvel/CacheFilter.h"

#include "gfxlib/FilterFactory.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"
#include "korvel/TileCache.h"

#include "tessary/String.h"

#include <algorithm>

namespace {

// The filter's input as the source of the cache's rows.
class InputRows : public TileRowSource
{
public:
    InputRows(ImageAccessor* input, const void* reader) : m_input(input), m_reader(reader) {}
    const uint8_t* ReadSpan(int x, int y, int width) override
    {
        const uint8_t* const* rows = ReadRows(m_input, IntRect(x, y, width, 1), m_reader);
        return rows ? rows[0] : nullptr;
    }

private:
    ImageAccessor* m_input;
    const void* m_reader;
};

int TileSizePow2(GfxFilterHost* host)
{
    return std::clamp(ParamInt(host, "SizePow2"), 2, 14);
}

} // namespace

void CacheFilter::AdjustSourceRect(IntRect& rect, int)
{
    const int mask = (1 << TileSizePow2(m_host)) - 1;
    const int64_t right = (rect.Right() + mask) & ~int64_t(mask);
    rect.x &= ~mask;
    rect.width = static_cast<int32_t>(right - rect.x);
    m_nextPrefillRow = rect.y;
}

void CacheFilter::Begin()
{
    m_prefill = ParamInt(m_host, "Prefill") != 0;
    m_abortSeen = false;
    m_line.SetFormat(m_outputFormat);
    ImageAccessor* input = m_host->GetInput(0, m_part);
    if (input)
        input->SetPixelFormat(m_outputFormat);
    m_cache = GetTileCache(ParamText(m_host, "CacheName").c_str(), TileSizePow2(m_host),
                           ParamInt(m_host, "MaxTiles"), m_outputFormat.GetBytesPerPixel(),
                           m_outputFormat.GetSamplesPerPixel(), ParamText(m_host, "CacheTag").c_str());
}

void CacheFilter::End()
{
    m_cache.reset();
    m_tiles.clear();
}

void CacheFilter::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    InputRows input(m_host->GetInput(0, m_part), this);
    uint8_t* out = m_line.Get(destination, x, y, width, this);
    if (!out || !m_cache)
    {
        Fail("Out of memory for a line of the tile cache");
        return;
    }
    const int firstPrefilled = m_nextPrefillRow;
    if (m_prefill)
    {
        for (int r = m_nextPrefillRow; r <= y; ++r)
            m_cache->ReadRow(input, nullptr, m_rect.x, r, m_rect.width, m_tiles, true);
        m_nextPrefillRow = std::max(m_nextPrefillRow, y + 1);
    }
    m_cache->ReadRow(input, out, x, y, width, m_tiles, true);
    m_line.Commit(destination, this);

    // Rows from an aborted upstream run must not be served later.
    if (!m_abortSeen)
        m_abortSeen = m_host->IsAborted();
    if (m_abortSeen)
    {
        for (int r = firstPrefilled; r < m_nextPrefillRow; ++r)
            m_cache->InvalidateRow(m_rect.x, r, m_rect.width, m_tiles);
        m_cache->InvalidateRow(x, y, width, m_tiles);
    }
}

GfxFilter* CreateCacheFilter(GfxFilterHost* host, int part)
{
    return CreateInitialised<CacheFilter>(host, part);
}
