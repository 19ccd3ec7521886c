// The appearance setting of the product scope.
#include "wxts/Appearance.h"

#include "wxts/ConfigHelpers.h"

#include <wx/app.h>

namespace
{

// Keeps one number from 0 to 2 in the product scope, with 0 stored as the absence of the key, so a
// missing or out-of-range value reads back as 0.
constexpr wchar_t kAppearanceKey[] = L"/Appearance";

} // namespace

int GetAppearance()
{
    if (!wxAppConsole::GetInstance() || wxAppConsole::GetInstance()->GetVendorName().empty())
        return 0;
    int value = 0;
    if (!ReadAppSettingInt(kAppearanceKey, value) || value < 0 || value > 2)
        return 0;
    return value;
}

bool SetAppearance(int value)
{
    if (value < 0 || value > 2)
        return false;
    if (value == 0)
    {
        // The result is ignored because deleting an absent key also returns false.
        DeleteAppSettingEntry(kAppearanceKey);
        return true;
    }
    return WriteAppSettingInt(kAppearanceKey, value);
}
