/*
 * Does the integer arithmetic of a grid of overlapping tiles. Make fixes edge, overlap and step in
 * enlarged pixels, and TileOf and TilesOf map positions to tiles on that basis.
 * MakeExternalTileSpan goes the other way, from tiles to the stretch of source to enlarge.
 */
#include "korvel/ExternalTileGrid.h"

#include <algorithm>
#include <cstdio>

ExternalTileGrid ExternalTileGrid::Make(int scale, int tilesize, int overlap)
{
    ExternalTileGrid g;
    g.scale = std::max(1, scale);
    const int multiple = g.scale == 3 ? 12 : 4;
    const int t = g.scale * std::max(1, tilesize);
    // Scale 4, tile size 256 and overlap 16 give edge 1024, overlap 64 and step 960. The overlap
    // is at most half the edge, so no more than two tiles meet along an axis, and step stays above
    // zero for the divisions.
    g.edge = std::max(multiple, t / multiple * multiple);
    g.overlap = std::min(t / 4 * 2, std::max(0, overlap) * g.scale) / multiple * multiple;
    g.step = g.edge - g.overlap;
    return g;
}

// In an overlap this returns the left or upper tile, and blend says that the next one is needed
// too: with step 960 and overlap 64, 1000 gives tile 0 with blend, 1100 gives tile 1 without.
int ExternalTileGrid::TileOf(int v, bool& blend) const
{
    const int q = v / step;
    blend = q > 0 && v % step < overlap;
    return blend ? q - 1 : q;
}

void ExternalTileGrid::TilesOf(int v0, int v1, int& first, int& last) const
{
    bool blend = false;
    first = TileOf(v0, blend);
    // v1 is exclusive; an empty range counts as the single position v0.
    last = TileOf(std::max(v0, v1 - 1), blend);
    if (blend)
        ++last;
}

std::string MakeExternalTileKey(const ExternalTileParams& p, int column, int row)
{
    char key[128];
    std::snprintf(key, sizeof key, "%d-%d-%d-%d-%d-%d-%c-%llu-%d", p.scale, column, row, p.step, p.overlap,
                  p.model, 0x70 | (p.save ? 3 : 0), static_cast<unsigned long long>(p.generation), p.format);
    return key;
}

ExternalTileSpan MakeExternalTileSpan(const ExternalTileGrid& grid, int first, int count, int size)
{
    const int s = grid.SourceStep(), o = grid.SourceOverlap();
    ExternalTileSpan span;
    span.start = first * s;
    const int available = std::max(1, size - span.start);
    span.length = std::min(count * s, available);
    span.extend = std::clamp(available - span.length, 0, o);
    // The runner's tiling needs a last tile of at least the overlap; at the
    // source's edge the rest is mirrored source.
    const int tiles = (span.length + s - 1) / s;
    const int lastOwn = span.length - (tiles - 1) * s;
    // Example with s 240 and o 16: 4 tiles over 730 source pixels leave 10 for the last one and
    // nothing beyond, so extend becomes 6.
    if (tiles >= 2 && lastOwn + span.extend < o)
        span.extend = o - lastOwn;
    return span;
}
