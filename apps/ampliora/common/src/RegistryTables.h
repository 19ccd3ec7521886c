// The registry's per-method tables, shared by the registry and the preset
// functions of this library.
#pragma once

#include "common/MethodPresets.h"
#include "common/PreviewCache.h"

#include "tessary/PtrList.h"

#include <memory>
#include <vector>

class Filter;

struct RegistryTables
{
    DynList<Filter> methods; // owns the prototypes
    std::vector<std::vector<const FilterSettingInfo*>> descriptors;
    DynList<DynList<amMethodPreset>> presets; // owns the lists; each list owns its presets
    std::vector<wxString> defaultPresetNames;
    std::unique_ptr<PreviewCache> previewCache; // from the first registration to ClearResizeMethods
};

RegistryTables& Registry();

// The preset list of a registry index; null out of range.
DynList<amMethodPreset>* PresetListOf(int64_t index);
