// The tile-cache pass-through filter: descriptor and factory of the filter
// kind 0xD023 (built-in index 8).
#pragma once

#include "gfxlib/GfxFilterDescriptor.h"

class GfxFilter;
class GfxFilterHost;

inline constexpr char kCacheFilterDescriptor[] =
    GFX_DESC_RECORD("id", "0xD023") GFX_DESC_RECORD("input_num", "1") GFX_DESC_RECORD("name", "Tile Cache")
        GFX_DESC_RECORD("params",
                        "int SizePow2; min=2;max=14;def=6;int MaxTiles; min=0;max=1000000;def=0;"
                        "text CacheName; def=TileCache;text CacheTag; def=t;bool Prefill; def=false;");

// A new filter of this kind for host and part.
GfxFilter* CreateCacheFilter(GfxFilterHost* host, int part);
