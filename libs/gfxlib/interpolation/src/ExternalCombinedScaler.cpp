// The AI enlargement chain: its sub-filters, their values and their wiring,
// and the cached GPU tile size.
#include "interpolation/ExternalCombinedScaler.h"

#include "interpolation/DownSampler.h"
#include "interpolation/QvxView2.h"
#include "interpolation/UnsharpMasking.h"
#include "interpolation/UsmDetail.h"

#include "filters/FilmGrain.h"
#include "filters/FilterFixExposure.h"
#include "filters/FilterGrayScale.h"
#include "filters/FilterSketchEdge3.h"
#include "filters/FilterVibrance.h"
#include "gfxlib/FilterLines.h"
#include "gfxlib/FilterParams.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/GfxScalerFilter.h"
#include "korvel/ExternalScalerIIC.h"
#include "korvel/ExternalTileGenerator.h"
#include "renv/EsrganDevice.h"
#include "renv/ModelArchive.h"
#include "tessary/IxaThreadLock.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

// The cached tile size, -1 until probed, under its own lock.
IxaThreadLock& TileSizeLock()
{
    // Built on first use, so it is ready whenever the first caller arrives.
    static IxaThreadLock lock{"EsrganGpuTileSize"};
    return lock;
}
// A zero is a known result, meaning no AI step, and is not probed again; only a negative value
// asks for a probe.
int g_tileSize = -1;

// Stage values go to the parameters of the sub-filter's host, apart from the chain's own m_host
// that ConfigureGraph reads.
FilterParams& ParamsOf(GfxFilter* filter)
{
    return filter->GetHost()->GetParams();
}

void Set(GfxFilter* filter, const char* name, double value)
{
    SetParamDouble(ParamsOf(filter), name, value);
}

void SetInt(GfxFilter* filter, const char* name, int value)
{
    SetParamInt(ParamsOf(filter), name, value);
}

} // namespace

int GetCachedEsrganGpuTileSize()
{
    // The lock is held through the probe, so callers arriving meanwhile wait for its result
    // instead of probing as well.
    IXA_LOCK_GUARD(TileSizeLock());
    if (g_tileSize < 0)
        g_tileSize = GetEsrganGpuTileSize();
    return g_tileSize;
}

void SetCachedEsrganGpuTileSize(int size)
{
    IXA_LOCK_GUARD(TileSizeLock());
    // A negative size is stored as zero, since a negative value would read as unprobed and start a
    // new probe.
    g_tileSize = size < 0 ? 0 : size;
}

// Pairs descriptors with factories for the replaceable stages. Init uses the down-sampler and
// sharpening entries twice each; the stages not listed here are fixed in Init.
const ExternalCombinedScalerKinds& DefaultExternalCombinedScalerKinds()
{
    static const ExternalCombinedScalerKinds kinds{
        {kDownSamplerDescriptor, &CreateDownSampler},
        {kExternalScalerIICDescriptor, &CreateExternalScalerIIC},
        {kQvxView2Descriptor, &CreateQvxView2},
        {kUnsharpMaskingDescriptor, &CreateUnsharpMasking},
        {kUsmDetailDescriptor, &CreateUsmDetail},
    };
    return kinds;
}

ExternalCombinedScaler::ExternalCombinedScaler(GfxFilterHost* host, int part,
                                               const ExternalCombinedScalerKinds& kinds)
    : CombinedGfxFilter(host, part), m_kinds(kinds)
{
}

// Creates each possible stage once, unconnected. It has to run before ConfigureGraph, which uses
// these pointers without checking them and wires up just the stages a run needs.
void ExternalCombinedScaler::Init()
{
    // Two filters of one kind: the reducer serves runs where neither side grows, the final
    // down-sampler brings an enlarged image back to the wanted size.
    m_reducer = AddSubFilter(m_kinds.downSampler.descriptor, m_kinds.downSampler.factory, 1.f);
    m_finalDownSampler = AddSubFilter(m_kinds.downSampler.descriptor, m_kinds.downSampler.factory, 1.f);
    m_aiScaler = AddSubFilter(m_kinds.aiScaler.descriptor, m_kinds.aiScaler.factory, 1.f);
    m_interpolator = AddSubFilter(m_kinds.interpolator.descriptor, m_kinds.interpolator.factory, 1.f);
    m_exposure = AddSubFilter(kFilterFixExposureDescriptor, &CreateFilterFixExposure, 1.f);
    m_softeningUsm = AddSubFilter(m_kinds.sharpen.descriptor, m_kinds.sharpen.factory, 1.f);
    m_crispnessUsm = AddSubFilter(m_kinds.sharpen.descriptor, m_kinds.sharpen.factory, 1.f);
    m_edgeOverlay = AddSubFilter(kFilterSketchEdge3Descriptor, &CreateFilterSketchEdge3, 1.f);
    m_vibrance = AddSubFilter(kFilterVibranceDescriptor, &CreateFilterVibrance, 1.f);
    m_grain = AddSubFilter(kFilmGrainDescriptor, &CreateFilmGrain, 1.f);
    m_detail = AddSubFilter(m_kinds.detail.descriptor, m_kinds.detail.factory, 1.f);
    m_grey = AddSubFilter(kFilterGrayScaleDescriptor, &CreateFilterGrayScale, 1.f);
}

void ExternalCombinedScaler::AppendToChain(GfxFilter* subFilter)
{
    // A null tail means the chain is empty, so the first stage takes the chain's own input.
    // ConfigureGraph must therefore reset m_tail before it appends.
    if (m_tail)
        Connect(m_tail, subFilter, 0);
    else
        ConnectInput(0, subFilter, 0);
    m_tail = subFilter;
    m_chain.push_back(subFilter);
}

double ExternalCombinedScaler::CrispnessWeight(double r)
{
    static const double kPoints[][2] = {{1.03, 0}, {1.1, 0.15}, {1.5, 0.35}, {2.0, 0.5}, {4.0, 1.0}};
    if (r <= kPoints[0][0])
        return 0;
    for (size_t i = 1; i < std::size(kPoints); ++i)
        if (r < kPoints[i][0])
            return kPoints[i - 1][1] + (r - kPoints[i - 1][0]) * (kPoints[i][1] - kPoints[i - 1][1]) /
                                           (kPoints[i][0] - kPoints[i - 1][0]);
    return 1;
}

double ExternalCombinedScaler::SofteningBlur(double r, double sharpness)
{
    // The base grows from 1.3 at scale 1 to 5.1 at scale 8 and stays there. Scale 4.5 gives 3.2,
    // and a sharpness of 0.5 halves that to 1.6.
    const double base = r < 1 ? 1.3 : (std::min(r, 8.0) - 1) / 7 * 3.8 + 1.3;
    // Negative sharpness counts as zero; 1 or more removes the blur entirely.
    const double softness = sharpness < 0 ? 1 : 1 - std::min(1.0, sharpness);
    return base * softness;
}

void ExternalCombinedScaler::ConfigureGraph()
{
    // Must come before the tile size is read below: a tile generator failure then switches this
    // run to the path without AI.
    if (HasExternalTileGeneratorFailed())
        SetCachedEsrganGpuTileSize(0);
    // The graph is rebuilt from nothing on each call, so links and tail from an earlier
    // configuration must not remain.
    ClearConnections();
    m_tail = nullptr;
    m_chain.clear();

    const FilterParams& p = m_host->GetParams();
    const ScalerRects rects = ScalerRects::Read(p);
    const int model = ParamInt(p, "model");
    const double brighten = ParamDouble(p, "Brighten Shadows"), darken = ParamDouble(p, "Fix Overexposure");
    const double sharpness = ParamDouble(p, "Sharpness") / 100, intensity = ParamDouble(p, "Intensity");
    const double radius = ParamDouble(p, "Radius"), filmGrain = ParamDouble(p, "Film Grain"),
                 crispness = ParamDouble(p, "Crispness");
    const int detail = ParamInt(p, "Enhance detail"), vibrance = ParamInt(p, "Vibrance");
    // Tested before the divisions by source size that follow.
    if (rects.sourceWidth <= 0 || rects.sourceHeight <= 0 || !rects.HasScale())
    {
        FailRun("The AI enlargement has no size to scale from or to");
        return;
    }
    const double sx = rects.destWidth / rects.sourceWidth, sy = rects.destHeight / rects.sourceHeight;
    // The larger factor decides between shrinking and enlarging; the root mean square sets the
    // strength of the finish. Factors 2 and 4 give m = 4 and r of about 3.16.
    const double m = std::max(sx, sy), r = std::sqrt((sx * sx + sy * sy) / 2);

    // The AI step needs the device and the chosen model's network.
    const int g = GetCachedEsrganGpuTileSize();
    std::string missing;
    // The model is checked only when there is a tile size, so missing is filled just in the case
    // where the message below uses it.
    const bool ai = g > 0 && CheckRealEsrganModel(model, &missing);
    if (!ai)
    {
        // A save run stops with the reason, while other runs go on in grey without the AI step.
        if (m_host->IsSaveRun())
        {
            const std::string why =
                g > 0 ? "K-Ribbon Max AI cannot run: " + missing : std::string(kExternalScalerRequirement);
            FailRun(why.c_str());
            return;
        }
        AppendToChain(m_grey);
    }

    // Neither side grows, so the AI step is left out even when it is available.
    if (m <= 1)
    {
        SetScalerParams(ParamsOf(m_reducer), rects.destX, rects.destY, rects.destWidth, rects.destHeight,
                        rects.sourceX, rects.sourceY, rects.sourceWidth, rects.sourceHeight);
        AppendToChain(m_reducer);
    }
    else
    {
        // The enlargement already done before the next stage: 4 after the AI step, otherwise 1.
        double f = 1;
        if (ai)
        {
            const int tilesize = g > 199 ? 200 : g;
            // Tiles are capped at 200 with an overlap of 25; below 50 the overlap is half the
            // tile. A size of 120 gives 120 and 25, a size of 40 gives 40 and 20.
            const int overlap = g > 199 ? 25 : g < 50 ? g / 2 : 25;
            SetInt(m_aiScaler, "scale", 4);
            SetInt(m_aiScaler, "model", model);
            SetInt(m_aiScaler, "tilesize", tilesize);
            SetInt(m_aiScaler, "overlap", overlap);
            FilterParams& a = ParamsOf(m_aiScaler);
            // The area is in enlarged pixels, with the start cut down and the size rounded up: x =
            // 10.3 gives 41, a width of 50.1 gives 201.
            a.SetPos(a.FindParam("areaStart"), uint32_t(TruncateCoordinate(rects.sourceX * 4)),
                     uint32_t(TruncateCoordinate(rects.sourceY * 4)));
            a.SetPos(a.FindParam("areaSize"), uint32_t(TruncateCoordinate(std::ceil(rects.sourceWidth * 4))),
                     uint32_t(TruncateCoordinate(std::ceil(rects.sourceHeight * 4))));
            AppendToChain(m_aiScaler);
            f = 4;
        }
        // One side still too small is enough to pick the interpolator. From 100 by 100 with f = 4,
        // a target of 300 by 300 is down-sampled and 500 by 500 interpolated.
        GfxFilter* next = rects.destWidth > TruncateCoordinate(rects.sourceWidth * f) ||
                                  rects.destHeight > TruncateCoordinate(rects.sourceHeight * f)
                              ? m_interpolator
                              : m_finalDownSampler;
        // The source rectangle is scaled by f because this stage reads the enlarged image.
        SetScalerParams(ParamsOf(next), rects.destX, rects.destY, rects.destWidth, rects.destHeight,
                        rects.sourceX * f, rects.sourceY * f, rects.sourceWidth * f, rects.sourceHeight * f);
        AppendToChain(next);
    }

    // The finishing stages.
    constexpr double kOff = 1e-7;
    // Most values are set whether or not their stage is used; the tests further down decide which
    // stages join the chain, and their order is the processing order.
    Set(m_exposure, "Brighten", brighten);
    Set(m_exposure, "Darken", darken);
    // Crispness fades in with the scale: 50 at r = 2 has weight 0.5 and gives an opacity of 25.
    const double opacity = crispness <= kOff ? crispness : crispness * CrispnessWeight(r);
    Set(m_edgeOverlay, "Opacity", opacity);
    SetInt(m_edgeOverlay, "Multiply", 200);
    SetInt(m_edgeOverlay, "Exponent", 12);
    const double crispIntensity = std::pow(crispness / 100, 0.66666);
    Set(m_crispnessUsm, "Intensity", crispIntensity);
    Set(m_crispnessUsm, "Radius", 2);
    Set(m_crispnessUsm, "Blur", 0);
    Set(m_vibrance, "Intensity", vibrance);
    const double blur = SofteningBlur(r, sharpness);
    Set(m_softeningUsm, "Intensity", intensity);
    Set(m_softeningUsm, "Radius", radius);
    Set(m_softeningUsm, "Blur", blur);
    Set(m_grain, "Film Grain", filmGrain);

    if (brighten > kOff || darken > kOff)
        AppendToChain(m_exposure);
    if (opacity > kOff)
        AppendToChain(m_edgeOverlay);
    if (crispIntensity > kOff)
        AppendToChain(m_crispnessUsm);
    if (detail != 0)
    {
        SetInt(m_detail, "Amount", detail);
        AppendToChain(m_detail);
    }
    // Blur alone is enough to need this stage, and it is above zero for a Sharpness below 100. The
    // sharpening part needs both intensity and radius.
    if (blur > 0 || (intensity > 0 && radius > 0))
        AppendToChain(m_softeningUsm);
    if (vibrance > 0)
        AppendToChain(m_vibrance);
    if (filmGrain > 0)
        AppendToChain(m_grain);
    // The tail is set by now, as both branches above append a scaling stage.
    Connect(m_tail, this, 0);
}

GfxFilter* CreateExternalCombinedScaler(GfxFilterHost* host, int part)
{
    GfxFilter* filter = new ExternalCombinedScaler(host, part);
    filter->Init();
    return filter;
}
