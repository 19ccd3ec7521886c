// Nearest-neighbour scaling, with switches for testing the multi-threaded
// machinery (posterise, tint by run, slow or random delays per line): the
// filter kind 0xD008, registry index 0. No resize method runs it.
#pragma once

#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"
#include "gfxlib/GfxScalerFilter.h"

#include <vector>

class GfxFilterHost;

inline constexpr char kSimpleScalerDescriptor[] = GFX_DESC_RECORD("id", "0xD008")
    GFX_DESC_FLAG("overpartition") GFX_DESC_RECORD("name", "Nearest neighbour scaling") GFX_DESC_RECORD(
        "params",
        "bool BeFunky; def=false;bool ShowThreads; def=false;double sourceX; min=0; max=-1;double sourceY; "
        "min=0; max=-1;double sourceWidth; min=0; max=-1;double sourceHeight; min=0; max=-1;double destX; "
        "min=0; max=-1;double destY; min=0; max=-1;double destWidth; min=0; max=-1;double destHeight; min=0; "
        "max=-1;int slow; min=0; max=10; def=0;bool RandomDelays; def=false;");

// The filter's rectangles are counted from the destination origin (destX,
// destY): line y of its rectangle lands at destination line y + destY from
// column x + destX. Input and output share one pixel format; an input in
// another format is read converted to the output's.
class SimpleScaler : public GfxFilter
{
public:
    // Draws a seed.
    SimpleScaler(GfxFilterHost* host, int part);

    // Draws the seed again.
    void Init() override;
    // Reads the parameters for the run; a destination without size, or a
    // pixel format of less than a byte per pixel, fails the run.
    void Begin() override;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;
    // The source area of rect, with two pixels of margin at the far edges.
    void AdjustSourceRect(IntRect& rect, int input) override;
    // (destX, destY).
    IntPoint GetOutputOffset() override;

    // The run's tint for ShowThreads and its delay choice for RandomDelays.
    int GetSeed() const { return m_seed; }

private:
    // Posterises and tints one pixel of samples samples of bits bits.
    void Decorate(uint8_t* pixel, int samples, int bits) const;
    // The source column of destination column x.
    int SourceColumn(int64_t x) const;

    int m_seed;
    std::vector<int> m_columns; // source column of each column of the rectangle
    ScalerRects m_rects;
    int m_slow = 0;
    bool m_funky = false;
    bool m_showThreads = false;
    bool m_randomDelays = false;
    ImageAccessor* m_input = nullptr;
};

// A new filter of this kind for host and part, initialised.
GfxFilter* CreateSimpleScaler(GfxFilterHost* host, int part);
