// The application's indexed settings store: product settings addressed by
// their index in a table of key names. Main thread only.
#pragma once

#include <wx/string.h>

#include <cstdint>

class SettingKeyList
{
public:
    // keys must outlive the store (the application's static table). Records
    // the product configuration name (productName, or the running product's
    // when empty) and the product scope's sub-path for every typed access.
    SettingKeyList(const wchar_t* const* keys, uint64_t count, const wxString& productName,
                   const wxString& subPath);

    uint64_t GetCount() const { return m_count; }
    // The key name of an index; empty for an index outside the table.
    wxString GetKey(uint64_t index) const;

    // Each returns false (and touches no file) for an index outside the table.
    // ReadString: true when the key holds a text; otherwise out is unchanged,
    // or the default when that is not empty.
    bool ReadString(uint64_t index, wxString& out, const wxString& defaultValue = wxString()) const;
    bool WriteString(uint64_t index, const wxString& value) const;
    // ReadBool: true when the key holds 0 or 1; otherwise out is unchanged.
    bool ReadBool(uint64_t index, bool& out) const;
    bool WriteBool(uint64_t index, bool value) const;
    // Deletes the key (and its group when that becomes empty); true when it
    // existed.
    bool DeleteEntry(uint64_t index) const;

private:
    const wchar_t* const* m_keys;
    uint64_t m_count;
};
