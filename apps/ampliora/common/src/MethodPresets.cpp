// Built-in and custom presets, "Custom-made", default presets and their
// configuration entries.
#include "common/MethodPresets.h"

#include "RegistryTables.h"
#include "common/ConfigNames.h"
#include "common/Filter.h"
#include "common/MethodRegistry.h"

#include "wxts/ConfigHelpers.h"
#include "wxts/Translate.h"

#include <wx/confbase.h>
#include <wx/fileconf.h>
#include <wx/log.h>

namespace {

// Keeps the presets and the default preset name of each method, and moves custom presets and
// default names to and from the configuration. InitMethodPresets must run first, because it
// creates the table slots that the other functions look up by registry index. LoadMethodPresets
// then adds the stored presets, and GetDefaultPreset picks among the shown ones. The lists own
// their presets, so pointers returned from here last only until the preset is deleted.
const wchar_t kCustomMade[] = L"Custom-made";

wxString MethodsGroup(const Filter& method)
{
    // wxConfig separates path parts with a slash, so the key goes through EscapeConfigName before
    // it joins the path.
    return "/Resize Methods/" + EscapeConfigName(method.GetKey());
}

wxString CustomPresetsGroup(const Filter& method)
{
    return "/Custom presets/" + EscapeConfigName(method.GetKey());
}

// Restores a configuration's path at scope exit.
class ConfigPathGuard
{
public:
    explicit ConfigPathGuard(wxConfigBase& config) : m_config(config), m_path(config.GetPath()) {}
    ~ConfigPathGuard() { m_config.SetPath(m_path); }

private:
    wxConfigBase& m_config;
    wxString m_path;
};

// The pointer leads into a vector that grows with each registration, so it must not be kept across
// one.
wxString* DefaultNameOf(const Filter& method)
{
    auto& names = Registry().defaultPresetNames;
    return method.registryIndex >= 0 && size_t(method.registryIndex) < names.size()
               ? &names[size_t(method.registryIndex)]
               : nullptr;
}

} // namespace

amMethodPreset::amMethodPreset(const Filter& method, const wxString& presetName) : name(presetName)
{
    registryIndex = method.registryIndex;
    // One value per descriptor row, in the same order; the text reader relies on this pairing by
    // position.
    for (const FilterSettingInfo* row : GetSettingDescriptors(registryIndex))
        values.push_back(std::make_unique<amMethodSettingValue>(row, 1, 0.0f));
}

amMethodPreset::~amMethodPreset() = default;

wxString amMethodPreset::GetDisplayName() const
{
    // Only flagged names are translated; AddCustomPreset clears the flag, so a name the user typed
    // is shown as it is.
    return (flags & kPresetTranslated) ? Translate(name) : name;
}

void InitMethodPresets(Filter& method, int64_t index)
{
    auto& tables = Registry();
    method.registryIndex = index;
    // These three calls append without looking at index, so index must equal the current length of
    // each table. They come before DefineSettings because AddSetting and AddPreset drop what they
    // are given when the slot is missing.
    tables.defaultPresetNames.emplace_back();
    tables.descriptors.emplace_back();
    tables.presets.Add(new DynList<amMethodPreset>);
    method.DefineSettings();

    auto* customMade = new amMethodPreset(method, kCustomMade);
    customMade->flags = kPresetShown | kPresetTranslated | kPresetCustom;
    // Collected before the new preset joins the list, so the values come from a preset that
    // DefineSettings added. With none shown, or a different number of values, the constructor's
    // values stay.
    const std::vector<amMethodPreset*> shown = GetShownPresets(method);
    if (!shown.empty() && shown.front()->values.size() == customMade->values.size())
        customMade->CopyValuesFrom(shown.front()->values);
    tables.presets.Last()->Add(customMade);
}

void LoadMethodPresets(Filter& method, wxConfigBase* config)
{
    wxString* defaultName = DefaultNameOf(method);
    if (!config || !defaultName)
        return;
    ConfigPathGuard guard(*config);
    *defaultName = config->Read(MethodsGroup(method) + "/DefaultPreset", wxString());

    config->SetPath(CustomPresetsGroup(method));
    wxString group;
    long cookie = 0;
    // The names are gathered first, so the enumeration is over before other reads go through the
    // same configuration object.
    std::vector<wxString> groups;
    for (bool more = config->GetFirstGroup(group, cookie); more; more = config->GetNextGroup(group, cookie))
        groups.push_back(group);
    // Taken once before the loop, so a preset loaded here cannot become the template for the next
    // one.
    const std::vector<amMethodPreset*> shown = GetShownPresets(method);
    for (const wxString& g : groups)
    {
        wxString text;
        // A group without a Settings entry is passed over and adds no preset.
        if (!config->Read(g + "/Settings", &text))
            continue;
        auto* preset = new amMethodPreset(method, UnescapeConfigName(g));
        // A text that fails to read, or lacks some settings, leaves the
        // method's first preset values rather than zeros that may be out of range.
        if (!shown.empty() && shown.front()->values.size() == preset->values.size())
            preset->CopyValuesFrom(shown.front()->values);
        preset->ParseSettingsText(text);
        AddCustomPreset(method, preset);
    }
}

void ApplyDefaultPreset(Filter& method)
{
    // Without a shown preset the method keeps the values it has.
    if (const amMethodPreset* preset = GetDefaultPreset(method))
        method.CopyValuesFrom(preset->values);
}

// Compares flags with value only in the bits set in mask. With value 0 and mask 4, flags 3 match
// and flags 5 do not; a mask of 0 accepts every preset. The result keeps list order.
std::vector<amMethodPreset*> GetPresets(const Filter& method, int value, int mask)
{
    std::vector<amMethodPreset*> found;
    if (const DynList<amMethodPreset>* list = PresetListOf(method.registryIndex))
        for (amMethodPreset* preset : *list)
            if (((preset->flags ^ value) & mask) == 0)
                found.push_back(preset);
    return found;
}

std::vector<amMethodPreset*> GetBuiltInPresets(const Filter& method)
{
    return GetPresets(method, 0, kPresetCustom);
}

std::vector<amMethodPreset*> GetAllPresets(const Filter& method)
{
    return GetPresets(method, 0, 0);
}

std::vector<amMethodPreset*> GetShownPresets(const Filter& method)
{
    // The same bit in value and mask asks for presets that have it set.
    return GetPresets(method, kPresetShown, kPresetShown);
}

namespace {

amMethodPreset* FindIn(const std::vector<amMethodPreset*>& presets, const wxString& name, bool byDisplayName)
{
    // Case is ignored, and of several presets with the same name the first in list order is
    // returned.
    for (amMethodPreset* preset : presets)
        if ((byDisplayName ? preset->GetDisplayName() : preset->name).IsSameAs(name, false))
            return preset;
    return nullptr;
}

} // namespace

amMethodPreset* FindPreset(const Filter& method, const wxString& name, bool byDisplayName)
{
    return FindIn(GetAllPresets(method), name, byDisplayName);
}

amMethodPreset* FindShownPreset(const Filter& method, const wxString& name, bool byDisplayName)
{
    return FindIn(GetShownPresets(method), name, byDisplayName);
}

amMethodPreset* GetDefaultPreset(const Filter& method)
{
    const std::vector<amMethodPreset*> shown = GetShownPresets(method);
    if (shown.empty())
        return nullptr;
    const wxString* name = DefaultNameOf(method);
    // The stored name may be empty or belong to a preset that is gone or hidden; the first shown
    // preset then takes its place.
    if (name && !name->empty())
        if (amMethodPreset* preset = FindIn(shown, *name, false))
            return preset;
    return shown.front();
}

wxString GetDefaultPresetName(const Filter& method)
{
    const wxString* name = DefaultNameOf(method);
    return name ? *name : wxString();
}

void SetDefaultPresetName(const Filter& method, const wxString& name)
{
    // Changes the name in memory only; SaveDefaultPresets writes it to the configuration.
    if (wxString* stored = DefaultNameOf(method))
        *stored = name;
}

// Takes ownership of the preset, even when the method has no list and the preset is deleted at
// once.
void AddCustomPreset(const Filter& method, amMethodPreset* preset)
{
    DynList<amMethodPreset>* list = PresetListOf(method.registryIndex);
    if (!list)
    {
        delete preset;
        return;
    }
    preset->flags = (preset->flags | kPresetCustom) & ~kPresetTranslated;
    // Inserting before the last entry keeps the preset added by InitMethodPresets at the end: in a
    // list of 5, the new one goes to index 4.
    list->Insert(list->IsEmpty() ? 0 : list->Count() - 1, preset);
}

bool InsertPreset(const Filter& method, amMethodPreset* preset, int64_t index)
{
    DynList<amMethodPreset>* list = PresetListOf(method.registryIndex);
    // An index of -1 appends. A missing list, another negative index or a refused Insert leads to
    // the delete below, so the caller must not use the pointer after a false result.
    if (list && (index == -1 ? (list->Add(preset), true) : index >= 0 && list->Insert(uint64_t(index), preset)))
        return true;
    delete preset;
    return false;
}

bool IsValidPresetName(const wxString& name, wxString* why)
{
    // A name made only of blanks counts as empty.
    if (!name.Strip(wxString::both).empty())
        return true;
    if (why)
        *why = Translate("Specify a preset name:");
    return false;
}

bool SaveCustomPreset(const Filter& method, const amMethodPreset& preset)
{
    wxString why;
    if (!IsValidPresetName(preset.name, &why))
    {
        wxLogError("%s", why);
        return false;
    }
    std::unique_ptr<wxFileConfig> config = OpenProductConfig();
    if (!config)
        return false;
    // Writes to the configuration only and leaves the preset list alone. The flush is part of the
    // result, so true means that the entry also left the memory buffer.
    return config->Write(CustomPresetsGroup(method) + "/" + EscapeConfigName(preset.name) + "/Settings",
                         preset.ToSettingsText(false)) &&
           config->Flush();
}

bool DeleteCustomPresetConfig(const Filter& method, int64_t index)
{
    // The index counts all presets, built-in ones included. GetAllPresets keeps list order, so
    // DeleteCustomPreset can use the same index on the list itself.
    const std::vector<amMethodPreset*> all = GetAllPresets(method);
    if (index < 0 || uint64_t(index) >= all.size() || !(all[size_t(index)]->flags & kPresetCustom))
        return false;
    std::unique_ptr<wxFileConfig> config = OpenProductConfig();
    if (!config)
        return false;
    config->SetPath(CustomPresetsGroup(method));
    return config->DeleteGroup(EscapeConfigName(all[size_t(index)]->name)) && config->Flush();
}

bool DeleteCustomPreset(const Filter& method, int64_t index)
{
    // The stored entry goes first; if that fails, the preset stays in the list and the two do not
    // drift apart.
    if (!DeleteCustomPresetConfig(method, index))
        return false;
    PresetListOf(method.registryIndex)->DeleteAt(uint64_t(index));
    return true;
}

void SaveDefaultPresets()
{
    std::unique_ptr<wxFileConfig> config = OpenProductConfig();
    if (!config)
        return;
    for (Filter* method : Registry().methods)
    {
        const wxString entry = MethodsGroup(*method) + "/DefaultPreset";
        const wxString name = GetDefaultPresetName(*method);
        // An empty name removes the entry instead of writing a blank, and the method falls back to
        // its first shown preset at the next start.
        if (!name.empty())
            config->Write(entry, name);
        else if (config->HasEntry(entry))
            config->DeleteEntry(entry, true);
    }
    config->Flush();
}
