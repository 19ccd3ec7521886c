// Exposure correction: brightens shadows and darkens highlights by the local
// brightness around each pixel. A combined filter of five stages: the source
// through a dummy; its brightness, blurred with "Radius"; the exposure curve
// of the blurred brightness; and the overlay of that curve on the source.
#pragma once

#include "gfxlib/CombinedGfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"

inline constexpr char kFilterFixExposureDescriptor[] =
    GFX_DESC_RECORD("id", "0x1098") GFX_DESC_RECORD("name", "Fix Exposure")
        GFX_DESC_RECORD("params", "pct Brighten; def=50;pct Darken; def=50;double Radius; min=0; max=50; def=21;");

class FilterFixExposure : public CombinedGfxFilter
{
public:
    using CombinedGfxFilter::CombinedGfxFilter;

    // Adds the five stages: dummy, brightness, blur, curve, overlay.
    void Init() override;
    // Wires the stages and copies Radius, Brighten and Darken into them.
    void ConfigureGraph() override;
    // The output area grown by the blur's reach, ceil(Radius) pixels (at
    // least one, as the blur's radius is at least 0.1), on every side.
    void AdjustSourceRect(IntRect& rect, int input) override;

private:
    GfxFilter* m_dummy = nullptr;
    GfxFilter* m_brightness = nullptr;
    GfxFilter* m_blur = nullptr;
    GfxFilter* m_curve = nullptr;
    GfxFilter* m_overlay = nullptr;
};

// A new filter of this kind for host and part.
GfxFilter* CreateFilterFixExposure(GfxFilterHost* host, int part);
