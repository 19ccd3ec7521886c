// The "Enhanced Detail" graph: its sub-filters, their parameters and the
// three wirings.
#include "interpolation/UsmDetail.h"

#include "interpolation/UnsharpMasking.h"

#include "filters/BlendFilters.h"
#include "filters/CurveFilter.h"
#include "filters/FilterGrayScale.h"
#include "filters/GaussBlur.h"
#include "filters/SolidColor.h"
#include "gfxlib/FilterFactory.h"
#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilterHost.h"
#include "korvel/CacheFilter.h"

#include "tessary/String.h"

#include <cmath>

namespace
{

// Returns a reference into the sub-filter's own host, so the setters below change that
// sub-filter's parameters in place and not those of this graph.
FilterParams& Params(GfxFilter* filter)
{
    return filter->GetHost()->GetParams();
}

// The parameter is looked up by name on each call, so name has to match the sub-filter's own
// spelling: the sharpener has "radius" where the blurs have "Radius".
void SetDouble(GfxFilter* filter, const char* name, double value)
{
    FilterParams& p = Params(filter);
    p.SetDouble(p.FindParam(name), value);
}

void SetInt(GfxFilter* filter, const char* name, int32_t value)
{
    FilterParams& p = Params(filter);
    p.SetInt(p.FindParam(name), value);
}

void SetText(GfxFilter* filter, const char* name, const char* text)
{
    FilterParams& p = Params(filter);
    p.SetText(p.FindParam(name), text);
}

} // namespace

// Makes the sub-filters of all three views up front, whichever is chosen later. ConfigureGraph
// uses these pointers without testing them, so this has to run first.
void UsmDetail::Init()
{
    // Two blurs of one kind, because the difference and the mask are blurred with separate radii.
    m_blur = AddSubFilter(kTav_GaussBlurDescriptor, &CreateTav_GaussBlur, 1.0f);
    m_maskBlur = AddSubFilter(kTav_GaussBlurDescriptor, &CreateTav_GaussBlur, 1.0f);
    m_sharpen = AddSubFilter(kUnsharpMaskingDescriptor, &CreateUnsharpMasking, 1.0f);
    m_grey = AddSubFilter(kFilterGrayScaleDescriptor, &CreateFilterGrayScale, 1.0f);
    m_contrast = AddSubFilter(kStretchContrastDescriptor, &CreateStretchContrast, 1.0f);
    m_maskedBlend = AddSubFilter(kTav_BlendWithMaskDescriptor, &CreateTav_BlendWithMask, 1.0f);
    m_difference = AddSubFilter(kTav_BlendDescriptor, &CreateTav_Blend, 1.0f);
    m_amountBlend = AddSubFilter(kTav_BlendDescriptor, &CreateTav_Blend, 1.0f);
    m_red = AddSubFilter(kSolidColorDescriptor, &CreateSolidColor, 1.0f);
    m_sourceCache = AddSubFilter(kCacheFilterDescriptor, &CreateCacheFilter, 1.0f);
}

void UsmDetail::ConfigureGraph()
{
    // The source is read once per run by every sub-filter. Each part of a
    // threaded run has a cache of its own: on one cache the parts would queue
    // for its lock on every row their readers ask for.
    String tag, name("UsmDetailSource");
    // The cache outlives the run in its registry, so the run's id goes into the tag to keep one
    // run from finding the pixels of another.
    tag.FromHex(static_cast<uint32_t>(m_host->GetRunId()), false);
    if (m_part >= 0)
        name = name + "." + m_part;
    SetText(m_sourceCache, "CacheName", name.c_str());
    SetInt(m_sourceCache, "SizePow2", 6);
    SetInt(m_sourceCache, "Prefill", 1);
    SetText(m_sourceCache, "CacheTag", tag.c_str());

    SetDouble(m_sharpen, "radius", ParamDouble(m_host, "UsmRadius"));
    SetDouble(m_sharpen, "intensity", ParamDouble(m_host, "UsmStrength"));
    SetDouble(m_sharpen, "blur", 0);
    SetDouble(m_blur, "Radius", ParamDouble(m_host, "BlurRadius"));
    SetDouble(m_maskBlur, "Radius", ParamDouble(m_host, "MaskBlurRadius"));
    SetInt(m_grey, "Type", 2); // the largest channel
    SetInt(m_maskedBlend, "Invert Mask", 1);
    SetInt(m_difference, "Blend Method", 8); // Difference
    // The mask limits are given as 8-bit levels and passed on as fractions: 51 becomes 0.2.
    SetDouble(m_contrast, "Black Point", ParamDouble(m_host, "MaskMin") / 255);
    SetDouble(m_contrast, "White Point", ParamDouble(m_host, "MaskMax") / 255);
    // 255 at 100 %, not 256
    SetInt(m_amountBlend, "Opacity", ParamInt(m_host, "Amount") * 255 / 100);
    SetInt(m_red, "col", 0xff0000);

    // The views wire the same sub-filters differently, so links left from an earlier configuration
    // have to go first.
    ClearConnections();
    ConnectInput(0, m_sourceCache, 0);
    // The mask chain.
    Connect(m_sourceCache, m_blur, 0);
    // Blurred against unblurred source: the result is large at edges and fine detail and near zero
    // in flat areas.
    Connect(m_blur, m_difference, 0);
    Connect(m_sourceCache, m_difference, 1);
    // One grey value per pixel, so a change in a single channel counts in full: differences of 10,
    // 200 and 0 give 200.
    Connect(m_difference, m_grey, 0);
    Connect(m_grey, m_maskBlur, 0);
    // The limits act on the mask after its blur, so a larger mask radius also changes which areas
    // pass them.
    Connect(m_maskBlur, m_contrast, 0);
    const int view = ParamInt(m_host, "View");
    if (view == kViewMask)
    {
        Connect(m_contrast, this, 0);
        return;
    }
    // the masked blend: the source where the mask is high, else its input 1
    Connect(m_sourceCache, m_maskedBlend, 0);
    Connect(m_contrast, m_maskedBlend, 2);
    if (view == kViewMaskEffect)
    {
        // Red stands in for the sharpened picture, so it shows where sharpening would act.
        Connect(m_red, m_maskedBlend, 1);
        Connect(m_maskedBlend, this, 0);
        return;
    }
    Connect(m_sourceCache, m_sharpen, 0);
    Connect(m_sharpen, m_maskedBlend, 1);
    // Amount mixes the plain source with the masked result, which scales the whole effect without
    // moving the mask.
    Connect(m_sourceCache, m_amountBlend, 0);
    Connect(m_maskedBlend, m_amountBlend, 1);
    Connect(m_amountBlend, this, 0);
}

GfxFilter* CreateUsmDetail(GfxFilterHost* host, int part)
{
    return CreateInitialised<UsmDetail>(host, part);
}
