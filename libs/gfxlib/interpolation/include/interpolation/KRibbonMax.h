// The K-Ribbon Max chain (filter kind 0xA002, built-in index 4): before
// every run it wires a linear chain of its sub-filters from its parameters
// (KRibbonMaxPlan.h): exposure correction, JPEG-artefact reduction, area
// down-sampling, the neural doubling, a second down-sampling, the XL engine
// for the factor that is left, crispness and sharpening, "Enhanced Detail",
// vibrance, film grain and, for previews, a tile cache.
//
// The chain always maps its whole input onto its whole output; the run's
// rectangle selects the part that is computed.
#pragma once

#include "interpolation/KRibbonMaxPlan.h"

#include "gfxlib/CombinedGfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"

#include <vector>

inline constexpr char kKRibbonMaxDescriptor[] =
    GFX_DESC_RECORD("id", "0xA002") GFX_DESC_RECORD("name", "K-Ribbon Max") GFX_DESC_RECORD(
        "params", GFX_SCALER_RECT_PARAMS
        "double Reduce Artifacts; max=100; def=25;double Sharpness; max=100; def=100;"
        "double Intensity; max=5; def=0;double Radius; max=10; def=0;pct    Enhance detail; def=0;"
        "double Film Grain; def=0; max=100;double Crispness; max=100; def=0;pct Vibrance; def=0;"
        "pct Brighten Shadows; def=0;pct Fix Overexposure; def=0;bool Preview Caching; def=false;"
        "text CacheTag; def=t;opt Type; items=CPU Only|CPU + GPU; def=0;");

// The kinds of the stages that come from the neural and XL engines; tests
// replace them with stand-ins of the same descriptors.
struct KRibbonMaxKinds
{
    GfxFilterKind neural;        // 0xA007, on the processor
    GfxFilterKind neuralService; // 0xA010, on the OpenCL service
    GfxFilterKind scaler;        // 0xA005, the XL engine
    GfxFilterKind sharpen;       // 0xA009, unsharp masking
    GfxFilterKind detail;        // 0xD021, "Enhanced Detail"
};

// The engines' own kinds.
const KRibbonMaxKinds& DefaultKRibbonMaxKinds();

class KRibbonMax : public CombinedGfxFilter
{
public:
    KRibbonMax(GfxFilterHost* host, int part, const KRibbonMaxKinds& kinds = DefaultKRibbonMaxKinds());

    // Adds every sub-filter the chain may use, each with progress weight 1.
    void Init() override;
    // Plans the chain for the parameters and the input size, sets the
    // stages' parameters and joins the planned stages in order. Fails the
    // run without a size to scale from or to.
    void ConfigureGraph() override;
    // Feeds the chain's tail (the external input for the first stage) into
    // subFilter, which becomes the tail.
    virtual void AppendToChain(GfxFilter* subFilter);

    // The plan and the joined sub-filters of the last configuration.
    const KRibbonMaxPlan& GetPlan() const { return m_plan; }
    const std::vector<GfxFilter*>& GetChain() const { return m_chain; }
    // The sub-filter of a stage; index picks one of the five artefact passes.
    GfxFilter* GetStageFilter(KRibbonMaxStage stage, int index = 0) const;

private:
    void SetStageValues();

    KRibbonMaxKinds m_kinds;
    KRibbonMaxPlan m_plan;
    std::vector<GfxFilter*> m_chain;
    GfxFilter* m_chainTail = nullptr;
    GfxFilter* m_jpeg[5] = {};
    GfxFilter* m_downSamplerA = nullptr;
    GfxFilter* m_downSamplerB = nullptr;
    GfxFilter* m_neuralService = nullptr;
    GfxFilter* m_neural = nullptr;
    GfxFilter* m_scaler = nullptr;
    GfxFilter* m_exposure = nullptr;
    GfxFilter* m_sharpenA = nullptr;
    GfxFilter* m_sharpenB = nullptr;
    GfxFilter* m_crispness = nullptr;
    GfxFilter* m_vibrance = nullptr;
    GfxFilter* m_filmGrain = nullptr;
    GfxFilter* m_pass = nullptr;
    GfxFilter* m_detail = nullptr;
    GfxFilter* m_cache = nullptr;
};

// A new chain of the engines' own kinds for host and part, initialised.
GfxFilter* CreateKRibbonMax(GfxFilterHost* host, int part);
