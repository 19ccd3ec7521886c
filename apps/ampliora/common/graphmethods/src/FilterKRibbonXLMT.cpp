// The K-Ribbon XL method: settings, presets and the run of its graph.
#include "graphmethods/FilterKRibbonXLMT.h"

#include "common/MethodId.h"
#include "common/MethodPresets.h"
#include "filters/DitherNoise.h"
#include "gfxlib/FilterParams.h"
#include "gfxlib/GfxFilterRegistry.h"
#include "interpolation/QvxViewImageAccessor.h"
#include "resamplers/UnsharpMaskPostProcess.h"
#include "resamplers/WorkerGroup.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

// Runs the graph between two QvxViewImageAccessor views and finishes its lines in one of two ways.
// GetEngineSettings converts the stored values to the engine's scales and picks the way: with the
// unsharp mask on, output lines pass through UnsharpSink to UnsharpMaskPostProcess, which also
// gets the dither amount; with it off, the output view does the dithering if the amount is above
// 0. RunGraph connects the chosen path before it starts the filter and releases the mask
// afterwards. DefineSettings pairs these rows with preset values by position, so both lists must
// keep the same order.
const FilterSettingInfo kSettings[] = {
    {1, "Unsharp masking", kSettingSwitch, -1, 1, 0, L"nousm", L"disable-unsharpmasking"},
    {1, "Intensity", kSettingNumber, 0, 5, 0, L"in", L"intensity"},
    {1, "Radius", kSettingNumber, 0, 10, 0, L"ra", L"radius"},
    {1, "Reveal fine details", kSettingSwitch, -1, 1, 0, L"norfd", L"disable-revealfinedetails"},
    {1, "Strength", kSettingNumber, 0, 100, 0, L"rf", L"revealfinedetails"},
    {1, "Fine-tuning", kSettingLabel, -1, 1, 0, L"", L""},
    {1, "Sharpness", kSettingNumber, 0, 100, 0, L"sh", L"sharpness"},
    {1, "Artificial Detail", kSettingNumber, 0, 100, 0, L"de", L"detail"},
    {1, "Edge Boost", kSettingNumber, 0, 100, 0, L"eb", L"edgeboost"},
    {1, "Detail Boost", kSettingNumber, 0, 100, 0, L"db", L"detailboost"},
};
// Also the count given to AddPreset, so every row needs a value pair, the label included.
constexpr size_t kSettingCount = sizeof(kSettings) / sizeof(kSettings[0]);

struct PresetRow
{
    const wchar_t* name;
    bool reveal; // "norfd" on; off leaves its Strength disabled
    // The strength is stored even when reveal is false: "Text" keeps 30, but GetEngineSettings
    // then sends 0.
    float strength, sharpness, detail, edgeBoost, detailBoost;
};

// The order matters: the first row is the fallback default preset and the source of the
// "Custom-made" values.
const PresetRow kPresets[] = {
    {L"Generic", true, 40, 90, 25, 20, 20},
    {L"Photo - Soft", true, 25, 70, 25, 20, 20},
    {L"Photo - Detailed", true, 65, 100, 35, 25, 25},
    {L"Graphics", true, 25, 100, 20, 50, 15},
    {L"Reduce noise/artifacts", true, 55, 0, 25, 0, 60},
    {L"Text", false, 30, 100, 0, 75, 100},
    {L"Downsize", true, 45, 0, 15, 0, 0},
    {L"Downsize - Soft", false, 30, 0, 15, 0, 0},
    {L"Downsize - Detailed", true, 75, 0, 15, 0, 0},
};

// The program-wide factor of artificial detail.
constexpr double kDetailFactor = 1.0;
// The unsharp mask works at three quarters of the settings' strength.
constexpr double kUnsharpScale = 0.75;

// The unsharp mask as the destination view's post-process.
class UnsharpSink : public QvxLineSink
{
public:
    explicit UnsharpSink(UnsharpMaskPostProcess& unsharp) : m_unsharp(unsharp) {}
    void ProcessLine(int row, int width, const void* line) override
    {
        m_unsharp.ProcessLine(row, width, line);
    }

private:
    // Not owned; the mask must outlive the sink, so RunGraph declares the mask first.
    UnsharpMaskPostProcess& m_unsharp;
};

} // namespace

FilterKRibbonXLMT::FilterKRibbonXLMT() = default;

FilterKRibbonXLMT::~FilterKRibbonXLMT() = default;

void FilterKRibbonXLMT::DefineSettings()
{
    for (const FilterSettingInfo& row : kSettings)
        AddSetting(row);
    // The presets hold intensity 1 and radius 2.5 for the disabled mask; once it is switched on
    // with these, the engine gets 0.75 and 1.875.
    for (const PresetRow& row : kPresets)
    {
        // (enabled, value) per setting: the unsharp mask off with its values
        // kept, the label on
        const float values[kSettingCount][2] = {
            {0, 1},
            {0, 1},
            {0, 2.5f},
            {row.reveal ? 1.0f : 0.0f, 1},
            {row.reveal ? 1.0f : 0.0f, row.strength},
            {1, 1},
            {1, row.sharpness},
            {1, row.detail},
            {1, row.edgeBoost},
            {1, row.detailBoost},
        };
        AddPreset(row.name, values, kSettingCount);
    }
}

uint32_t FilterKRibbonXLMT::GetId() const
{
    return methodid::kKRibbonXL;
}

Filter* FilterKRibbonXLMT::NewInstance() const
{
    return new FilterKRibbonXLMT;
}

wxString FilterKRibbonXLMT::GetName() const
{
    return "K-Ribbon XL";
}

wxString FilterKRibbonXLMT::GetKey() const
{
    return "kribbonxl";
}

// Depends on the same switch that makes RunGraph send its lines through the unsharp mask, so the
// two must keep testing the same key.
bool FilterKRibbonXLMT::KeepsUnfinishedRuns() const
{
    return !GetSwitchByKey("nousm");
}

FilterKRibbonXLMT::EngineSettings FilterKRibbonXLMT::GetEngineSettings() const
{
    EngineSettings e;
    const bool reveal = GetSwitchByKey("norfd");
    // The square root gives low settings more weight: 25 yields 0.75 and 100 yields 1.5. The lower
    // bound keeps a negative value from becoming NaN.
    e.sharpness = std::sqrt(std::max(0.0, double(GetValueByKey("sh")))) * 0.15;
    // Both boosts go from percent to a fraction, so 20 becomes 0.2.
    e.edgeBoost = GetValueByKey("eb") * 0.01;
    e.detailBoost = GetValueByKey("db") * 0.01;
    e.enhanceDetail = reveal ? int(GetValueByKey("rf")) : 0;
    // Artificial Detail 25 gives 0.25, which becomes the view amplitude 16384 below, where 1.0 is
    // 65536. The clamp there limits the amplitude but leaves ditherAmount as it is.
    e.ditherAmount = GetValueByKey("de") * 0.01 * kDetailFactor;
    e.unsharp = GetSwitchByKey("nousm");
    // Only one stage dithers: with the mask on, viewDitherAmplitude is not set here and RunGraph
    // passes ditherAmount to the mask instead.
    if (e.unsharp)
    {
        e.unsharpIntensity = kUnsharpScale * GetValueByKey("in");
        e.unsharpRadius = kUnsharpScale * GetValueByKey("ra");
    }
    else if (e.ditherAmount > 0)
        e.viewDitherAmplitude = int(std::ldexp(std::clamp(e.ditherAmount, 0.0, 1.0), 16));
    return e;
}

bool FilterKRibbonXLMT::RunGraph(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest,
                                 const IntRect& destRect, int cachedLines, int totalLines)
{
    const EngineSettings e = GetEngineSettings();
    QvxViewImageAccessor input(source), output(dest);
    std::unique_ptr<UnsharpMaskPostProcess> unsharp;
    std::unique_ptr<UnsharpSink> sink;
    // The lines reach the unsharp mask in order, on whichever worker passes
    // them on: it sharpens them in batches on threads of its own.
    WorkerGroup unsharpWorkers(e.unsharp ? GetRunThreads() : 1);
    if (e.unsharp)
    {
        // The mask is given dest itself, not the output view, whose lines it receives through the
        // sink.
        unsharp = std::make_unique<UnsharpMaskPostProcess>(dest);
        unsharp->SetIntensity(e.unsharpIntensity);
        unsharp->SetRadius(e.unsharpRadius);
        unsharp->SetDitherAmount(e.ditherAmount);
        unsharp->SetWorkers(&unsharpWorkers);
        unsharp->Setup(destRect, dest->GetPixelFormat());
        sink = std::make_unique<UnsharpSink>(*unsharp);
        // The view gets a raw pointer, so the sink has to last until the filter has finished.
        output.SetPostProcess(sink.get());
    }
    else if (e.viewDitherAmplitude > 0)
    {
        GetDitherTable();
        output.SetDither(true, e.viewDitherAmplitude);
    }
    const bool ok = RunRegisteredFilter(kGfxQvxView2WithUsmDetail, &input, sourceRect, &output, destRect,
                                        cachedLines, totalLines,
                                        [&](FilterParams& p)
                                        {
                                            // Fixed for this method; no setting changes it.
                                            p.SetInt(p.FindParam("skinFilter"), 1);
                                            p.SetDouble(p.FindParam("sharpness"), e.sharpness);
                                            p.SetDouble(p.FindParam("edgeBoost"), e.edgeBoost);
                                            p.SetDouble(p.FindParam("detailBoost"), e.detailBoost);
                                            p.SetInt(p.FindParam("Enhance Detail"), e.enhanceDetail);
                                        });
    // Done after a failed run too, and while unsharpWorkers still exists: the group is declared
    // after the mask that points to it and is therefore destroyed first.
    if (unsharp)
        unsharp->Release();
    return ok;
}
