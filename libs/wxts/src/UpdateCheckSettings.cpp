// Update-check entries: decimal texts, 64-bit so that time stamps stay valid
// after 2038.
#include "wxts/UpdateCheckSettings.h"

#include "wxts/ConfigHelpers.h"
#include "wxts/hvApp.h"

#include <ctime>

namespace
{

// Reads and writes the update-check entries, choosing the settings scope anew on each access: the
// alternate scope when the framework app exists and has an alternate settings name, otherwise the
// product scope. Time stamps and upgrade data pass through ReadNumber and WriteNumber, while the
// upgrade info is handled as plain text. A value is looked up in the scope current at that moment,
// so it must be read under the same scope it was written in.
int UpdateScope()
{
    const hvApp* app = GetFrameworkApp();
    return app && !app->GetAltSettingsName().empty() ? kAlternateSettingsScope : kProductSettingsScope;
}

int64_t ReadNumber(const wchar_t* key)
{
    wxString text;
    long long value = 0;
    // ToLongLong accepts the text only as a whole, so trailing blanks are trimmed first. A missing
    // or malformed entry gives 0, the same as a stored 0.
    if (!ReadSettingString(UpdateScope(), key, text) || !text.Trim(true).Trim(false).ToLongLong(&value))
        return 0;
    return value;
}

bool WriteNumber(const wchar_t* key, int64_t value)
{
    return WriteSettingString(UpdateScope(), key, wxString::Format("%lld", static_cast<long long>(value)),
                              false);
}

} // namespace

int64_t ReadLastCheckForUpdate()
{
    return ReadNumber(L"LastCheckForUpdate");
}

int64_t ReadLastAskedCheckForUpdate()
{
    return ReadNumber(L"LastAskedCheckForUpdate");
}

bool WriteLastCheckForUpdate()
{
    return WriteNumber(L"LastCheckForUpdate", static_cast<int64_t>(std::time(nullptr)));
}

bool WriteLastAskedCheckForUpdate()
{
    return WriteNumber(L"LastAskedCheckForUpdate", static_cast<int64_t>(std::time(nullptr)));
}

int64_t ReadUpgradeData()
{
    return ReadNumber(L"UpgradeData");
}

bool WriteUpgradeData(int64_t value)
{
    return WriteNumber(L"UpgradeData", value);
}

wxString ReadUpgradeInfo()
{
    wxString text;
    ReadSettingString(UpdateScope(), L"UpgradeInfo", text);
    return text;
}

bool WriteUpgradeInfo(const wxString& text)
{
    return WriteSettingString(UpdateScope(), L"UpgradeInfo", text, false);
}
