// Sketch edges ("Skedge"): darkens pixels in proportion to the local
// gradient (SketchEdgeKernel.h), on 8- or 16-bit samples.
#pragma once

#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"
#include "filters/SketchEdgeKernel.h"

inline constexpr char kFilterSketchEdge3Descriptor[] =
    GFX_DESC_RECORD("id", "0x101f") GFX_DESC_RECORD("name", "Skedge")
        GFX_DESC_RECORD("params", "double Opacity; max=100; def=50;int Multiply; min=1; max=2000; def=200;int "
                                  "Exponent; min=4; max=32; def=12;");

class FilterSketchEdge3 : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    void Begin() override;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;
    // One pixel more on every side.
    void AdjustSourceRect(IntRect& rect, int input) override;

private:
    SketchEdgeSettings m_settings;
    WorkLine m_line;
};

// A new filter of this kind for host and part.
GfxFilter* CreateFilterSketchEdge3(GfxFilterHost* host, int part);
