// The resize method "K-Ribbon": the plain K-Ribbon engine over the source,
// its lines through the unsharp-mask post-process into the destination, with
// settings for unsharp masking, artificial detail, edge strength, envelope
// sensitivity and anti-aliasing.
#pragma once

#include "common/Filter.h"
#include "kribbon/KRibbonParams.h"

#include <atomic>
#include <cstdint>

// What the settings ask of the engine.
struct KRibbonEngineSettings
{
    int detail = 0;
    float laplaceWeight = 0;
    float gradientWeight = 0;
    float sensitivity = 0;
    bool antiAlias = false;
};

// From the values of "de", "st", "se" and whether "aa" is on.
KRibbonEngineSettings MapKRibbonSettings(float detail, float strength, float sensitivity, bool antiAlias);

class FilterKRibbon : public Filter
{
public:
    FilterKRibbon();
    ~FilterKRibbon() override;

    void DefineSettings() override;
    uint32_t GetId() const override;
    // x + (1 - x) x destination pixels done / all, x = 0.08 with anti-aliasing
    // (its pass comes before the first pixel); 0 outside a run.
    float GetProgress() override;
    // Fraction of destination lines written; 0 outside a run.
    float GetLinesDone() override;
    Filter* NewInstance() const override;
    // The source delivers 8 or 16 bits per integer sample, 1 to 4 samples;
    // the destination, of the same layout, receives every line of destRect
    // (through the unsharp mask when "nousm" is on). With the preview cache,
    // lines stored by an earlier run with the same key are restored and only
    // the rest is computed; the finished rows are stored again unless an
    // interrupted run was sharpening (its last rows were never written).
    // False after an abort, or for a layout or geometry that cannot be
    // resized (nothing is written then).
    bool Run(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest, const IntRect& destRect,
             amResizeJob* job, bool usePreviewCache, uint32_t cacheKey) override;
    wxString GetName() const override;
    wxString GetKey() const override;

    // The engine settings of the current values.
    KRibbonEngineSettings GetEngineSettings() const;
    // Threads of a run, the calling one included; 0 (the default) means one
    // per processor.
    void SetThreadCount(int threads) { m_threads = threads; }

private:
    // The run's counters live here, not in the run, so that a query from
    // another thread never reads a finished run's freed state.
    KRibbonProgress m_progress;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_antiAliasing{false};
    int m_threads = 0;
};
