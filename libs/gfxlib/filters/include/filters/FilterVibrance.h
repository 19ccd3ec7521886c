// Vibrance: raises the saturation of weakly saturated colours by hue and
// brightness (VibranceKernel.h). RGB and CMYK images are processed on 16-bit
// samples; other colour models pass unchanged.
#pragma once

#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"

inline constexpr char kFilterVibranceDescriptor[] = GFX_DESC_RECORD("id", "0x101d") GFX_DESC_RECORD(
    "name", "Vibrance") GFX_DESC_RECORD("params", "pct Intensity; def=30;");

class FilterVibrance : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    void Begin() override;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;

private:
    bool m_active = false; // RGB or CMYK: processed; anything else: copied
    bool m_cmyk = false;
    double m_intensity = 0;
    WorkLine m_line;
};

// A new filter of this kind for host and part.
GfxFilter* CreateFilterVibrance(GfxFilterHost* host, int part);
