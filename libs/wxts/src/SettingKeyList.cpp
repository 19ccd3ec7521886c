// The indexed settings store over the product scope.
#include "wxts/SettingKeyList.h"

#include "wxts/ConfigHelpers.h"

// Translates an index into a key name and forwards the access to the product-scope settings
// functions. The key array is held by pointer, so it must outlive this object, and a null array
// counts as empty. The constructor also sets the product names that scope goes by.
SettingKeyList::SettingKeyList(const wchar_t* const* keys, uint64_t count, const wxString& productName,
                               const wxString& subPath)
    : m_keys(keys), m_count(keys ? count : 0)
{
    SetProductSettingsNames(productName, subPath);
}

wxString SettingKeyList::GetKey(uint64_t index) const
{
    return index < m_count ? wxString(m_keys[index]) : wxString();
}

// An index past the end fails before the key array is touched and leaves out as it was.
bool SettingKeyList::ReadString(uint64_t index, wxString& out, const wxString& defaultValue) const
{
    return index < m_count && ReadSettingString(kProductSettingsScope, m_keys[index], out, defaultValue);
}

bool SettingKeyList::WriteString(uint64_t index, const wxString& value) const
{
    return index < m_count && WriteSettingString(kProductSettingsScope, m_keys[index], value, false);
}

bool SettingKeyList::ReadBool(uint64_t index, bool& out) const
{
    return index < m_count && ReadSettingBool(kProductSettingsScope, m_keys[index], out);
}

bool SettingKeyList::WriteBool(uint64_t index, bool value) const
{
    return index < m_count && WriteSettingBool(kProductSettingsScope, m_keys[index], value, false);
}

bool SettingKeyList::DeleteEntry(uint64_t index) const
{
    return index < m_count && DeleteAppSettingEntry(m_keys[index]);
}
