// The K-Ribbon Max method: settings, presets, the chain's parameters and the
// placement of a run.
#include "graphmethods/FilterKRibbonMax.h"

#include "RegionImageAccessor.h"

#include "common/MethodId.h"
#include "common/MethodPresets.h"
#include "gfxlib/FilterLines.h"
#include "gfxlib/FilterParams.h"
#include "gfxlib/GfxFilterRegistry.h"
#include "interpolation/KRibbonMaxPlan.h"

#include <cmath>

namespace
{

// Turns the stored values of the settings into one run of a registered graph filter.
// DefineSettings registers the rows of kSettings, then builds the presets from kPresets by pairing
// values with those rows by position. At run time RunGraph takes the parameters from
// GetChainSettings and the geometry from PlaceRun and hands both to the filter. The chain works in
// the coordinates of the whole resized image, so its output goes through a RegionImageAccessor
// that moves it back onto the destination. A new row here needs its value pair at the same
// position in DefineSettings and, to reach the chain, a read by its key in GetChainSettings.
const FilterSettingInfo kSettings[] = {
    {1, "Unsharp masking", kSettingSwitch, -1, 1, 0, L"nousm", L"disable-unsharpmasking"},
    {1, "Intensity", kSettingNumber, 0, 5, 0, L"in", L"intensity"},
    {1, "Radius", kSettingNumber, 0, 10, 0, L"ra", L"radius"},
    {1, "Reveal fine details", kSettingSwitch, -1, 1, 0, L"norfd", L"disable-revealfinedetails"},
    {1, "Strength", kSettingNumber, 0, 100, 0, L"rf", L"revealfinedetails"},
    {1, "Fine-tuning", kSettingLabel, -1, 1, 0, L"", L""},
    {1, "Sharpness", kSettingNumber, 0, 100, 0, L"sh", L"sharpness"},
    {1, "Film Grain", kSettingNumber, 0, 100, 0, L"fg", L"filmgrain"},
    {1, "Artifact Reduction", kSettingNumber, 0, 100, 0, L"ar", L"artifactreduction"},
    {1, "Crispness", kSettingNumber, 0, 100, 0, L"cr", L"crispness"},
    {1, "Vividness", kSettingNumber, 0, 100, 0, L"vi", L"vividness"},
    {1, "Brighten Shadows", kSettingNumber, 0, 100, 0, L"bs", L"brightenshadows"},
    {1, "Fix Overexposure", kSettingNumber, 0, 100, 0, L"fo", L"fixoverexposure"},
};
// Sizes the value table in DefineSettings: an extra entry there fails to compile, but a missing
// one leaves the last settings disabled at 0.
constexpr size_t kSettingCount = sizeof(kSettings) / sizeof(kSettings[0]);

// One preset in compact form; DefineSettings spreads its two switches over the settings that
// depend on them.
struct PresetRow
{
    const wchar_t* name;
    bool unsharp; // "nousm" on, with its intensity and radius; off keeps 1 and 2.5 disabled
    float intensity, radius;
    bool reveal; // "norfd" on; off leaves its Strength disabled
    // kPresets fills these by position, so two swapped numbers still compile and quietly change a
    // preset.
    float strength, sharpness, filmGrain, artifacts, crispness, vividness, shadows, overexposure;
};

// The first row counts beyond its own name: as the first shown preset it supplies the values of
// "Custom-made" and stands in when the default preset's name is empty or matches none.
const PresetRow kPresets[] = {
    {L"Generic", false, 1, 2.5f, true, 30, 85, 20, 6, 40, 0, 0, 0},
    {L"Photo - Regular", false, 1, 2.5f, true, 30, 75, 20, 18, 80, 0, 0, 0},
    {L"Photo - Soft", false, 1, 2.5f, true, 25, 45, 20, 18, 70, 0, 0, 0},
    {L"Photo - Detailed", false, 1, 2.5f, true, 40, 95, 22, 0, 40, 0, 0, 0},
    {L"Photo - Extra Detailed", true, 0.15f, 10, true, 40, 95, 28, 0, 40, 0, 0, 0},
    {L"Photo - Vivid", false, 1, 2.5f, true, 30, 85, 20, 6, 40, 25, 0, 0},
    {L"Photo - Extra Vivid", false, 1, 2.5f, true, 50, 85, 20, 6, 40, 50, 0, 0},
    {L"Reduce JPEG Artifacts - Light", false, 1, 2.5f, true, 40, 60, 20, 25, 40, 0, 0, 0},
    {L"Reduce JPEG Artifacts - Heavy", false, 1, 2.5f, true, 50, 70, 20, 50, 60, 0, 0, 0},
    {L"Reduce JPEG Artifacts - Extreme", false, 1, 2.5f, true, 60, 60, 25, 80, 60, 0, 0, 0},
    {L"Graphics - Soft", false, 1, 2.5f, false, 30, 75, 10, 0, 0, 0, 0, 0},
    {L"Graphics - Detailed", false, 1, 2.5f, true, 10, 100, 15, 0, 0, 0, 0, 0},
    {L"Graphics - Extra Detailed", true, 1.4f, 1.4f, true, 20, 100, 20, 0, 0, 0, 0, 0},
    {L"Brighten Shadows", false, 1, 2.5f, true, 30, 85, 20, 6, 40, 0, 50, 0},
    {L"Fix Overexposure", false, 1, 2.5f, true, 30, 85, 20, 6, 40, 0, 0, 50},
    {L"Downsize", false, 1, 2.5f, true, 30, 100, 10, 0, 0, 0, 0, 0},
    {L"Downsize - Soft", false, 1, 2.5f, false, 30, 100, 0, 0, 0, 0, 0, 0},
    {L"Downsize - Detailed", false, 1, 2.5f, true, 60, 100, 10, 0, 0, 0, 0, 0},
    {L"Downsize - Extra Detailed", false, 1, 2.5f, true, 90, 100, 10, 0, 0, 0, 0, 0},
};

// The chain's unsharp masking works at three quarters of the settings' strength.
constexpr double kUnsharpScale = 0.75;

} // namespace

FilterKRibbonMax::FilterKRibbonMax() = default;

FilterKRibbonMax::~FilterKRibbonMax() = default;

void FilterKRibbonMax::DefineSettings()
{
    // The rows go in first because a preset is created with one value per descriptor of the
    // method.
    for (const FilterSettingInfo& row : kSettings)
        AddSetting(row);
    for (const PresetRow& row : kPresets)
    {
        // A switch keeps the value 1 and is turned on or off by its enabled state, which its
        // dependent settings share. "Photo - Regular" gives {0, 1}, {0, 1}, {0, 2.5} for the
        // unsharp mask and {1, 1}, {1, 30} for the fine details.
        const float usm = row.unsharp ? 1.0f : 0.0f, reveal = row.reveal ? 1.0f : 0.0f;
        // (enabled, value) per setting; the label on
        const float values[kSettingCount][2] = {
            {usm, 1},
            {usm, row.intensity},
            {usm, row.radius},
            {reveal, 1},
            {reveal, row.strength},
            {1, 1},
            {1, row.sharpness},
            {1, row.filmGrain},
            {1, row.artifacts},
            {1, row.crispness},
            {1, row.vividness},
            {1, row.shadows},
            {1, row.overexposure},
        };
        AddPreset(row.name, values, kSettingCount);
    }
}

uint32_t FilterKRibbonMax::GetId() const
{
    return methodid::kKRibbonMax;
}

Filter* FilterKRibbonMax::NewInstance() const
{
    return new FilterKRibbonMax;
}

wxString FilterKRibbonMax::GetName() const
{
    return "K-Ribbon Max";
}

// Part of the configuration paths of default and custom presets and of the method command line, so
// after a change of key nothing stored under the old one is found.
wxString FilterKRibbonMax::GetKey() const
{
    return "kribbonmax";
}

FilterKRibbonMax::ChainSettings FilterKRibbonMax::GetChainSettings() const
{
    ChainSettings c;
    // The key reads as a negative, but the switch being on means that the mask is applied. When it
    // is off, both fields keep the values ChainSettings starts with. "Photo - Extra Detailed",
    // with intensity 0.15 and radius 10, gives 0.1125 and 7.5.
    if (GetSwitchByKey("nousm"))
    {
        c.intensity = kUnsharpScale * GetValueByKey("in");
        c.radius = kUnsharpScale * GetValueByKey("ra");
    }
    // With the switch off the chain gets 0 whatever Strength is stored. The cast drops fractions,
    // so 30.9 becomes 30.
    c.enhanceDetail = GetSwitchByKey("norfd") ? int(GetValueByKey("rf")) : 0;
    c.filmGrain = GetValueByKey("fg");
    c.reduceArtifacts = GetValueByKey("ar");
    c.sharpness = GetValueByKey("sh");
    c.crispness = GetValueByKey("cr");
    // The chain's name for the Vividness setting.
    c.vibrance = GetValueByKey("vi");
    c.brightenShadows = GetValueByKey("bs");
    c.fixOverexposure = GetValueByKey("fo");
    return c;
}

// Finds where the source rectangle lies in the whole image at the run's scale. With s.x 1000,
// s.width 500, d.x 10 and d.width 1000 the scale is 2: the chain's rectangle starts at column 2000
// and the offset is 1990, so view column 2000 lands on destination column 10.
FilterKRibbonMax::Placement FilterKRibbonMax::PlaceRun(const FloatRect& s, const IntRect& d, int sourceWidth,
                                                       int sourceHeight)
{
    Placement p;
    // An empty source rectangle would divide by zero here, so it is placed at 0.
    const double ox = s.width > 0 ? double(d.width) * s.x / s.width : 0;
    const double oy = s.height > 0 ? double(d.height) * s.y / s.height : 0;
    p.chainRect = IntRect(int(ox), int(oy), d.width, d.height);
    // Taken from the truncated position, not from ox and oy, so that the chain's rectangle falls
    // exactly on the destination rectangle.
    p.regionOffset = IntPoint(p.chainRect.x - d.x, p.chainRect.y - d.y);
    // one pixel of slack beyond the chain's whole output
    p.regionWidth = KRibbonMaxTargetSize(sourceWidth, d.width, s.width) + 1;
    p.regionHeight = KRibbonMaxTargetSize(sourceHeight, d.height, s.height) + 1;
    return p;
}

bool FilterKRibbonMax::RunGraph(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest,
                                const IntRect& destRect, int cachedLines, int totalLines)
{
    const Placement place = PlaceRun(sourceRect, destRect, source->GetWidth(), source->GetHeight());
    // A local, like everything the lambda below captures by reference, so neither may be used
    // after this method returns.
    RegionImageAccessor region(dest, place.regionOffset.x, place.regionOffset.y, place.regionWidth,
                               place.regionHeight);
    const ChainSettings c = GetChainSettings();
    amResizeJob* job = GetJob();
    // A run without a job counts as no preview, so job can be dereferenced wherever preview is
    // true.
    const bool preview = job && job->HasMemoryTarget();
    return RunRegisteredFilter(kGfxKRibbonMax, source, sourceRect, &region, place.chainRect, cachedLines,
                               totalLines,
                               [&](FilterParams& p)
                               {
                                   SetParamDouble(p, "Intensity", c.intensity);
                                   SetParamDouble(p, "Radius", c.radius);
                                   SetParamInt(p, "Enhance detail", c.enhanceDetail);
                                   SetParamDouble(p, "Film Grain", c.filmGrain);
                                   SetParamDouble(p, "Reduce Artifacts", c.reduceArtifacts);
                                   SetParamDouble(p, "Sharpness", c.sharpness);
                                   SetParamDouble(p, "Crispness", c.crispness);
                                   SetParamDouble(p, "Vibrance", c.vibrance);
                                   SetParamDouble(p, "Brighten Shadows", c.brightenShadows);
                                   SetParamDouble(p, "Fix Overexposure", c.fixOverexposure);
                                   // the OpenCL service whenever it has networks
                                   SetParamInt(p, "Type", 1);
                                   if (preview)
                                   {
                                       SetParamInt(p, "Preview Caching", 1);
                                       // The source hash identifies the document image, so the tag
                                       // differs when the cached data belongs to an image with
                                       // another hash.
                                       const std::string tag = std::to_string(job->GetSourceHash());
                                       SetParamText(p, "CacheTag", tag.c_str());
                                   }
                               });
}
