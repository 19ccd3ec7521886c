// The Real-ESRGAN tile filter (kind 0xD027): the lines of its input enlarged
// by scale through the network. It enlarges nothing itself: the output plane
// is cut into a fixed grid of overlapping tiles (ExternalTileGrid.h), which
// the shared tile generator (ExternalTileGenerator.h) makes; the filter
// preloads whole rows of tiles over the area that will be asked for, one
// batch ahead of the lines it stitches, waits (asleep, waking whenever a job
// ends) until a line's tiles are cached, and stitches the line from them
// (ExternalTileStitcher.h).
//
// The filter holds the generator from Begin to End, so that deleting the
// shared one while a run goes on frees nothing in use: the run then ends
// with an error, as it does when a tile could not be made. Lines beyond the
// plane (readers' kernels reaching past its edges) repeat its edge pixels.
#pragma once

#include "korvel/ExternalTileGrid.h"
#include "korvel/ExternalTileStitcher.h"

#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"
#include "tessary/KeyedImageCache.h"

#include <memory>
#include <vector>

class ExternalTileGenerator;

inline constexpr char kExternalScalerIICDescriptor[] = GFX_DESC_RECORD("id", "0xD027")
    GFX_DESC_FLAG("overpartition") GFX_DESC_RECORD("name", "Scaling with external esrgan command")
        GFX_DESC_RECORD("params", "int scale; min=1; max=4; def=2;int tilesize; min=32; max=4000; def=100;"
                                  "int overlap; min=0; max=200; def=20;int model; min=0; max=10; def=0;"
                                  "pos areaStart;pos areaSize;");

class ExternalScalerIIC : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;
    ~ExternalScalerIIC() override;

    // Takes the shared generator (made when there is none), reads the grid
    // and the area, and asks the input in its 8- or 16-bit working format.
    void Begin() override;
    // Lets go of the tiles and of the generator.
    void End() override;
    // Line y from x over width pixels; returns without writing when the run
    // is aborted, and fails the run when a tile cannot be made.
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;
    // The whole input widened by a tile edge on every side.
    void AdjustSourceRect(IntRect& rect, int input) override;

    const ExternalTileGrid& GetGrid() const { return m_grid; }
    // The format tiles are made and stitched in: 8-bit RGB or ARGB (formats
    // 19 and 22), or their 16-bit forms (24 and 27) for deeper or floating
    // point sources; alpha is the last sample.
    static PixelFormat WorkingFormatOf(const PixelFormat& source);
    // Output tiles one preload may cover: 10,000,000 output pixels'
    // worth, at least 1.
    static int PreloadBudget(int scale, int tilesize);

private:
    struct HeldTile
    {
        int column;
        int row;
        KeyedImageCache::Entry* entry;
    };

    // Posts the batches holding rows first .. last of the area, and the one
    // after them.
    void Preload(int first, int last);
    // Holds tiles of columns c0 .. c1 in rows r0 .. r1, waiting until they
    // are made; false when the run is aborted or failed.
    bool HoldTiles(int c0, int c1, int r0, int r1, int line);
    const IxaImage* Held(int column, int row) const;
    void ReleaseTiles(bool all, int c0 = 0, int c1 = -1, int r0 = 0, int r1 = -1);

    std::shared_ptr<ExternalTileGenerator> m_generator;
    ImageAccessor* m_source = nullptr;
    ExternalTileGrid m_grid;
    ExternalTileParams m_params;
    ExternalTileStitcher m_stitcher;
    int m_planeWidth = 0, m_planeHeight = 0;
    int m_areaColumn0 = 0, m_areaColumn1 = -1; // tiles of the area
    int m_areaRow0 = 0, m_areaRow1 = -1;
    int m_rowsPerBatch = 1;
    int m_columnsPerBatch = 1;
    std::vector<bool> m_batchPosted;
    std::vector<HeldTile> m_held;
    std::vector<const IxaImage*> m_upper, m_lower;
    std::vector<uint8_t> m_scratch;
    WorkLine m_line;
};

// A new filter of this kind for host and part.
GfxFilter* CreateExternalScalerIIC(GfxFilterHost* host, int part);
