// The settings of a resize method: the static row that describes one
// setting, the value of one setting, and the values of one method's settings
// with their comparison, hash and settings text.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <vector>

// Setting types of FilterSettingInfo::type.
enum FilterSettingType : int
{
    kSettingSwitch = 0, // names a feature; its keys name the negation ("nousm")
    kSettingLabel = 1,  // a heading in the settings panel, no value
    kSettingNumber = 2,
    kSettingYesNo = 3,
};

// One row of a method's static descriptor table. The numbers and yes/no
// settings that directly follow a switch are its dependents; a label or
// another switch ends the run.
struct FilterSettingInfo
{
    int editorFlag;  // 1 in every row; read by the settings panel
    const char* name; // English display name; "|title|choice|..." for a choice list
    int type;         // FilterSettingType
    float min, max;   // range of a number; 0 and 1 for yes/no; -1 and 1 otherwise
    float reserved;   // 0 in every row
    const wchar_t* key;     // short key of the settings text; empty for labels
    const wchar_t* longKey; // long key of the settings text; empty for labels
};

// The value of one setting. For a switch, `enabled` is part of its state (on
// when enabled != 0 and the value truncates to 1); for any other setting it
// says whether the setting takes effect. The settings panel derives its rows
// from this class and follows changes through OnChanged.
class amMethodSettingValue
{
public:
    amMethodSettingValue(const FilterSettingInfo* info, int enabled, float value);
    // Copies enabled, value and the descriptor, never a derived part.
    amMethodSettingValue(const amMethodSettingValue& other);
    amMethodSettingValue& operator=(const amMethodSettingValue&) = delete;
    virtual ~amMethodSettingValue();

    // Called by Set after both fields are stored; does nothing here.
    virtual void OnChanged(int enabled, float value);

    int IsEnabled() const { return m_enabled; }
    float GetValue() const { return m_value; }
    const FilterSettingInfo* GetInfo() const { return m_info; }
    // Store one field, without notification.
    void SetEnabled(int enabled) { m_enabled = enabled; }
    void SetValue(float value) { m_value = value; }
    // Stores both, then calls OnChanged.
    void Set(int enabled, float value);

private:
    int m_enabled = 0;
    float m_value = 0;
    const FilterSettingInfo* m_info = nullptr;
};

using SettingValues = std::vector<std::unique_ptr<amMethodSettingValue>>;

// The values of one method's settings: base of Filter and amMethodPreset.
// Index arguments out of range are ignored (answers 0 or false).
class amMethodSettings
{
public:
    amMethodSettings() = default;
    virtual ~amMethodSettings();
    amMethodSettings(const amMethodSettings&) = delete;
    amMethodSettings& operator=(const amMethodSettings&) = delete;

    // Index of the method in the registry and its per-method tables; -1 until
    // the method is registered.
    int64_t registryIndex = -1;
    // One value per descriptor, in descriptor order.
    SettingValues values;

    uint64_t GetCount() const { return values.size(); }
    int IsEnabled(uint64_t i) const;
    float GetValue(uint64_t i) const;
    // Set(enabled, current value): OnChanged runs.
    void SetEnabled(uint64_t i, int enabled);
    // Stores the value alone.
    void SetValue(uint64_t i, float value);
    // Set with the other value's enabled state and number.
    void SetValueFrom(uint64_t i, const amMethodSettingValue& other);
    // Enabled and the value truncated toward zero equal to 1 (switches and
    // yes/no settings).
    bool IsSwitchOn(uint64_t i) const;
    // Replaces the values by plain copies of another list.
    void CopyValuesFrom(const SettingValues& other);

    // True when the counts match and every pair is equal: both disabled; or,
    // for switches and labels, the same enabled state; or, otherwise, the
    // same enabled state and equal numbers (a NaN equals nothing).
    bool Equals(const SettingValues& other) const;

    // HashMixData over the 4 bytes of each value whose enabled state is
    // exactly 1, in descriptor order; 0 for a method without descriptors.
    uint32_t GetHash() const;

    // The settings text: "-key " per switch that is off, "-key value " per
    // number and yes/no setting (1 or 0), trailing blanks removed; the long
    // form writes "--longKey " and "--longKey=value ". Numbers have at most
    // four decimals and '.' in every locale.
    wxString ToSettingsText(bool longForm) const;

    // Reads a settings text into the values. False, with nothing changed,
    // when the text holds an option of no setting or an option without its
    // value. Otherwise every setting is enabled, given numbers are clamped
    // to their range (a number that does not read, or is not finite, leaves
    // its setting unchanged), a given switch turns off with its dependents,
    // an absent switch turns on. Safe on any thread; parses take turns.
    bool ParseSettingsText(const wxString& text);
};
