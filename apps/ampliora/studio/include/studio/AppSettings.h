// The application's settings store: five product settings addressed by
// index, and the accessors the main window uses on it. Main thread only.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <memory>

class SettingKeyList;

// Indices into the store's key table.
enum AppSettingIndex : uint64_t
{
    kAutoPreviewSetting = 0,    // "AutoPreview", bool; missing means on
    kOutputFormatSetting = 1,   // "OutputFormat", extension of the last Save As format
    kSizeUnitSetting = 2,       // "SizeUnit", unit name
    kDensityUnitSetting = 3,    // "DensityUnit", unit name
    kShowMethodSettingsKey = 4, // "ShowResizeMethodSettings", unused
};

// A new store over the five keys in the product's own configuration without
// a sub-path.
std::unique_ptr<SettingKeyList> CreateAppSettingsStore();

// On the running application's store. ReadStoreString: false when the key is
// missing (out then holds the default) or there is no store.
bool ReadStoreString(uint64_t index, wxString& out, const wxString& defaultValue);
bool WriteStoreString(uint64_t index, const wxString& value);
// The stored flag, else the default.
bool ReadStoreBool(uint64_t index, bool defaultValue);
bool WriteStoreBool(uint64_t index, bool value);
