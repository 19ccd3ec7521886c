// The resize-method base: defaults of the virtual operations, key lookups and
// the method command line.
#include "common/Filter.h"

#include "RegistryTables.h"
#include "common/MethodPresets.h"

// Supplies the fallback behaviour of resize methods and connects a method to its tables in
// Registry(). Cloning carries registryIndex over, which lets a copy still reach the descriptors
// and presets of its method. AddSetting and AddPreset write to the tables at that index, so the
// index and its table slots must exist first, as InitMethodPresets arranges before it calls
// DefineSettings.
Filter::~Filter() = default;

float Filter::GetLinesDone()
{
    return GetProgress();
}

Filter* Filter::Clone() const
{
    Filter* clone = NewInstance();
    clone->registryIndex = registryIndex;
    return clone;
}

bool Filter::IsAvailable() const
{
    return true;
}

uint32_t Filter::GetSettingsGroupId() const
{
    return GetId();
}

wxString Filter::GetRequirementMessage() const
{
    return wxString();
}

void Filter::CopySettingsTo(amMethodSettings& target) const
{
    // Appends deep copies, so the target is expected to hold no values yet.
    for (const auto& value : values)
        target.values.push_back(std::make_unique<amMethodSettingValue>(*value));
    target.registryIndex = registryIndex;
}

bool Filter::Resize(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest, const IntRect& destRect,
                    amResizeJob* job)
{
    const bool usePreviewCache = job && job->UsesPreviewCache();
    // The flag travels beside the key, so 0 need not be reserved to mean "no cache".
    const uint32_t key = usePreviewCache ? job->GetPreviewCacheKey(sourceRect, destRect) : 0;
    return Run(source, sourceRect, dest, destRect, job, usePreviewCache, key);
}

Filter* Filter::CloneWithSettings() const
{
    Filter* clone = Clone();
    CopySettingsTo(*clone);
    return clone;
}

namespace {

// Ignores case and skips values without a descriptor or key; the first match wins and -1 means
// none.
int64_t FindByKey(const SettingValues& values, const wxString& key)
{
    for (size_t i = 0; i < values.size(); ++i)
    {
        const FilterSettingInfo* info = values[i]->GetInfo();
        if (info && info->key && key.IsSameAs(info->key, false))
            return int64_t(i);
    }
    return -1;
}

} // namespace

bool Filter::GetSwitchByKey(const wxString& key) const
{
    const int64_t i = FindByKey(values, key);
    return i >= 0 && IsSwitchOn(uint64_t(i));
}

float Filter::GetValueByKey(const wxString& key) const
{
    const int64_t i = FindByKey(values, key);
    return i >= 0 ? GetValue(uint64_t(i)) : 0.0f;
}

wxString Filter::GetCommandLineText() const
{
    return wxString::Format("-m %s -s \"%s\"", GetKey(), ToSettingsText(false));
}

void Filter::AddSetting(const FilterSettingInfo& row)
{
    auto& tables = Registry();
    // Only the row's address is stored, so the row must outlive the tables.
    if (registryIndex >= 0 && registryIndex < int64_t(tables.descriptors.size()))
        tables.descriptors[registryIndex].push_back(&row);
}

void Filter::AddPreset(amMethodPreset* preset)
{
    if (DynList<amMethodPreset>* list = PresetListOf(registryIndex))
        list->Add(preset);
    else
        delete preset;
}

void Filter::AddPreset(const wchar_t* name, const float (*states)[2], size_t count)
{
    auto* preset = new amMethodPreset(*this, name);
    // Each pair is {enabled, value}. Surplus pairs are ignored, and settings without a pair keep
    // the constructor's enabled 1 and value 0.
    for (size_t i = 0; i < preset->values.size() && i < count; ++i)
        preset->values[i]->Set(int(states[i][0]), states[i][1]);
    AddPreset(preset);
}
