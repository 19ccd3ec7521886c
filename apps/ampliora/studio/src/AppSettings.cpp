// The application's settings store and its accessors.
#include "studio/AppSettings.h"

#include "wxts/SettingKeyList.h"
#include "wxts/hvApp.h"

#include <iterator>

namespace
{

// The position of a key is its AppSettingIndex value, so both lists must keep the same order; a
// key inserted in the middle would shift the ones after it.
constexpr const wchar_t* kAppSettingKeys[] = {
    L"AutoPreview", L"OutputFormat", L"SizeUnit", L"DensityUnit", L"ShowResizeMethodSettings",
};

// Asked anew on each access; null while there is no application object, which the accessors turn
// into false or the default.
const SettingKeyList* Store()
{
    const hvApp* app = GetFrameworkApp();
    return app ? app->GetSettingsStore() : nullptr;
}

} // namespace

std::unique_ptr<SettingKeyList> CreateAppSettingsStore()
{
    return std::make_unique<SettingKeyList>(kAppSettingKeys, std::size(kAppSettingKeys), wxString(),
                                            wxString());
}

bool ReadStoreString(uint64_t index, wxString& out, const wxString& defaultValue)
{
    // Set before the store is looked up, so out is defined even without one.
    out = defaultValue;
    const SettingKeyList* store = Store();
    return store && store->ReadString(index, out);
}

bool WriteStoreString(uint64_t index, const wxString& value)
{
    const SettingKeyList* store = Store();
    return store && store->WriteString(index, value);
}

bool ReadStoreBool(uint64_t index, bool defaultValue)
{
    bool value = defaultValue;
    // The result of the read is dropped: callers can't tell a stored flag from the default.
    if (const SettingKeyList* store = Store())
        store->ReadBool(index, value);
    return value;
}

bool WriteStoreBool(uint64_t index, bool value)
{
    const SettingKeyList* store = Store();
    return store && store->WriteBool(index, value);
}
