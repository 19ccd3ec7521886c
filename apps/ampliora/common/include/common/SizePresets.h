// Named size presets: screen resolutions, paper, photo and envelope sizes,
// grouped for the preset menu, with their menu labels and a lookup by name.
#pragma once

#include "wxts/Units.h"

#include <wx/string.h>

#include <cstddef>

// One preset row. A name beginning with "+" opens a group (the rest is its
// label), "-" closes the group, an empty name with unit kUnitNone is a
// separator; an empty name with another unit is an unnamed size.
class Dimension
{
public:
    Dimension() = default;
    Dimension(const wxString& name, double width, double height, int unit)
        : m_name(name), m_width(width), m_height(height), m_unit(unit)
    {
    }

    const wxString& GetName() const { return m_name; }
    double GetWidth() const { return m_width; }
    double GetHeight() const { return m_height; }
    int GetUnit() const { return m_unit; }
    bool IsSeparator() const { return m_unit == kUnitNone && m_name.empty(); }
    // The menu text: "Full HD, 1920 x 1080 pixels (16:9)", "#10, 4 1/8 x 9 1/2
    // inch", "Original Size, 100%".
    wxString GetLabel() const;

private:
    wxString m_name;
    double m_width = 0;
    double m_height = 0;
    int m_unit = kUnitNone;
};

// A row of a preset table as it is compiled in; translate marks names (for
// groups the label after the "+") shown in the interface language.
struct SizePresetRow
{
    const char* name;
    bool translate;
    double width;
    double height;
    int unit;
};

// Appends one preset per row of the table, or of the built-in table of 197
// rows when table is null; names marked for translation are translated now.
void BuildSizePresets(const SizePresetRow* table, size_t count);
// Deletes every preset.
void ClearSizePresets();
size_t GetSizePresetCount();
// The preset at index; null out of range.
const Dimension* GetSizePreset(size_t index);

// The preset named by text, names and text compared on their letters and
// digits only with ASCII case ignored, group rows included: the first whose
// name equals the text; otherwise, for the fewest extra characters k for which
// exactly one name is k characters longer than the text and begins with it,
// that one. Null when none fits or the text has no letter or digit.
const Dimension* FindSizePreset(const wxString& text);
