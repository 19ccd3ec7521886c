// Grey scale: every sample of a pixel becomes one grey value taken from its
// samples (GrayScaleKernel.h), on 8-bit, 16-bit or float samples.
#pragma once

#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"

inline constexpr char kFilterGrayScaleDescriptor[] = GFX_DESC_RECORD("id", "0x1006") GFX_DESC_RECORD(
    "name", "GrayScale") GFX_DESC_RECORD("params", "opt Type; items=Average|Min|Max|B|G|R|A;");

class FilterGrayScale : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    void Begin() override;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;

private:
    int m_type = 0;
    WorkLine m_line;
};

// A new filter of this kind for host and part.
GfxFilter* CreateFilterGrayScale(GfxFilterHost* host, int part);
