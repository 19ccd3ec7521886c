// The tile-cache pass-through filter: its input passes unchanged, and what it
// has seen stays in a named, tagged tile cache (TileCache.h) for later runs
// over overlapping areas.
#pragma once

#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"

#include <memory>
#include <vector>

class CacheTile;
class TileCache;

inline constexpr char kCacheFilterDescriptor[] =
    GFX_DESC_RECORD("id", "0xD023") GFX_DESC_RECORD("input_num", "1") GFX_DESC_RECORD("name", "Tile Cache")
        GFX_DESC_RECORD("params",
                        "int SizePow2; min=2;max=14;def=6;int MaxTiles; min=0;max=1000000;def=0;"
                        "text CacheName; def=TileCache;text CacheTag; def=t;bool Prefill; def=false;");

class CacheFilter : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    // Asks the input in the output's pixel format and obtains the cache of
    // CacheName and CacheTag for that layout, held for the run.
    void Begin() override;
    // Lets the cache go (it stays in the registry).
    void End() override;
    // With Prefill, the rows down to y are first cached over the whole
    // rectangle; then the line is served through the cache. Rows produced
    // while the run is aborted are not kept.
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;
    // The input area is the output area widened to whole tile columns.
    void AdjustSourceRect(IntRect& rect, int input) override;

    // The cache of the run under way; null outside a run.
    TileCache* GetCache() const { return m_cache.get(); }

private:
    std::shared_ptr<TileCache> m_cache;
    bool m_prefill = false;
    int m_nextPrefillRow = 0;
    bool m_abortSeen = false;
    std::vector<CacheTile*> m_tiles;
    WorkLine m_line;
};

// A new filter of this kind for host and part.
GfxFilter* CreateCacheFilter(GfxFilterHost* host, int part);
