// The K-Ribbon Max chain: its sub-filters, their values and their wiring.
#include "interpolation/KRibbonMax.h"

#include "interpolation/DownSampler.h"
#include "interpolation/NeuralEnlarge.h"
#include "interpolation/OCLNetworkPool.h"
#include "interpolation/QvxView2.h"
#include "interpolation/UnsharpMasking.h"
#include "interpolation/UsmDetail.h"

#include "filters/DummyFilter.h"
#include "filters/FilmGrain.h"
#include "filters/FilterFixExposure.h"
#include "filters/FilterSketchEdge3.h"
#include "filters/FilterVibrance.h"
#include "filters/ReduceJpegArtifacts.h"
#include "gfxlib/FilterLines.h"
#include "gfxlib/FilterParams.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/GfxScalerFilter.h"
#include "gfxlib/ImageAccessor.h"
#include "korvel/CacheFilter.h"

namespace
{

// five artefact passes, two down-samplers, two neural filters, the XL engine,
// exposure, two sharpenings, crispness, vibrance, grain, pass, detail, cache
constexpr int kSubFilters = 19;

FilterParams& Params(GfxFilter* filter)
{
    return filter->GetHost()->GetParams();
}

// Used for the down-samplers and the neural stage; the scaler stage gets its rectangles by another
// call in SetStageValues.
void SetRects(GfxFilter* filter, const KRibbonMaxRects& rects)
{
    SetScalerParamsRounded(Params(filter), rects.source, rects.dest);
}

} // namespace

// Lists the stages a caller can replace through the constructor. The two neural entries are
// alternatives, and the sharpening entry is used for two stages.
const KRibbonMaxKinds& DefaultKRibbonMaxKinds()
{
    static const KRibbonMaxKinds kinds{
        {kNeuralEnlargeDescriptor, &CreateNeuralEnlarge},
        {kNeuralEnlargeServiceDescriptor, &CreateNeuralEnlargeService},
        {kQvxView2Descriptor, &CreateQvxView2},
        {kUnsharpMaskingDescriptor, &CreateUnsharpMasking},
        {kUsmDetailDescriptor, &CreateUsmDetail},
    };
    return kinds;
}

KRibbonMax::KRibbonMax(GfxFilterHost* host, int part, const KRibbonMaxKinds& kinds)
    : CombinedGfxFilter(host, part), m_kinds(kinds)
{
}

// Creates all stages once, before it is known which the plan will use. ConfigureGraph compares
// their number with kSubFilters, so adding or removing a stage here means changing that constant
// too.
void KRibbonMax::Init()
{
    // The loop variable is a reference to the pointer, so each new filter is stored in the m_jpeg
    // array itself.
    for (GfxFilter*& jpeg : m_jpeg)
        jpeg = AddSubFilter(kReduceJpegArtifactsDescriptor, &CreateReduceJpegArtifacts, 1);
    m_downSamplerA = AddSubFilter(kDownSamplerDescriptor, &CreateDownSampler, 1);
    m_downSamplerB = AddSubFilter(kDownSamplerDescriptor, &CreateDownSampler, 1);
    // Both neural variants are created because useService is only known once a plan is made, and
    // it can differ from one configuration to the next.
    m_neuralService = AddSubFilter(m_kinds.neuralService.descriptor, m_kinds.neuralService.factory, 1);
    m_neural = AddSubFilter(m_kinds.neural.descriptor, m_kinds.neural.factory, 1);
    m_scaler = AddSubFilter(m_kinds.scaler.descriptor, m_kinds.scaler.factory, 1);
    m_exposure = AddSubFilter(kFilterFixExposureDescriptor, &CreateFilterFixExposure, 1);
    m_sharpenA = AddSubFilter(m_kinds.sharpen.descriptor, m_kinds.sharpen.factory, 1);
    m_sharpenB = AddSubFilter(m_kinds.sharpen.descriptor, m_kinds.sharpen.factory, 1);
    m_crispness = AddSubFilter(kFilterSketchEdge3Descriptor, &CreateFilterSketchEdge3, 1);
    m_vibrance = AddSubFilter(kFilterVibranceDescriptor, &CreateFilterVibrance, 1);
    m_filmGrain = AddSubFilter(kFilmGrainDescriptor, &CreateFilmGrain, 1);
    m_pass = AddSubFilter(kDummyFilterDescriptor, &CreateDummyFilter, 1);
    m_detail = AddSubFilter(m_kinds.detail.descriptor, m_kinds.detail.factory, 1);
    m_cache = AddSubFilter(kCacheFilterDescriptor, &CreateCacheFilter, 1);
}

// Translates a planned stage into its filter. The index matters only for the artefact passes,
// where a value outside 0 to 4 gives null.
GfxFilter* KRibbonMax::GetStageFilter(KRibbonMaxStage stage, int index) const
{
    switch (stage)
    {
    case KRibbonMaxStage::Exposure:
        return m_exposure;
    case KRibbonMaxStage::Jpeg:
        return index >= 0 && index < 5 ? m_jpeg[index] : nullptr;
    case KRibbonMaxStage::DownSamplerA:
        return m_downSamplerA;
    case KRibbonMaxStage::Neural:
        // The answer depends on the current plan, so m_plan must be set before this is asked for
        // the neural stage.
        return m_plan.useService ? m_neuralService : m_neural;
    case KRibbonMaxStage::DownSamplerB:
        return m_downSamplerB;
    case KRibbonMaxStage::Pass:
        return m_pass;
    case KRibbonMaxStage::Scaler:
        return m_scaler;
    case KRibbonMaxStage::Crispness:
        return m_crispness;
    case KRibbonMaxStage::SharpenB:
        return m_sharpenB;
    case KRibbonMaxStage::Detail:
        return m_detail;
    case KRibbonMaxStage::SharpenA:
        return m_sharpenA;
    case KRibbonMaxStage::Vibrance:
        return m_vibrance;
    case KRibbonMaxStage::FilmGrain:
        return m_filmGrain;
    case KRibbonMaxStage::Cache:
        return m_cache;
    }
    return nullptr;
}

void KRibbonMax::AppendToChain(GfxFilter* subFilter)
{
    // The first stage reads the chain's input and later ones read the stage before them, so the
    // order of calls is the order of processing.
    if (!m_chainTail)
        ConnectInput(0, subFilter, 0);
    else
        Connect(m_chainTail, subFilter, 0);
    m_chainTail = subFilter;
    m_chain.push_back(subFilter);
}

// Copies the user's values and the plan's derived ones into the stages. It reads m_plan
// throughout, so ConfigureGraph calls it only after a valid plan is in place.
void KRibbonMax::SetStageValues()
{
    const KRibbonMaxValues v = KRibbonMaxValues::Read(m_host->GetParams());
    SetParamDouble(Params(m_crispness), "Opacity", m_plan.crispness);
    SetParamInt(Params(m_crispness), "Multiply", 200);
    SetParamInt(Params(m_crispness), "Exponent", 12);
    SetParamInt(Params(m_vibrance), "Intensity", v.vibrance);
    // Amount i belongs to pass i, the same numbering ConfigureGraph uses when it links the passes.
    // The plan must not hold more amounts than the five passes in m_jpeg.
    for (size_t i = 0; i < m_plan.jpegAmounts.size(); ++i)
        SetParamDouble(Params(m_jpeg[i]), "Amount", m_plan.jpegAmounts[i]);
    SetParamDouble(Params(m_exposure), "Brighten", v.brightenShadows);
    SetParamDouble(Params(m_exposure), "Darken", v.fixOverexposure);
    // This sharpening follows the user's intensity and radius, with only its blur taken from the
    // plan. The second one below takes its intensity from the plan and has a fixed radius of 2 and
    // no blur.
    SetParamDouble(Params(m_sharpenA), "Intensity", v.intensity);
    SetParamDouble(Params(m_sharpenA), "Radius", v.radius);
    SetParamDouble(Params(m_sharpenA), "Blur", m_plan.sharpenABlur);
    SetParamDouble(Params(m_filmGrain), "Film Grain", m_plan.filmGrain);
    SetParamDouble(Params(m_sharpenB), "Intensity", m_plan.sharpenBIntensity);
    SetParamDouble(Params(m_sharpenB), "Radius", 2);
    SetParamDouble(Params(m_sharpenB), "Blur", 0);
    SetParamInt(Params(m_detail), "Amount", v.enhanceDetail);
    // The scaler's tuning is fixed here and does not follow the user's values.
    SetParamInt(Params(m_scaler), "skinFilter", 1);
    SetParamDouble(Params(m_scaler), "sharpness", 1.4);
    SetParamDouble(Params(m_scaler), "edgeBoost", 0.4);
    SetParamDouble(Params(m_scaler), "detailBoost", 0.2);
    // Rectangles are copied just for the stages in the plan; a stage that is left out keeps
    // whatever it had, which does no harm as it is not linked.
    if (m_plan.Has(KRibbonMaxStage::DownSamplerA))
        SetRects(m_downSamplerA, m_plan.downSamplerA);
    if (m_plan.Has(KRibbonMaxStage::Neural))
        SetRects(GetStageFilter(KRibbonMaxStage::Neural), m_plan.neural);
    if (m_plan.Has(KRibbonMaxStage::DownSamplerB))
        SetRects(m_downSamplerB, m_plan.downSamplerB);
    // The destination is converted to whole pixels for this stage, while the source is passed as
    // planned.
    if (m_plan.Has(KRibbonMaxStage::Scaler))
        SetScalerParamsFromRects(Params(m_scaler), m_plan.scaler.source, IntRect(m_plan.scaler.dest));
    if (m_plan.Has(KRibbonMaxStage::Cache))
    {
        SetParamText(Params(m_cache), "CacheName", "KRIBBONMAX");
        // The tag is formed from the parameters and both scale factors; a source 500 wide brought
        // to 2000 contributes a horizontal factor of 4.
        const String tag = KRibbonMaxCacheTag(m_host->GetParams(), v.destWidth / v.sourceWidth,
                                              v.destHeight / v.sourceHeight);
        SetParamText(Params(m_cache), "CacheTag", tag.c_str());
        SetParamInt(Params(m_cache), "SizePow2", 6);
        SetParamInt(Params(m_cache), "MaxTiles", KRibbonMaxCacheTiles(m_destWidth, m_destHeight));
    }
}

// Rebuilds the chain in a fixed order: clear the old links, make the plan, set the stage values,
// then link the planned stages from the input to this filter's output.
void KRibbonMax::ConfigureGraph()
{
    ClearConnections();
    m_chainTail = nullptr;
    m_chain.clear();
    // A missing host or input is passed to the planner as default values and zero sizes, so the
    // failure is reported in one place below.
    ImageAccessor* input = m_host ? m_host->GetInput(0, m_part) : nullptr;
    const KRibbonMaxValues values = m_host ? KRibbonMaxValues::Read(m_host->GetParams()) : KRibbonMaxValues();
    // The pool can be null, so the pointer is tested before its networks are counted. The planner
    // learns only whether at least one network exists.
    const OCLNetworkPool* pool = GetOCLNetworkPool();
    m_plan = PlanKRibbonMax(values, input ? input->GetWidth() : 0, input ? input->GetHeight() : 0,
                            pool && pool->GetNetworkCount() > 0);
    // On failure the old links are already gone and nothing new is linked. The message depends on
    // whether there was an input at all.
    if (!m_plan.valid)
    {
        Fail(input ? "K-Ribbon Max has no source or destination size" : "K-Ribbon Max has no input");
        return;
    }
    // every kind's factory gave a filter
    if (GetSubFilterCount() != kSubFilters)
    {
        Fail("K-Ribbon Max could not create its stages");
        return;
    }
    SetStageValues();
    // Counts only the artefact passes. For the stages Jpeg, Jpeg, Scaler it hands out m_jpeg[0],
    // then m_jpeg[1], and the scaler is looked up with index 0.
    int jpeg = 0;
    for (KRibbonMaxStage stage : m_plan.stages)
        AppendToChain(GetStageFilter(stage, stage == KRibbonMaxStage::Jpeg ? jpeg++ : 0));
    // Makes the last stage the result of the whole chain. The tail is null until something is
    // appended, so a valid plan has to list at least one stage.
    Connect(m_chainTail, this, 0);
}

GfxFilter* CreateKRibbonMax(GfxFilterHost* host, int part)
{
    GfxFilter* filter = new KRibbonMax(host, part);
    // Construction alone makes no stages; without this call the count check in ConfigureGraph
    // would fail the run.
    filter->Init();
    return filter;
}
