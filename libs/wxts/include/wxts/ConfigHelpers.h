// Where the settings files lie, how they are opened, and typed reads and
// writes of them by scope: the maker's shared settings, an alternate
// configuration the application may name, and the product's own settings.
// Main thread only.
#pragma once

#include <wx/string.h>

#include <memory>

class wxFileConfig;

// The maker's name: the vendor of every configuration and the folder that
// holds the settings files.
inline constexpr wchar_t kMakerName[] = L"Halvorn";

// Scopes of the typed accesses.
inline constexpr int kSharedSettingsScope = 0;    // "Shared Preferences"
inline constexpr int kAlternateSettingsScope = 1; // named by hvApp::GetAltSettingsName
inline constexpr int kProductSettingsScope = 2;   // the product's configuration

// The folder of the maker's settings files: "Halvorn" in the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config). Missing folders
// are created, private to the user (0700).
wxString GetPreferencesFolder();

// The settings file of a configuration name: the name followed by
// " Preferences" in GetPreferencesFolder(). Empty for a name that is empty or
// would leave the folder ("..", or one holding '/').
wxString GetPreferencesFilePath(const wxString& name);

// A configuration object over the file of the name, read from disk now, at
// path "/". Deleting it (or Flush) writes its changes, merged line by line
// into whatever the file holds by then, under a lock that every writer of the
// settings takes; lines it did not change keep their bytes. Null when the name
// has no file or the file exists but cannot be read. Creation logs nothing.
std::unique_ptr<wxFileConfig> CreateConfig(const wxString& name);

// The product configuration name the application framework gives for the
// running product; the toolkit's application name when it gives none.
wxString GetProductConfigName();

// A configuration object for the running product's settings file at "/"
// (see CreateConfig); null when no product name is known.
std::unique_ptr<wxFileConfig> OpenProductConfig();

// Records the product configuration name and sub-path of the product scope
// (the settings store's constructor does this). An empty name means the name
// of the running product, as GetProductConfigName().
void SetProductSettingsNames(const wxString& productName, const wxString& subPath);

// The cached configuration object of a scope in the normal or the quiet
// table, created on first need, its path set for the scope ("/", or
// "/<sub-path>" for the product scope). A product-scope object with a
// sub-path is the toolkit's current configuration until the access ends.
// Null for an unknown scope or a scope without a name.
wxFileConfig* GetSettingsConfig(int scope, bool quiet);

// Ends an access opened by GetSettingsConfig: writes and deletes the object
// and puts back the toolkit's current configuration it replaced.
void EndSettingsAccess(int scope, bool quiet);

// The shared scope's object for several reads, writes or deletions; typed
// accesses to the shared scope go through it until ReleaseSharedConfig,
// which writes and deletes it.
wxFileConfig* GetSharedConfig();
void ReleaseSharedConfig();

// Typed accesses. Each opens the scope's file, reads or writes one value and
// closes it again, so every write is on disk when the call returns. Reads
// return true when the key holds a readable value and otherwise leave out
// unchanged (except that a non-empty default is stored in out). Writes return
// false when the scope has no file or the file could not be written; the
// value is then not stored anywhere, not even in a held shared object. A
// quiet write logs nothing.
bool ReadSettingInt(int scope, const wxString& key, int& out);
bool ReadSettingString(int scope, const wxString& key, wxString& out,
                       const wxString& defaultValue = wxString());
bool ReadSettingBool(int scope, const wxString& key, bool& out);
bool WriteSettingInt(int scope, const wxString& key, long value, bool quiet);
bool WriteSettingString(int scope, const wxString& key, const wxString& value, bool quiet);
bool WriteSettingBool(int scope, const wxString& key, bool value, bool quiet);
// Deletes an entry, and its group when that becomes empty; logs nothing.
// True when the entry existed and the file no longer holds it.
bool DeleteSettingEntry(int scope, const wxString& key);

// The same for the shared scope.
bool ReadSharedSettingInt(const wxString& key, int& out);
bool ReadSharedSettingString(const wxString& key, wxString& out, const wxString& defaultValue = wxString());
bool WriteSharedSettingInt(const wxString& key, long value, bool quiet);
bool WriteSharedSettingString(const wxString& key, const wxString& value, bool quiet);

// The same for the product scope (writes not quiet).
bool ReadAppSettingInt(const wxString& key, int& out);
bool ReadAppSettingString(const wxString& key, wxString& out, const wxString& defaultValue = wxString());
bool WriteAppSettingInt(const wxString& key, long value);
bool WriteAppSettingString(const wxString& key, const wxString& value);
bool DeleteAppSettingEntry(const wxString& key);

// The interface language code ("/Language"): the shared value when present,
// else the product's value, else the default.
wxString ReadLanguageSetting(const wxString& defaultValue);
// Stores the code in the shared settings.
void WriteLanguageSetting(const wxString& value, bool quiet);
