// The resize method "K-Ribbon Max": the K-Ribbon Max chain (filter kind
// 0xA002) through the multi-threaded engine. Its thirteen settings, its
// nineteen built-in presets, how the settings become the chain's
// parameters, and where a run over part of the output sits in the chain's
// whole output. The chain decides which of its stages run.
#pragma once

#include "graphmethods/FilterGfxFilter.h"

#include "tessary/Geometry.h"

class FilterKRibbonMax : public FilterGfxFilter
{
public:
    FilterKRibbonMax();
    ~FilterKRibbonMax() override;

    void DefineSettings() override;
    uint32_t GetId() const override;
    Filter* NewInstance() const override;
    wxString GetName() const override;
    wxString GetKey() const override;
    bool RunGraph(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest,
                  const IntRect& destRect, int cachedLines, int totalLines) override;

    // What the current settings ask of the chain.
    struct ChainSettings
    {
        double intensity = 0, radius = 0; // 0.75 x Intensity and Radius with unsharp masking, else 0
        int enhanceDetail = 0;            // Strength when fine details are revealed, else 0
        double filmGrain = 0, reduceArtifacts = 0, sharpness = 0, crispness = 0;
        double vibrance = 0, brightenShadows = 0, fixOverexposure = 0;
    };
    ChainSettings GetChainSettings() const;

    // A run over destRect of the output from sourceRect of a source of
    // sourceWidth x sourceHeight, placed in the chain's whole output: the
    // rectangle the chain renders, and the region that maps the chain's
    // coordinates onto the destination (the destination's pixel (x, y) is
    // the chain's (x + offset.x, y + offset.y)).
    struct Placement
    {
        IntRect chainRect;
        IntPoint regionOffset;
        int regionWidth = 0, regionHeight = 0;
    };
    static Placement PlaceRun(const FloatRect& sourceRect, const IntRect& destRect, int sourceWidth,
                              int sourceHeight);
};
