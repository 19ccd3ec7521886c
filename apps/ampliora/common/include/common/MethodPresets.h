// Named sets of a method's setting values: the built-in presets, the user's
// custom presets kept in the configuration, and "Custom-made" last; the
// default preset of each method. Main thread only.
#pragma once

#include "common/MethodSettings.h"

#include <cstdint>
#include <vector>

class Filter;
class wxConfigBase;

// Preset flags.
inline constexpr int kPresetCustom = 1;     // made by the user, stored in the configuration
inline constexpr int kPresetShown = 2;      // listed in the interface
inline constexpr int kPresetTranslated = 4; // the name is an interface text

class amMethodPreset : public amMethodSettings
{
public:
    // Flags shown and translated, the method's registry index, and one value
    // (enabled 1, value 0) per descriptor of the method.
    amMethodPreset(const Filter& method, const wxString& name);
    ~amMethodPreset() override;

    // The translated name when flag 4 is set, else the stored name.
    wxString GetDisplayName() const;

    int flags = kPresetShown | kPresetTranslated;
    wxString name;
};

// Sets the registry index, appends an empty default-preset name and empty
// descriptor and preset lists to the tables, lets the method define its
// settings and built-in presets, then appends "Custom-made" (flags 7) with
// the values of the first shown preset. index must be the table size.
void InitMethodPresets(Filter& method, int64_t index);
// Reads the default-preset name ("/Resize Methods/<key>/DefaultPreset") and
// the custom presets (the groups of "/Custom presets/<key>" with a readable
// "Settings" entry, inserted before "Custom-made" with flags 3). The
// configuration's path is left as it was.
void LoadMethodPresets(Filter& method, wxConfigBase* config);
// Replaces the method's values by copies of GetDefaultPreset's; nothing when
// the method has no presets.
void ApplyDefaultPreset(Filter& method);

// The presets whose (flags XOR value) AND mask is 0, in list order; the
// registry keeps owning them.
std::vector<amMethodPreset*> GetPresets(const Filter& method, int value, int mask);
std::vector<amMethodPreset*> GetBuiltInPresets(const Filter& method); // not custom
std::vector<amMethodPreset*> GetAllPresets(const Filter& method);
std::vector<amMethodPreset*> GetShownPresets(const Filter& method);
// The first preset whose stored (or, with byDisplayName, display) name equals
// name ignoring case; null when none.
amMethodPreset* FindPreset(const Filter& method, const wxString& name, bool byDisplayName);
amMethodPreset* FindShownPreset(const Filter& method, const wxString& name, bool byDisplayName);
// The shown preset named like the default-preset name; the first shown preset
// when the name is empty or names none; null without shown presets.
amMethodPreset* GetDefaultPreset(const Filter& method);
wxString GetDefaultPresetName(const Filter& method);
// Replaces the name; it reaches the configuration at exit (SaveDefaultPresets).
void SetDefaultPresetName(const Filter& method, const wxString& name);

// Makes the preset custom (flag 1 set, flag 4 cleared) and inserts it before
// "Custom-made"; the list owns it.
void AddCustomPreset(const Filter& method, amMethodPreset* preset);
// Inserts at index (-1 appends); the list owns it. False, and the preset
// deleted, when the index is beyond the end.
bool InsertPreset(const Filter& method, amMethodPreset* preset, int64_t index);

// A preset name the configuration can hold: not empty and not only blanks.
// False with the reason in why (may be null) otherwise.
bool IsValidPresetName(const wxString& name, wxString* why);
// Writes "Custom presets/<key>/<name>/Settings" with the preset's short
// settings text in the product configuration. Names are stored escaped, so
// no name can reach another group. False when the name is refused (the
// reason is logged) or the configuration cannot be written.
bool SaveCustomPreset(const Filter& method, const amMethodPreset& preset);
// Deletes the configuration group of custom preset index (counted over all
// presets). False for an index out of range, a preset that is not custom, or
// no configuration.
bool DeleteCustomPresetConfig(const Filter& method, int64_t index);
// DeleteCustomPresetConfig, then the preset leaves the list and is deleted.
bool DeleteCustomPreset(const Filter& method, int64_t index);
// At exit: writes each method's default-preset name, or deletes a stored
// one when the name is empty.
void SaveDefaultPresets();
