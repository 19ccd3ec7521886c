// The K-Ribbon method: settings, presets, the settings' engine values and
// the run over the accessors with the unsharp mask and the preview cache.
#include "kribbon/FilterKRibbon.h"

#include "MyParams.h"
#include "common/MethodId.h"
#include "common/MethodPresets.h"
#include "common/PreviewCache.h"
#include "kribbon/KRibbonEngine.h"
#include "resamplers/UnsharpMaskPostProcess.h"
#include "resamplers/WorkerGroup.h"

#include "gfxlib/ImageAccessor.h"
#include "tessary/IxaThread.h"

#include <algorithm>
#include <cmath>

namespace
{

const FilterSettingInfo kSettings[] = {
    {1, "Unsharp masking", kSettingSwitch, -1, 1, 0, L"nousm", L"disable-unsharpmasking"},
    {1, "Intensity", kSettingNumber, 0, 5, 0, L"in", L"intensity"},
    {1, "Radius", kSettingNumber, 0, 10, 0, L"ra", L"radius"},
    {1, "Fine-tuning", kSettingLabel, -1, 1, 0, L"", L""},
    {1, "Artificial Detail", kSettingNumber, 0, 100, 0, L"de", L"detail"},
    {1, "Strength", kSettingNumber, 0, 100, 0, L"st", L"strength"},
    {1, "Sensitivity", kSettingNumber, 0, 100, 0, L"se", L"sensitivity"},
    {1, "Use anti-aliasing", kSettingYesNo, 0, 1, 0, L"aa", L"anti-aliasing"},
};
constexpr size_t kSettingCount = std::size(kSettings);

struct PresetRow
{
    const wchar_t* name;
    float values[kSettingCount]; // nousm, in, ra, label, de, st, se, aa; every one enabled
};

const PresetRow kPresets[] = {
    {L"Generic", {1, 1, 2.5f, 1, 5, 50, 40, 0}},
    {L"Photo - Regular", {1, 2, 2, 1, 10, 50, 40, 0}},
    {L"Photo - Detailed", {1, 2.5f, 3, 1, 5, 65, 60, 0}},
    {L"Photo - Soft", {1, 1, 2, 1, 5, 30, 35, 0}},
    {L"Photo - Portrait", {1, 2.25f, 2.75f, 1, 15, 75, 65, 0}},
    {L"Photo - Grained", {1, 1.5f, 1.75f, 1, 30, 40, 25, 0}},
    {L"Graphics - Regular", {1, 1, 2.5f, 1, 10, 75, 70, 0}},
    {L"Graphics - Strong Edges", {1, 2.25f, 2.75f, 1, 10, 90, 85, 0}},
    {L"Text", {1, 3, 3.5f, 1, 0, 100, 100, 1}},
};

// Share of the progress taken by the anti-aliasing pass.
constexpr float kAntiAliasShare = 0.08f;
// Destination pixels per thread, at least.
constexpr uint64_t kPixelsPerThread = 1 << 16;

bool IsIntegerLayout(const PixelFormat& format)
{
    const int bits = format.GetBitsPerSample(), samples = format.GetSamplesPerPixel();
    return !format.IsFloat() && (bits == 8 || bits == 16) && samples >= 1 &&
           format.GetBytesPerPixel() == samples * bits / 8;
}

} // namespace

KRibbonEngineSettings MapKRibbonSettings(float detail, float strength, float sensitivity, bool antiAlias)
{
    KRibbonEngineSettings e;
    e.detail = int(detail * 0.4f);
    const float s = strength * 0.01f;
    const float h = (s * s - s) * 0.5f + s; // s (s + 1) / 2
    e.laplaceWeight = h;
    e.gradientWeight = (std::sqrt(h) + h) * 0.5f;
    const float t = 1 - sensitivity * 0.01f;
    const float v = (t * t - t) * 0.5f + t;
    e.sensitivity = v * v;
    e.antiAlias = antiAlias;
    return e;
}

FilterKRibbon::FilterKRibbon() = default;

FilterKRibbon::~FilterKRibbon() = default;

void FilterKRibbon::DefineSettings()
{
    for (const FilterSettingInfo& row : kSettings)
        AddSetting(row);
    for (const PresetRow& row : kPresets)
    {
        auto* preset = new amMethodPreset(*this, row.name);
        for (size_t i = 0; i < preset->values.size() && i < kSettingCount; ++i)
            preset->values[i]->Set(1, row.values[i]);
        AddPreset(preset);
    }
}

uint32_t FilterKRibbon::GetId() const
{
    return methodid::kKRibbon;
}

wxString FilterKRibbon::GetName() const
{
    return "K-Ribbon";
}

wxString FilterKRibbon::GetKey() const
{
    return "kribbon";
}

Filter* FilterKRibbon::NewInstance() const
{
    return new FilterKRibbon;
}

KRibbonEngineSettings FilterKRibbon::GetEngineSettings() const
{
    return MapKRibbonSettings(GetValueByKey("de"), GetValueByKey("st"), GetValueByKey("se"),
                              GetSwitchByKey("aa"));
}

float FilterKRibbon::GetProgress()
{
    if (!m_running)
        return 0;
    const float x = m_antiAliasing ? kAntiAliasShare : 0.0f;
    const uint64_t total = std::max<uint64_t>(m_progress.pixelsTotal, 1);
    return x + (1 - x) * float(double(m_progress.pixelsDone) / double(total));
}

float FilterKRibbon::GetLinesDone()
{
    return m_running ? float(m_progress.linesDone) : 0.0f;
}

bool FilterKRibbon::Run(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest,
                        const IntRect& destRect, amResizeJob* job, bool usePreviewCache, uint32_t cacheKey)
{
    if (!source || !dest || destRect.width < 1 || destRect.height < 1)
        return false;
    const PixelFormat format = source->GetPixelFormat();
    const PixelFormat destFormat = dest->GetPixelFormat();
    // Lines go out in the source's layout: the destination must take that.
    if (!IsIntegerLayout(format) || format.GetSamplesPerPixel() > 4 ||
        destFormat.GetBytesPerPixel() != format.GetBytesPerPixel() ||
        destFormat.GetBitsPerSample() != format.GetBitsPerSample())
        return false;
    // A preview shown before: its lines come from the cache, nothing is computed.
    PreviewCache* cache = usePreviewCache ? GetPreviewCache() : nullptr;
    int restored = cache ? cache->Restore(dest, IntPoint(destRect.x, destRect.y), cacheKey) : 0;
    if (restored >= destRect.height)
        return true;
    KRibbonEngineInit();

    const uint64_t pixels = uint64_t(destRect.width) * uint64_t(destRect.height);
    const int64_t threadsForSize = 1 + int64_t(pixels / kPixelsPerThread);
    WorkerGroup workers(int(std::min<int64_t>(m_threads > 0 ? m_threads : GetCPUCount(), threadsForSize)));

    // The engine's workers compute the next rows while the lines written go
    // through the unsharp mask: it has threads of its own.
    UnsharpMaskPostProcess unsharp(dest);
    const bool sharpen = GetSwitchByKey("nousm");
    WorkerGroup unsharpWorkers(sharpen ? workers.GetThreadCount() : 1);
    if (sharpen)
    {
        // the full strength of the settings, unlike the kernel methods
        unsharp.SetIntensity(GetValueByKey("in"));
        unsharp.SetRadius(GetValueByKey("ra"));
        unsharp.SetWorkers(&unsharpWorkers);
    }
    unsharp.Setup(destRect, destFormat);

    MyParams params(source, sourceRect, dest, destRect, &unsharp, job, m_progress);
    const KRibbonEngineSettings settings = GetEngineSettings();
    params.detail = settings.detail;
    params.laplaceWeight = settings.laplaceWeight;
    params.gradientWeight = settings.gradientWeight;
    params.sensitivity = settings.sensitivity;
    params.antiAlias = settings.antiAlias;

    // The unsharp mask needs the lines above the first it sharpens: a run that
    // sharpens does not continue from a partial entry.
    if (unsharp.IsActive())
        restored = 0;
    params.startRow = restored;

    m_progress.pixelsDone = 0;
    m_progress.pixelsTotal = 1;
    m_progress.linesDone = 0;
    m_antiAliasing = settings.antiAlias;
    m_running = true;
    const bool ran = KRibbonEngineRun(params, kKRibbonModeKRibbon, &workers);
    if (cache && ran && restored < params.startRow &&
        (params.startRow == destRect.height || !unsharp.IsActive()))
        cache->Store(dest, IntRect(destRect.x, destRect.y, destRect.width, params.startRow), cacheKey);
    unsharp.Release();
    m_running = false;
    return ran && params.startRow == destRect.height;
}
