// A choice of the units of one unit kind, labelled with their long names.
#pragma once

#include <wx/choice.h>

#include <vector>

class hvUnitCtrl : public wxChoice
{
public:
    // Lists the units 0-10 that match the kind (kind 3: units 0-7); percent
    // units only when allowPercent, and then only the first one met (a kind-3
    // control lists it as print percent). Starts at the kind's default unit,
    // inch for kind 3.
    hvUnitCtrl(wxWindow* parent, int unitKind, bool allowPercent);

    // Selects the entry of a unit without a change event: 11 clears the
    // selection, a unit outside the kind becomes the kind's default, a unit
    // without an entry (a percent the control does not list) leaves the
    // selection as it is. False when the selection did not become the unit's
    // entry (or empty, for 11).
    bool SetUnit(int unit);
    // The unit of the selected entry; 11 when nothing is selected.
    int GetUnit() const;

    int GetUnitKind() const { return m_unitKind; }

private:
    // The entry of a unit, or wxNOT_FOUND.
    int EntryOf(int unit) const;

    int m_unitKind;
    std::vector<int> m_entryUnits; // unit of each entry
};
