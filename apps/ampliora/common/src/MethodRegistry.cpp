// The process's one method registry and its per-method tables.
#include "common/MethodRegistry.h"

#include "RegistryTables.h"
#include "common/Filter.h"
#include "common/MethodId.h"

// Holds the process's single set of tables and hands out registered prototypes or new clones of
// them. A method's index is its position in methods, and its presets, descriptors and default name
// sit at the same position in their own tables. Registration fills those tables, loads stored
// presets and applies the default before the method itself is added.
RegistryTables& Registry()
{
    static RegistryTables tables;
    return tables;
}

DynList<amMethodPreset>* PresetListOf(int64_t index)
{
    auto& presets = Registry().presets;
    return index >= 0 && uint64_t(index) < presets.Count() ? presets[uint64_t(index)] : nullptr;
}

void RegisterResizeMethod(Filter* method, wxConfigBase* config)
{
    auto& tables = Registry();
    // Registering the same object twice would give the list two owners of it, so the repeat is
    // ignored.
    if (!method || tables.methods.Contains(method))
        return;
    if (!tables.previewCache)
        tables.previewCache = std::make_unique<PreviewCache>();
    // The count before the method is added is the index it will get.
    InitMethodPresets(*method, int64_t(tables.methods.Count()));
    if (config)
        LoadMethodPresets(*method, config);
    ApplyDefaultPreset(*method);
    tables.methods.Add(method);
}

int64_t GetResizeMethodCount()
{
    return int64_t(Registry().methods.Count());
}

Filter* GetResizeMethod(int64_t index)
{
    return index >= 0 ? Registry().methods[uint64_t(index)] : nullptr;
}

Filter* CreateResizeMethod(int64_t index)
{
    if (index == -1)
        index = GetDefaultResizeMethodIndex();
    const Filter* prototype = GetResizeMethod(index);
    if (!prototype)
        return nullptr;
    // The caller owns the clone. Its values come from the default preset, not from the prototype.
    Filter* method = prototype->Clone();
    ApplyDefaultPreset(*method);
    return method;
}

int64_t GetDefaultResizeMethodIndex()
{
    static constexpr uint32_t kPreference[] = {methodid::kPreferred, methodid::kExternal,
                                               methodid::kKRibbonMax, methodid::kKRibbonXL,
                                               methodid::kKRibbon};
    const auto& methods = Registry().methods;
    // The order of ids decides first; among methods with the same id, the one registered last
    // wins. An unavailable method is skipped, and 0 is returned when nothing matches.
    for (uint32_t id : kPreference)
        for (uint64_t i = methods.Count(); i-- > 0;)
            if (methods[i]->GetId() == id && methods[i]->IsAvailable())
                return int64_t(i);
    return 0;
}

void DeleteResizeMethod(Filter*& method)
{
    // Meant for clones from CreateResizeMethod; the prototypes belong to the registry.
    delete method;
    method = nullptr;
}

void ClearResizeMethods()
{
    auto& tables = Registry();
    // From the last method, so the lower indexes stay valid while entries go.
    for (uint64_t i = tables.presets.Count(); i-- > 0;)
    {
        tables.presets[i]->DeleteAll();
        tables.presets.DeleteAt(i);
    }
    tables.descriptors.clear();
    tables.defaultPresetNames.clear();
    tables.methods.DeleteAll();
    tables.previewCache.reset();
}

PreviewCache* GetPreviewCache()
{
    return Registry().previewCache.get();
}

const std::vector<const FilterSettingInfo*>& GetSettingDescriptors(int64_t index)
{
    static const std::vector<const FilterSettingInfo*> kNone;
    const auto& descriptors = Registry().descriptors;
    // The reference can dangle once another registration makes the outer vector grow, so it is for
    // short use.
    return index >= 0 && uint64_t(index) < descriptors.size() ? descriptors[size_t(index)] : kNone;
}
