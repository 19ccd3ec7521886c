// The kernel methods' settings, presets and run over the accessors.
#include "resamplers/FilterGeneralInterpolation.h"

#include "AccessorRows.h"

#include "common/MethodPresets.h"
#include "resamplers/KernelResampleEngine.h"
#include "resamplers/UnsharpMaskPostProcess.h"
#include "resamplers/WorkerGroup.h"

#include "gfxlib/ImageAccessor.h"
#include "tessary/IxaThread.h"
#include "tessary/SimdSwitch.h"
#include "wxts/Translate.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// One table serves all nine methods: their settings are the same.
const FilterSettingInfo kSettings[] = {
    {1, "Unsharp masking", kSettingSwitch, -1, 1, 0, L"nousm", L"disable-unsharpmasking"},
    {1, "Intensity", kSettingNumber, 0, 5, 0, L"in", L"intensity"},
    {1, "Radius", kSettingNumber, 0, 10, 0, L"ra", L"radius"},
};

struct PresetRow
{
    const wchar_t* name;
    float values[3][2]; // (enabled, value) of nousm, in, ra
};

const PresetRow kPresets[] = {
    {L"With Unsharp masking", {{1, 1}, {1, 1}, {1, 2.5f}}},
    {L"Without Unsharp masking", {{0, 1}, {0, 1}, {0, 2.5f}}},
};

// The post-process works at three quarters of the settings' strength.
constexpr double kUnsharpScale = 0.75;

// Pixels of work per thread, at least: a run reads its source pixels and
// writes its destination pixels, and either may be the larger part.
constexpr uint64_t kPixelsPerThread = 1 << 17;

} // namespace

FilterGeneralInterpolation::FilterGeneralInterpolation(ResampleKernelKind kind) : m_kernel(GetResampleKernel(kind)) {}

FilterGeneralInterpolation::~FilterGeneralInterpolation() = default;

void FilterGeneralInterpolation::DefineSettings()
{
    for (const FilterSettingInfo& row : kSettings)
        AddSetting(row);
    for (const PresetRow& row : kPresets)
    {
        auto* preset = new amMethodPreset(*this, row.name);
        for (size_t i = 0; i < preset->values.size() && i < 3; ++i)
            preset->values[i]->Set(int(row.values[i][0]), row.values[i][1]);
        AddPreset(preset);
    }
}

uint32_t FilterGeneralInterpolation::GetId() const
{
    return m_kernel.id;
}

wxString FilterGeneralInterpolation::GetName() const
{
    return m_kernel.translatedName ? Translate(m_kernel.name) : wxString(m_kernel.name);
}

wxString FilterGeneralInterpolation::GetKey() const
{
    return m_kernel.key;
}

double FilterGeneralInterpolation::Kernel(double x) const
{
    return m_kernel.function(x);
}

int FilterGeneralInterpolation::GetTapCount() const
{
    return m_kernel.taps;
}

float FilterGeneralInterpolation::GetProgress()
{
    IXA_LOCK_GUARD(m_lock);
    return m_total ? float(double(m_done) / double(m_total)) : 0.0f;
}

void FilterGeneralInterpolation::SetProgress(uint64_t done, uint64_t total)
{
    IXA_LOCK_GUARD(m_lock);
    m_done = done;
    m_total = total;
}

bool FilterGeneralInterpolation::Run(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest,
                                     const IntRect& destRect, amResizeJob* job, bool, uint32_t)
{
    if (!source || !dest || destRect.width < 1 || destRect.height < 1)
        return false;
    const PixelFormat format = source->GetPixelFormat();
    const int samples = format.GetSamplesPerPixel();
    const int bits = format.GetBitsPerSample();
    if (format.IsFloat() || samples < 1 || format.GetBytesPerPixel() != samples * bits / 8)
        return false;
    // Lines go out in the source's layout: the destination must take that.
    const PixelFormat destFormat = dest->GetPixelFormat();
    if (destFormat.GetBytesPerPixel() != format.GetBytesPerPixel() || destFormat.GetBitsPerSample() != bits)
        return false;
    KernelResampleEngine engine;
    const AxisExtent columnExtent{source->GetWidth(), source->GetEdgeModeX()};
    const AxisExtent rowExtent{source->GetHeight(), source->GetEdgeModeY()};
    if (!engine.Setup(m_kernel, sourceRect.x, sourceRect.y, sourceRect.width, sourceRect.height, destRect.width,
                      destRect.height, samples, bits, SimdEnabled(), columnExtent, rowExtent))
        return false;
    // Sources deliver straight alpha.
    engine.SetAlphaSample(format.GetAlphaSample());

    const uint64_t total = uint64_t(destRect.width) * uint64_t(destRect.height);
    // Small runs (previews of a few rows) are not worth waking every
    // processor; a large reduction is large work however small its output.
    const uint64_t sourcePixels = uint64_t(engine.Horizontal().windowSize) * uint64_t(engine.Vertical().windowSize);
    const int64_t threadsForSize = 1 + int64_t((total + sourcePixels) / kPixelsPerThread);
    WorkerGroup workers(int(std::min<int64_t>(m_threads > 0 ? m_threads : GetCPUCount(), threadsForSize)));

    std::unique_ptr<UnsharpMaskPostProcess> unsharp;
    if (GetSwitchByKey("nousm"))
    {
        unsharp = std::make_unique<UnsharpMaskPostProcess>(dest);
        unsharp->SetIntensity(kUnsharpScale * GetValueByKey("in"));
        unsharp->SetRadius(kUnsharpScale * GetValueByKey("ra"));
        unsharp->SetWorkers(&workers);
        unsharp->Setup(destRect, dest->GetPixelFormat());
    }

    SetProgress(0, total);
    const ResampleAxis& columns = engine.Horizontal();
    source->BeginRead(
        IntRect(columns.windowStart, engine.Vertical().windowStart, columns.windowSize, engine.Vertical().windowSize),
        this);
    AccessorRows sourceRows(source, engine, this);
    KernelResampleEngine::RunRows runRows;
    runRows.supply = [&](int32_t first, int32_t count) { return sourceRows.Get(first, count); };
    // Without sharpening, the workers compute the rows straight into a
    // destination in memory; the rest is written row by row in order.
    if (!unsharp)
        runRows.inPlaceRow = [&](int row) {
            return dest->GetInPlaceRow(destRect.x, destRect.y + row, destRect.width, destFormat);
        };
    // The sharpening takes a band's rows at once, so that its workers store
    // them side by side.
    std::vector<const void*> bandRows;
    int bandStart = 0;
    runRows.take = [&](int row, const uint8_t* samples) {
        if (!unsharp)
            dest->WriteLine(destRect.x, destRect.y + row, destRect.width, samples, this);
        else if (bandRows.empty())
            bandStart = row;
        if (unsharp)
            bandRows.push_back(samples);
    };
    runRows.aborted = [&] { return job && job->IsAborted(); };
    runRows.bandDone = [&](int rowEnd) {
        if (unsharp && !bandRows.empty())
            unsharp->ProcessLines(destRect.y + bandStart, int(bandRows.size()), destRect.width, bandRows.data());
        bandRows.clear();
        SetProgress(uint64_t(rowEnd) * uint64_t(destRect.width), total);
    };
    const int rows = engine.Run(0, runRows, &workers);
    source->EndRead(this);
    if (unsharp)
        unsharp->Release();
    return rows == destRect.height;
}
