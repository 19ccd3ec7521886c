// Settings files by scope: one cached object per scope and table for the
// duration of an access, so that every access reads the file afresh and every
// write reaches the disk at once.
#include "wxts/ConfigHelpers.h"

#include "MergingFileConfig.h"
#include "wxts/ProductCatalogue.h"
#include "wxts/hvApp.h"

#include <wx/app.h>
#include <wx/log.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Each typed read or write builds a SettingsAccess, which borrows the object of an open
// GetSettingsConfig bracket or has OpenScopeConfig open the scope's file, and whose destructor
// drops what it opened. Writes pass through WriteSetting, which hands the change to WriteThrough.
// All of them share the tables in State(), which has no lock, so calls must not overlap between
// threads. SetProductSettingsNames belongs before the first product-scope access; until then the
// toolkit's application name and no sub-path are used.
constexpr int kScopeCount = 3;

struct SettingsState
{
    // Empty until SetProductSettingsNames finds a name; ScopeConfigName then falls back to the
    // toolkit's application name.
    wxString productName;
    wxString subPath;
    // [quiet][scope]: the object of the access under way, or of an open
    // GetSettingsConfig bracket.
    std::unique_ptr<MergingFileConfig> tables[2][kScopeCount];
    // The toolkit's current configuration that a product-scope access with a
    // sub-path replaced, and the object that replaced it.
    wxConfigBase* savedConfig = nullptr;
    // Neither pointer owns its object. This one points at an object held by a table slot, so it
    // must be cleared before that slot is reset.
    wxConfigBase* installedConfig = nullptr;
};

SettingsState& State()
{
    // Built on first use, so a call made during the static initialisation of another source file
    // still finds a constructed state.
    static SettingsState state;
    return state;
}

bool IsValidScope(int scope)
{
    return scope >= 0 && scope < kScopeCount;
}

wxString ToolkitAppName()
{
    wxAppConsole* app = wxAppConsole::GetInstance();
    return app ? app->GetAppName() : wxString();
}

// An empty name makes GetPreferencesFilePath return an empty path, so that scope opens no file and
// its reads and writes return false.
wxString ScopeConfigName(int scope)
{
    switch (scope)
    {
    case kSharedSettingsScope:
        return "Shared";
    case kAlternateSettingsScope:
        if (const hvApp* app = GetFrameworkApp())
            return app->GetAltSettingsName();
        return wxString();
    case kProductSettingsScope:
        return State().productName.empty() ? ToolkitAppName() : State().productName;
    }
    return wxString();
}

// A sub-path of "Viewer" gives "/Viewer" for the product scope; the other scopes stay at the root.
wxString ScopePath(int scope)
{
    wxString path(wxCONFIG_PATH_SEPARATOR);
    if (scope == kProductSettingsScope)
        path += State().subPath;
    return path;
}

std::unique_ptr<MergingFileConfig> CreateMergingConfig(const wxString& name)
{
    // Toolkit log messages are suppressed until the function returns, so a caller learns of a
    // failure only from the null result.
    wxLogNull quiet;
    const wxString path = GetPreferencesFilePath(name);
    if (path.empty())
        return nullptr;
    std::unique_ptr<MergingFileConfig> config = MergingFileConfig::Open(path);
    if (config)
    {
        config->SetAppName(name);
        config->SetVendorName(kMakerName);
        config->SetStyle(wxCONFIG_USE_LOCAL_FILE);
    }
    return config;
}

// Creates a folder and its missing parents; the levels made here are 0700.
bool MakePrivateFolder(const wxString& folder)
{
    const std::string path(folder.utf8_str().data());
    struct stat st;
    // An existing folder ends the recursion with its mode untouched. With only /home/u present,
    // /home/u/.config/X recurses twice, then makes .config and X on the way back.
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // For "/x" the slash is at 0 and the parent would be an empty path, which mkdir rejects, so
    // there is no recursion in that case.
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 &&
        !MakePrivateFolder(wxString::FromUTF8(path.substr(0, slash))))
        return false;
    // EEXIST is accepted because another process can create the folder between the stat above and
    // this call.
    if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    // The process umask may have taken bits away; the folder is the user's alone.
    return ::chmod(path.c_str(), S_IRWXU) == 0 || errno == EPERM;
}

// Tries XDG_CONFIG_HOME, then HOME, then the account's home folder from the password database; the
// last two get "/.config" appended. Empty when none is an absolute path.
wxString UserConfigFolder()
{
    // Relative values are invalid for the XDG variables and are ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return wxString::FromUTF8(xdg);
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
    {
        // The record belongs to the C library and can be overwritten by a later call, so its
        // folder is copied into a wxString before returning.
        const passwd* user = ::getpwuid(::getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || home[0] != '/')
        return wxString();
    return wxString::FromUTF8(home) + "/.config";
}

// The scope's object in the normal or quiet table, created on first need, at
// the scope's path.
MergingFileConfig* OpenScopeConfig(int scope, bool quiet)
{
    if (!IsValidScope(scope))
        return nullptr;
    SettingsState& state = State();
    std::unique_ptr<MergingFileConfig>& slot = state.tables[quiet][scope];
    if (!slot)
    {
        slot = CreateMergingConfig(ScopeConfigName(scope));
        // The slot stays empty after a failure, so the next call tries to open the file again.
        if (!slot)
            return nullptr;
        // Just one product object at a time becomes the toolkit's current configuration. If the
        // normal and quiet objects are both open, the second leaves savedConfig alone; otherwise
        // the configuration to restore would be lost.
        if (scope == kProductSettingsScope && !state.subPath.empty() && !state.installedConfig)
        {
            state.savedConfig = wxConfigBase::Set(slot.get());
            state.installedConfig = slot.get();
        }
    }
    // Done on every call, so a repeated GetSettingsConfig also moves an object that is already
    // open back to the scope's path.
    slot->SetPath(ScopePath(scope));
    return slot.get();
}

// One typed access: the bracket object of the scope when one is open (so its
// holder keeps seeing every change), else a fresh object for this access.
class SettingsAccess
{
public:
    // On an invalid scope or a failed open m_config stays null, so users of the class must test
    // Config() first.
    SettingsAccess(int scope, bool quiet) : m_scope(scope), m_quiet(quiet)
    {
        if (!IsValidScope(scope))
            return;
        // Held as a member, the suppressor is destroyed after the destructor's body and so also
        // covers the closing of the object.
        if (quiet)
            m_noLog.emplace();
        SettingsState& state = State();
        MergingFileConfig* open = state.tables[quiet][scope].get();
        // A quiet access joins a normal bracket, so that its holder sees the change. The reverse
        // does not hold: a normal access ignores a quiet bracket and opens its own object.
        if (!open && quiet)
            open = state.tables[0][scope].get();
        if (open)
        {
            m_config = open;
            m_bracket = true;
            // The holder may have moved to another group; its path is put back when this access
            // ends.
            m_previousPath = open->GetPath();
            open->SetPath(ScopePath(scope));
        }
        else
        {
            m_config = OpenScopeConfig(scope, quiet);
        }
    }

    // A borrowed object stays alive and only gets its path back, an empty one being restored as
    // the root. An object opened here is destroyed, which makes the next access read the file
    // again.
    ~SettingsAccess()
    {
        if (!m_config)
            return;
        if (m_bracket)
            m_config->SetPath(m_previousPath.empty() ? wxString(wxCONFIG_PATH_SEPARATOR) : m_previousPath);
        else
            EndSettingsAccess(m_scope, m_quiet);
    }

    // A copy would end the same access twice.
    SettingsAccess(const SettingsAccess&) = delete;
    SettingsAccess& operator=(const SettingsAccess&) = delete;

    MergingFileConfig* Config() const { return m_config; }

private:
    int m_scope;
    bool m_quiet;
    std::optional<wxLogNull> m_noLog;
    MergingFileConfig* m_config = nullptr;
    bool m_bracket = false;
    wxString m_previousPath;
};

// One change of key, on disk when the call returns; false (and the change
// taken back) when the file could not be written.
bool WriteSetting(int scope, const wxString& key, bool quiet, const std::function<void(wxFileConfig&)>& write)
{
    // Must stay in scope until WriteThrough has returned, since its destructor may destroy the
    // object config points to.
    SettingsAccess access(scope, quiet);
    MergingFileConfig* config = access.Config();
    return config && config->WriteThrough(key, write);
}

} // namespace

wxString GetPreferencesFolder()
{
    const wxString base = UserConfigFolder();
    if (base.empty())
        return wxString();
    const wxString folder = base + "/" + kMakerName;
    // The path is returned whether or not the folder could be made, so an empty result means only
    // that no base folder was found.
    MakePrivateFolder(folder);
    return folder;
}

wxString GetPreferencesFilePath(const wxString& name)
{
    // The name becomes part of a file name: "Shared" gives "Shared Preferences" in the folder,
    // while a name with a slash could lead out of it.
    if (name.empty() || name == "." || name == ".." || name.Contains("/"))
        return wxString();
    const wxString folder = GetPreferencesFolder();
    return folder.empty() ? wxString() : folder + "/" + name + " Preferences";
}

// The object belongs to the caller and enters no table, so typed accesses neither use nor close
// it.
std::unique_ptr<wxFileConfig> CreateConfig(const wxString& name)
{
    return CreateMergingConfig(name);
}

// Asks the catalogue on each call and does not consult the name given to SetProductSettingsNames.
wxString GetProductConfigName()
{
    const wxString name = LookupNameString(FindProductRelease(kRunningProductCode));
    return name.empty() ? ToolkitAppName() : name;
}

std::unique_ptr<wxFileConfig> OpenProductConfig()
{
    return CreateMergingConfig(GetProductConfigName());
}

// An object already in a table keeps its file, but takes the new sub-path at its next access.
void SetProductSettingsNames(const wxString& productName, const wxString& subPath)
{
    SettingsState& state = State();
    state.productName =
        productName.empty() ? LookupNameString(FindProductRelease(kRunningProductCode)) : productName;
    state.subPath = subPath;
}

// The table owns the returned object, which stays valid until EndSettingsAccess is called with the
// same scope and quiet flag. Brackets are not counted: two calls return the same object, and a
// single end closes it for both.
wxFileConfig* GetSettingsConfig(int scope, bool quiet)
{
    return OpenScopeConfig(scope, quiet);
}

void EndSettingsAccess(int scope, bool quiet)
{
    if (!IsValidScope(scope))
        return;
    SettingsState& state = State();
    std::unique_ptr<MergingFileConfig>& slot = state.tables[quiet][scope];
    if (!slot)
        return;
    // Only a configuration this access installed is taken down; whatever was
    // current before comes back, with its unsaved changes untouched.
    if (state.installedConfig == slot.get())
    {
        // If other code has made a different configuration current in the meantime, that one
        // stays.
        if (wxConfigBase::Get(false) == slot.get())
            wxConfigBase::Set(state.savedConfig);
        state.installedConfig = nullptr;
        state.savedConfig = nullptr;
    }
    // Comes last because the comparisons above need the object's address, and the toolkit must not
    // be left with a destroyed object as its current configuration.
    slot.reset();
}

wxFileConfig* GetSharedConfig()
{
    return GetSettingsConfig(kSharedSettingsScope, false);
}

void ReleaseSharedConfig()
{
    EndSettingsAccess(kSharedSettingsScope, false);
}

bool ReadSettingInt(int scope, const wxString& key, int& out)
{
    SettingsAccess access(scope, false);
    long value = 0;
    // Where long has 64 bits, a stored 3000000000 can be read but exceeds INT_MAX (2147483647); it
    // is refused instead of being cut down, and out keeps its value.
    if (!access.Config() || !access.Config()->Read(key, &value) || value < INT_MIN || value > INT_MAX)
        return false;
    out = static_cast<int>(value);
    return true;
}

bool ReadSettingString(int scope, const wxString& key, wxString& out, const wxString& defaultValue)
{
    SettingsAccess access(scope, false);
    wxString value;
    const bool found = access.Config() && access.Config()->Read(key, &value);
    // With the key missing and an empty default, out keeps what the caller put in it. The result
    // tells whether the key was read, not whether out was set.
    if (found)
        out = value;
    else if (!defaultValue.empty())
        out = defaultValue;
    return found;
}

bool ReadSettingBool(int scope, const wxString& key, bool& out)
{
    SettingsAccess access(scope, false);
    bool value = false;
    if (!access.Config() || !access.Config()->Read(key, &value))
        return false;
    out = value;
    return true;
}

bool WriteSettingInt(int scope, const wxString& key, long value, bool quiet)
{
    return WriteSetting(scope, key, quiet, [&](wxFileConfig& config) { config.Write(key, value); });
}

bool WriteSettingString(int scope, const wxString& key, const wxString& value, bool quiet)
{
    return WriteSetting(scope, key, quiet, [&](wxFileConfig& config) { config.Write(key, value); });
}

bool WriteSettingBool(int scope, const wxString& key, bool value, bool quiet)
{
    return WriteSetting(scope, key, quiet, [&](wxFileConfig& config) { config.Write(key, value); });
}

bool DeleteSettingEntry(int scope, const wxString& key)
{
    bool existed = false;
    // The callback records whether the key existed, while stored tells whether the change reached
    // the file. False can therefore mean an absent key or a failed write.
    const bool stored = WriteSetting(scope, key, true,
                                     [&](wxFileConfig& config) { existed = config.DeleteEntry(key, true); });
    return existed && stored;
}

bool ReadSharedSettingInt(const wxString& key, int& out)
{
    return ReadSettingInt(kSharedSettingsScope, key, out);
}

bool ReadSharedSettingString(const wxString& key, wxString& out, const wxString& defaultValue)
{
    return ReadSettingString(kSharedSettingsScope, key, out, defaultValue);
}

bool WriteSharedSettingInt(const wxString& key, long value, bool quiet)
{
    return WriteSettingInt(kSharedSettingsScope, key, value, quiet);
}

bool WriteSharedSettingString(const wxString& key, const wxString& value, bool quiet)
{
    return WriteSettingString(kSharedSettingsScope, key, value, quiet);
}

bool ReadAppSettingInt(const wxString& key, int& out)
{
    return ReadSettingInt(kProductSettingsScope, key, out);
}

bool ReadAppSettingString(const wxString& key, wxString& out, const wxString& defaultValue)
{
    return ReadSettingString(kProductSettingsScope, key, out, defaultValue);
}

// Unlike the shared writers this offers no quiet choice, so the access does not suppress log
// messages.
bool WriteAppSettingInt(const wxString& key, long value)
{
    return WriteSettingInt(kProductSettingsScope, key, value, false);
}

bool WriteAppSettingString(const wxString& key, const wxString& value)
{
    return WriteSettingString(kProductSettingsScope, key, value, false);
}

bool DeleteAppSettingEntry(const wxString& key)
{
    return DeleteSettingEntry(kProductSettingsScope, key);
}

wxString ReadLanguageSetting(const wxString& defaultValue)
{
    wxString code;
    if (ReadSharedSettingString("/Language", code))
        return code;
    code = defaultValue;
    // The result is not needed: when the product has no value either, code still holds the
    // default.
    ReadAppSettingString("/Language", code, defaultValue);
    return code;
}

// Writes the shared value alone; ReadLanguageSetting looks there first, so it takes precedence
// over a product value that remains stored.
void WriteLanguageSetting(const wxString& value, bool quiet)
{
    WriteSharedSettingString("/Language", value, quiet);
}
