// The AI enlargement chain ("K-Ribbon Max AI", filter kind 0xA012, built-in
// index 9). Before every run it wires a linear chain of its sub-filters from
// its parameters: an enlargement goes through the Real-ESRGAN tile filter at
// x4 (ExternalScalerIIC.h), then a down-sampler brings the x4 result to the
// requested size, or the XL interpolation enlarges it further; a reduction
// is the down-sampler's alone. Exposure, crispness, "Enhanced Detail",
// softening, vibrance and film grain follow as the settings ask.
//
// The AI step needs a device (the GPU tile size, probed once per process)
// and the model archive with the chosen model. Without them, and for the
// rest of the process once a run of the shared tile generator has failed,
// previews go through a grey-scale filter first, the sign that the method
// cannot run here, and save runs fail with the method's requirement: a grey
// image is never saved.
#pragma once

#include "gfxlib/CombinedGfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"

#include <vector>

inline constexpr char kExternalCombinedScalerDescriptor[] =
    GFX_DESC_RECORD("id", "0xA012") GFX_DESC_RECORD("name", "K-Ribbon Max AI") GFX_DESC_RECORD(
        "params", GFX_SCALER_RECT_PARAMS
        "int model;min=0;max=10;def=0;pct Brighten Shadows; def=0;pct Fix Overexposure; def=0;"
        "double Film Grain; def=0; max=100;double Crispness; max=100; def=0;"
        "double Intensity; max=5; def=0;double Radius; max=10; def=0;pct    Enhance detail; def=0;"
        "double Sharpness; max=100; def=100;pct Vibrance; def=0;");

// What a save run without the AI step fails with.
inline constexpr char kExternalScalerRequirement[] = "K-Ribbon Max AI requires a GPU with Vulkan support";

// The kinds of the stages that come from other engines; tests replace them
// with stand-ins of the same descriptors.
struct ExternalCombinedScalerKinds
{
    GfxFilterKind downSampler;  // 0xA001: the reducer and the final down-sampler
    GfxFilterKind aiScaler;     // 0xD027: the Real-ESRGAN tile filter
    GfxFilterKind interpolator; // 0xA005: the XL interpolation
    GfxFilterKind sharpen;      // 0xA009: unsharp masking (softening and crispness)
    GfxFilterKind detail;       // 0xD021: "Enhanced Detail"
};

// The engines' own kinds.
const ExternalCombinedScalerKinds& DefaultExternalCombinedScalerKinds();

class ExternalCombinedScaler : public CombinedGfxFilter
{
public:
    ExternalCombinedScaler(GfxFilterHost* host, int part,
                           const ExternalCombinedScalerKinds& kinds = DefaultExternalCombinedScalerKinds());

    // Adds the twelve sub-filters, each with progress weight 1.
    void Init() override;
    // Wires the chain for the parameters (see the file comment); fails the
    // run of a save without the AI step.
    void ConfigureGraph() override;
    // Feeds the chain's tail (the external input for the first stage) into
    // subFilter, which becomes the tail.
    virtual void AppendToChain(GfxFilter* subFilter);

    // The sub-filters joined by the last configuration, in order.
    const std::vector<GfxFilter*>& GetChain() const { return m_chain; }

    GfxFilter* GetReducer() const { return m_reducer; }
    GfxFilter* GetFinalDownSampler() const { return m_finalDownSampler; }
    GfxFilter* GetAiScaler() const { return m_aiScaler; }
    GfxFilter* GetInterpolator() const { return m_interpolator; }
    GfxFilter* GetExposure() const { return m_exposure; }
    GfxFilter* GetSofteningUsm() const { return m_softeningUsm; }
    GfxFilter* GetCrispnessUsm() const { return m_crispnessUsm; }
    GfxFilter* GetEdgeOverlay() const { return m_edgeOverlay; }
    GfxFilter* GetVibrance() const { return m_vibrance; }
    GfxFilter* GetGrain() const { return m_grain; }
    GfxFilter* GetDetail() const { return m_detail; }
    GfxFilter* GetGrey() const { return m_grey; }

    // The edge overlay's share of Crispness at the mean scale r: 0 up to
    // 1.03, 1 from 4, linear between (1.03, 0), (1.1, 0.15), (1.5, 0.35),
    // (2, 0.5) and (4, 1).
    static double CrispnessWeight(double r);
    // The softening blur for the mean scale r and Sharpness / 100.
    static double SofteningBlur(double r, double sharpness);

private:
    ExternalCombinedScalerKinds m_kinds;
    std::vector<GfxFilter*> m_chain;
    GfxFilter* m_tail = nullptr;
    GfxFilter* m_reducer = nullptr;
    GfxFilter* m_finalDownSampler = nullptr;
    GfxFilter* m_aiScaler = nullptr;
    GfxFilter* m_interpolator = nullptr;
    GfxFilter* m_exposure = nullptr;
    GfxFilter* m_softeningUsm = nullptr;
    GfxFilter* m_crispnessUsm = nullptr;
    GfxFilter* m_edgeOverlay = nullptr;
    GfxFilter* m_vibrance = nullptr;
    GfxFilter* m_grain = nullptr;
    GfxFilter* m_detail = nullptr;
    GfxFilter* m_grey = nullptr;
};

// A new chain of the engines' own kinds for host and part, initialised.
GfxFilter* CreateExternalCombinedScaler(GfxFilterHost* host, int part);

// The GPU tile size of the AI chain: above 0 when a device serves the AI
// step, 0 when none. The first call probes, later calls read the answer.
int GetCachedEsrganGpuTileSize();
// Replaces the answer for the rest of the process: the chain lowers it to 0
// once its tile generator has failed; tests choose a size.
void SetCachedEsrganGpuTileSize(int size);
