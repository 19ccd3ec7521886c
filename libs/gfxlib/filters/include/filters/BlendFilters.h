// Filters that combine two images line by line: with one of the seventeen
// blend modes and an opacity, or under a mask image. Both work on 8- or
// 16-bit samples; other inputs are converted to the 16-bit working form.
#pragma once

#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"

inline constexpr char kTav_BlendDescriptor[] =
    GFX_DESC_RECORD("id", "0x9200") GFX_DESC_RECORD("input_names", "Input1|Input2")
        GFX_DESC_RECORD("params", "opt Blend Method; items=%BLENDMODES;int Opacity; max=256; def=256;")
            GFX_DESC_RECORD("bitsperchannel", "8|16") GFX_DESC_RECORD("name", "Blend");

inline constexpr char kTav_BlendWithMaskDescriptor[] =
    GFX_DESC_RECORD("id", "0x9210") GFX_DESC_RECORD("input_names", "Input1|Input2|Mask")
        GFX_DESC_RECORD("name", "Blend With Mask") GFX_DESC_RECORD("params", "bool Invert Mask; def=false;");

// Input1 is the base, Input2 the blend; "Blend Method" picks the mode and
// "Opacity" (0..256) mixes the blended pixels with the base.
class Tav_Blend : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    void Begin() override;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;

private:
    int m_opacity = 256;
    int m_mode = 0;
    WorkLine m_line;
};

// Input1 where the mask is 0, Input2 where it is full (the reverse with
// "Invert Mask"); 4-sample pixels take their weight from the mask's first
// sample, other layouts one weight per sample.
class Tav_BlendWithMask : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    void Begin() override;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;

private:
    bool m_invert = false;
    WorkLine m_line;
};

// New filters of these kinds for host and part.
GfxFilter* CreateTav_Blend(GfxFilterHost* host, int part);
GfxFilter* CreateTav_BlendWithMask(GfxFilterHost* host, int part);
