// The AI method: settings, presets, availability and the chain's parameters.
#include "graphmethods/FilterExternal.h"

#include "common/MethodId.h"
#include "common/MethodPresets.h"
#include "gfxlib/FilterLines.h"
#include "gfxlib/FilterParams.h"
#include "gfxlib/GfxFilterRegistry.h"
#include "gfxlibinterface/amFilterManager.h"
#include "interpolation/ExternalCombinedScaler.h"
#include "korvel/ExternalTileGenerator.h"
#include "renv/ModelArchive.h"
#include "wxts/Translate.h"

#include <cmath>

namespace
{

// Turns a table of settings into the parameters of one registered filter. DefineSettings hands the
// settings and preset tables to the base class, GetChainSettings reads the current values back by
// their short keys, and RunGraph checks the chosen model before it passes them on in the callback
// of RunRegisteredFilter. The order of the rows matters: a preset gives its values by position,
// while the reads go by key.
const FilterSettingInfo kSettings[] = {
    {1, "Reveal fine details", kSettingSwitch, -1, 1, 0, L"norfd", L"disable-revealfinedetails"},
    {1, "Strength", kSettingNumber, 0, 100, 0, L"rf", L"revealfinedetails"},
    {1, "Fine-tuning", kSettingLabel, -1, 1, 0, L"", L""},
    {1, "Sharpness", kSettingNumber, 0, 100, 0, L"sh", L"sharpness"},
    {1, "Film Grain", kSettingNumber, 0, 100, 0, L"fg", L"filmgrain"},
    {1, "Crispness", kSettingNumber, 0, 100, 0, L"cr", L"crispness"},
    {1, "Vividness", kSettingNumber, 0, 100, 0, L"vi", L"vividness"},
    {1, "Brighten Shadows", kSettingNumber, 0, 100, 0, L"bs", L"brightenshadows"},
    {1, "Fix Overexposure", kSettingNumber, 0, 100, 0, L"fo", L"fixoverexposure"},
    {1,
     "|AI model|General photos & noisy/compressed photos|Photos with very clear details|Photos with clear "
     "details",
     kSettingNumber, 0, 4.9f, 0, L"mo", L"mode"},
};
// Sizes the value array of each preset too. Removing a setting row makes that array's initializer
// too long to compile, but an added row compiles with {0, 0} at the end, so DefineSettings must be
// extended by hand.
constexpr size_t kSettingCount = sizeof(kSettings) / sizeof(kSettings[0]);

struct PresetRow
{
    const wchar_t* name;
    // Just the values in which presets differ; DefineSettings fills in the others. The model is a
    // choice index, 0 to 2 in these rows, kept as a float like the rest.
    float strength, sharpness, filmGrain, crispness, model;
};

const PresetRow kPresets[] = {
    {L"General Photos", 0, 100, 18, 0, 0},
    {L"General Photos - Soft", 0, 75, 18, 0, 0},
    {L"General Photos - Sharp", 20, 100, 20, 17, 0},
    {L"Detailed Photos", 0, 100, 18, 0, 1},
    {L"Detailed Photos - Soft", 0, 100, 18, 0, 2},
    {L"Detailed Photos - Extra Soft", 0, 75, 18, 0, 2},
    {L"Detailed Photos - Sharp", 0, 100, 18, 20, 1},
    {L"Detailed Photos - Extra Sharp", 20, 100, 18, 20, 1},
    {L"Noisy/compressed Photos", 0, 100, 20, 0, 0},
    {L"Noisy/compressed Photos - Soft", 0, 75, 20, 0, 0},
    {L"Noisy/compressed Photos - Extra Soft", 0, 50, 20, 0, 0},
    {L"Noisy/compressed Photos - Sharp", 30, 100, 25, 0, 0},
    {L"Human Faces (not nearby)", 0, 100, 15, 0, 0},
    {L"Human Faces (not nearby) - Soft", 0, 50, 15, 0, 0},
    {L"Human Faces (not nearby) - Extra Soft", 0, 0, 15, 0, 0},
    {L"Human Faces (nearby and noisy)", 0, 100, 25, 0, 0},
    {L"Human Faces (nearby)", 0, 100, 15, 0, 1},
    {L"Human Faces (nearby) - Soft", 0, 100, 15, 0, 2},
    {L"Human Faces (nearby) - Sharp", 0, 100, 15, 20, 1},
    {L"Human Faces (nearby) - Extra Sharp", 20, 100, 15, 20, 1},
    {L"Downsize", 30, 100, 10, 0, 0},
    {L"Downsize - Soft", 0, 100, 0, 0, 0},
    {L"Downsize - Sharp", 60, 100, 10, 0, 0},
    {L"Downsize - Extra Sharp", 90, 100, 10, 0, 0},
};

} // namespace

FilterExternal::FilterExternal() = default;

FilterExternal::~FilterExternal() = default;

void FilterExternal::DefineSettings()
{
    for (const FilterSettingInfo& row : kSettings)
        AddSetting(row);
    for (const PresetRow& row : kPresets)
    {
        // every value enabled: fine details revealed, the label on, no
        // vividness, shadows or overexposure
        const float values[kSettingCount][2] = {{1, 1},
                                                {1, row.strength},
                                                {1, 1},
                                                {1, row.sharpness},
                                                {1, row.filmGrain},
                                                {1, row.crispness},
                                                {1, 0},
                                                {1, 0},
                                                {1, 0},
                                                {1, row.model}};
        // The values must stand in the order of kSettings, with the enabled flag first in each
        // pair. "Detailed Photos - Sharp", for example, puts {1, 20} in the sixth row for
        // Crispness and {1, 1} in the tenth for the model.
        AddPreset(row.name, values, kSettingCount);
    }
}

uint32_t FilterExternal::GetId() const
{
    return methodid::kExternal;
}

Filter* FilterExternal::NewInstance() const
{
    return new FilterExternal;
}

wxString FilterExternal::GetName() const
{
    return "K-Ribbon Max AI";
}

wxString FilterExternal::GetKey() const
{
    return "kribbonmaxai";
}

bool FilterExternal::IsAvailable() const
{
    // The tile size is tested first, so without a usable GPU the archive is not looked at. Only
    // model 0 is checked here; RunGraph checks the model actually chosen, which may be missing
    // even when this returns true.
    return GetCachedEsrganGpuTileSize() > 0 && CheckRealEsrganModel(0);
}

uint32_t FilterExternal::GetSettingsGroupId() const
{
    return methodid::kKRibbonMax;
}

wxString FilterExternal::GetRequirementMessage() const
{
    return Translate("K-Ribbon Max AI requires a GPU with Vulkan support");
}

FilterExternal::ChainSettings FilterExternal::GetChainSettings() const
{
    ChainSettings c;
    // The setting is a number with a fractional range up to 4.9, so floor makes an index of it:
    // 1.9 gives 1 and 4.9 gives 4.
    c.model = int(std::floor(GetValueByKey("mo")));
    // 0 comes from the switch being off or from a Strength below 1; the cast drops the fraction,
    // so 30.7 becomes 30.
    c.enhanceDetail = GetSwitchByKey("norfd") ? int(GetValueByKey("rf")) : 0;
    c.filmGrain = GetValueByKey("fg");
    c.sharpness = GetValueByKey("sh");
    c.crispness = GetValueByKey("cr");
    // The setting shown as Vividness is the chain's Vibrance parameter.
    c.vibrance = GetValueByKey("vi");
    c.brightenShadows = GetValueByKey("bs");
    c.fixOverexposure = GetValueByKey("fo");
    return c;
}

bool FilterExternal::RunGraph(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest,
                              const IntRect& destRect, int cachedLines, int totalLines)
{
    // Read once, so that the model checked below is the same one the filter receives.
    const ChainSettings c = GetChainSettings();
    std::string missing;
    if (!CheckRealEsrganModel(c.model, &missing))
    {
        // Run takes the manager's error only when this text is empty, so the reason set here is
        // the one reported.
        SetRunError(wxString::FromUTF8("K-Ribbon Max AI cannot run: " + missing));
        return false;
    }
    // the parts report their own progress: the chain's tiles do not arrive line by line
    GetManager()->SetProgressFromCollector(false);
    // Comes after the model check, so a run that fails there leaves the shared generator in place.
    // A run without a job counts as a preview and keeps it too.
    if (amResizeJob* job = GetJob(); job && job->IsSaveJob())
        DeleteExternalTileGenerator();
    // Capturing by reference works because RunRegisteredFilter calls the function before it
    // returns, while c is still alive.
    return RunRegisteredFilter(kGfxExternalCombinedScaler, source, sourceRect, dest, destRect, cachedLines,
                               totalLines,
                               [&](FilterParams& p)
                               {
                                   SetParamInt(p, "model", c.model);
                                   SetParamInt(p, "Enhance detail", c.enhanceDetail);
                                   SetParamDouble(p, "Film Grain", c.filmGrain);
                                   SetParamDouble(p, "Sharpness", c.sharpness);
                                   SetParamDouble(p, "Crispness", c.crispness);
                                   SetParamDouble(p, "Vibrance", c.vibrance);
                                   SetParamDouble(p, "Brighten Shadows", c.brightenShadows);
                                   SetParamDouble(p, "Fix Overexposure", c.fixOverexposure);
                               });
}
