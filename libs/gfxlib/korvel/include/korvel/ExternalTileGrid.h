// The fixed grid of overlapping tiles on which the AI enlargement is made,
// the keys of its tiles, and the source regions the runner enlarges for them.
//
// Output plane: the filter's input enlarged by scale. Tile (c, r) covers
// output x from c * step to c * step + edge - 1 (likewise y): its last
// overlap columns and rows are the first ones of the next tile, where the two
// are cross-faded. The grid is anchored at output (0, 0).
#pragma once

#include <cstdint>
#include <string>

struct ExternalTileGrid
{
    int scale = 1;
    int edge = 0;    // E, output pixels
    int overlap = 0; // V, output pixels
    int step = 0;    // S = E - V

    // From the tile filter's parameters: T = scale x tilesize, E = T and
    // V = min(T / 4 x 2, overlap x scale), both rounded down to a multiple of
    // 4 (of 12 for scale 3, so that every step holds whole source pixels).
    static ExternalTileGrid Make(int scale, int tilesize, int overlap);

    // Source pixels of a step and of an overlap.
    int SourceStep() const { return step / scale; }
    int SourceOverlap() const { return overlap / scale; }

    // The tile row (or column) that output line (or column) v starts in; blend
    // is set when v lies in the overlap of that tile and the next one.
    int TileOf(int v, bool& blend) const;
    // The first and last tile (inclusive) that output pixels v0 .. v1 - 1 need,
    // the neighbours of overlaps included.
    void TilesOf(int v0, int v1, int& first, int& last) const;
};

// What a tile is made from besides its position: a tile of one set never
// stands in for a tile of another.
struct ExternalTileParams
{
    int scale = 4;
    int step = 0;
    int overlap = 0;
    int model = 0;
    bool save = false;       // made for a save run
    uint64_t generation = 0; // of the source state the tiles are made of
    int32_t format = 0;      // pixel format code of the tiles

    bool operator==(const ExternalTileParams&) const = default;
};

// "scale-column-row-step-overlap-model-kind-generation-format", kind 'p' for a
// preview and 's' for a save run: 4-2-0-300-100-1-p-0-19.
std::string MakeExternalTileKey(const ExternalTileParams& params, int column, int row);

// One axis of a source region that the runner enlarges for tiles first ..
// first + count - 1: the region's own area starts at tile first and holds
// count source steps, cut at the source's edge; the border around it gives
// the tiles their context, and the last tile reaches extend pixels into it
// so that it holds its overlap (or, at the source's edge, at least the
// overlap the runner's tiling needs).
struct ExternalTileSpan
{
    int start = 0;  // source pixel where the own area starts
    int length = 0; // source pixels of the own area
    int extend = 0; // source pixels the last tile reaches beyond it
};

// The span of tiles first .. first + count - 1 along an axis of size source
// pixels (the tiles start inside the source).
ExternalTileSpan MakeExternalTileSpan(const ExternalTileGrid& grid, int first, int count, int size);
