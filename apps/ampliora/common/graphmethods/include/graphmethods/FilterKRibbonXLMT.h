// The resize method "K-Ribbon XL": the XL engine with "Enhanced Detail"
// behind it (filter kind 0xA011) through the multi-threaded engine,
// optionally followed by the line-streaming unsharp mask, with artificial
// detail as dither noise. Its settings, its nine built-in presets, and how
// the settings become engine parameters.
#pragma once

#include "graphmethods/FilterGfxFilter.h"

class FilterKRibbonXLMT : public FilterGfxFilter
{
public:
    FilterKRibbonXLMT();
    ~FilterKRibbonXLMT() override;

    void DefineSettings() override;
    uint32_t GetId() const override;
    Filter* NewInstance() const override;
    wxString GetName() const override;
    wxString GetKey() const override;
    bool RunGraph(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest,
                  const IntRect& destRect, int cachedLines, int totalLines) override;

    // What the current settings ask of the engine and the post-processing.
    struct EngineSettings
    {
        double sharpness = 0;                           // 0.15 sqrt(Sharpness): 0 .. 1.5
        double edgeBoost = 0;                           // Edge Boost / 100
        double detailBoost = 0;                         // Detail Boost / 100
        int enhanceDetail = 0;                          // Strength when fine details are revealed, else 0
        bool unsharp = false;                           // the streaming unsharp mask follows
        double unsharpIntensity = 0, unsharpRadius = 0; // 0.75 x Intensity, 0.75 x Radius
        double ditherAmount = 0;                        // Artificial Detail / 100
        // The amplitude of the dither the destination view adds when there is
        // no unsharp mask (which dithers itself): 2^16 x the amount, the view's
        // lines having 16-bit samples; 0 for none.
        int viewDitherAmplitude = 0;
    };
    EngineSettings GetEngineSettings() const;

protected:
    // Not with the unsharp mask, which holds lines back.
    bool KeepsUnfinishedRuns() const override;
};
