// "Enhanced Detail": sharpens fine detail through a mask built from the
// image's own local contrast and blends the result over the input by an
// amount. The mask is the largest channel of |image - blurred image|,
// blurred again and stretched between MaskMin and MaskMax (8-bit units); the
// masked blend takes the source where the mask is high (edges) and the
// sharpened image where it is low (fine detail).
#pragma once

#include "gfxlib/CombinedGfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"

inline constexpr char kUsmDetailDescriptor[] = GFX_DESC_RECORD("id", "0xD021")
    GFX_DESC_RECORD("input_num", "1") GFX_DESC_RECORD("name", "Enhanced Detail") GFX_DESC_RECORD(
        "params", "pct Amount; min=0;max=100;def=100;double UsmRadius; min=1; max=100; def=10;"
                  "double UsmStrength; min=0; max=10; def=1.25;double BlurRadius; min=1; max=120; def=20;"
                  "double MaskBlurRadius; min=1; max=140; def=10;double MaskMin; min=0;max=50.0;def=0;"
                  "double MaskMax; min=0;max=50;def=50;opt View; items=Normal|MaskEffect|Mask; def=0;");

class UsmDetail : public CombinedGfxFilter
{
public:
    using CombinedGfxFilter::CombinedGfxFilter;

    // What the graph outputs (the View parameter).
    enum View : int
    {
        kViewNormal = 0,     // the enhanced image
        kViewMaskEffect = 1, // the mask shown as red over the image
        kViewMask = 2,       // the mask alone
    };

    // Adds the ten sub-filters: blur, mask blur, sharpen, grey, contrast,
    // masked blend, difference, amount blend, red and the source cache.
    void Init() override;
    // Sets the sub-filters' parameters from the own ones and wires the graph
    // for the View.
    void ConfigureGraph() override;

    // The sub-filters, for tests of the wiring.
    GfxFilter* GetBlur() const { return m_blur; }
    GfxFilter* GetMaskBlur() const { return m_maskBlur; }
    GfxFilter* GetSharpen() const { return m_sharpen; }
    GfxFilter* GetGrey() const { return m_grey; }
    GfxFilter* GetContrast() const { return m_contrast; }
    GfxFilter* GetMaskedBlend() const { return m_maskedBlend; }
    GfxFilter* GetDifference() const { return m_difference; }
    GfxFilter* GetAmountBlend() const { return m_amountBlend; }
    GfxFilter* GetRed() const { return m_red; }
    GfxFilter* GetSourceCache() const { return m_sourceCache; }
    const DynList<ConnectionInfo>& GetConnections() const { return m_connections; }

private:
    GfxFilter* m_blur = nullptr;
    GfxFilter* m_maskBlur = nullptr;
    GfxFilter* m_sharpen = nullptr;
    GfxFilter* m_grey = nullptr;
    GfxFilter* m_contrast = nullptr;
    GfxFilter* m_maskedBlend = nullptr;
    GfxFilter* m_difference = nullptr;
    GfxFilter* m_amountBlend = nullptr;
    GfxFilter* m_red = nullptr;
    GfxFilter* m_sourceCache = nullptr;
};

// A new filter of this kind for host and part, initialised.
GfxFilter* CreateUsmDetail(GfxFilterHost* host, int part);
