// The stages of the exposure fix: the brightness of each pixel, the curve
// that turns the blurred brightness into an overlay value, and the overlay
// of that value on the image. All work on 8- or 16-bit samples.
#pragma once

#include "filters/CurveFilter.h"
#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"

inline constexpr char kTav_ExtractBrightnessFilterDescriptor[] =
    GFX_DESC_RECORD("id", "0x1099") GFX_DESC_RECORD("name", "Separate Brightness")
        GFX_DESC_RECORD("bitsperchannel", "8|16");

inline constexpr char kTav_FixExposureCurveDescriptor[] =
    GFX_DESC_RECORD("id", "0x109") GFX_DESC_RECORD("name", "Fix Exposure Curve")
        GFX_DESC_RECORD("params", "pct Brighten; def=50;pct Darken; def=50;") GFX_DESC_RECORD("bitsperchannel", "8|16");

inline constexpr char kTav_BrightnessOverlayFilterDescriptor[] =
    GFX_DESC_RECORD("id", "0x109A") GFX_DESC_RECORD("name", "Brightness Overlay")
        GFX_DESC_RECORD("input_names", "Background|Overlay") GFX_DESC_RECORD("bitsperchannel", "8|16");

// Every sample of a pixel becomes the rounded average of its colour samples.
class Tav_ExtractBrightnessFilter : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    void Begin() override;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;

private:
    WorkLine m_line;
};

// Above one half in dark neighbourhoods (by up to Brighten / 200), below it in
// bright ones (by up to Darken / 200).
class Tav_FixExposureCurve : public Tav_CurveFilter
{
public:
    using Tav_CurveFilter::Tav_CurveFilter;
    bool BuildCurve() override;
};

// Each colour sample of the background becomes its Overlay blend with the
// first sample of the overlay pixel; other samples are copied.
class Tav_BrightnessOverlayFilter : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    void Begin() override;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;

private:
    WorkLine m_line;
};

// New filters of these kinds for host and part.
GfxFilter* CreateTav_ExtractBrightnessFilter(GfxFilterHost* host, int part);
GfxFilter* CreateTav_FixExposureCurve(GfxFilterHost* host, int part);
GfxFilter* CreateTav_BrightnessOverlayFilter(GfxFilterHost* host, int part);
