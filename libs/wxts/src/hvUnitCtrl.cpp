// The unit choice control.
#include "wxts/hvUnitCtrl.h"

#include "wxts/Units.h"

hvUnitCtrl::hvUnitCtrl(wxWindow* parent, int unitKind, bool allowPercent)
    : wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
               "choice"),
      m_unitKind(unitKind)
{
    bool percentListed = false;
    for (int unit = 0; unit <= kUnitResolutionPercent; ++unit)
    {
        if (!UnitMatchesKind(unit, unitKind))
            continue;
        int listed = unit;
        if (IsPercentUnit(unit))
        {
            // More than one unit can count as a percentage, but the list gets a single percent
            // entry, for the first match, and none when allowPercent is false.
            if (!allowPercent || percentListed)
                continue;
            percentListed = true;
            // A size control lists kUnitPrintPercent whichever percent unit matched first; EntryOf
            // relies on that.
            if (unitKind == kSizeUnitKind)
                listed = kUnitPrintPercent;
        }
        Append(MakeUnitName(listed, false));
        // m_entryUnits runs parallel to the choice entries: entry i stands for m_entryUnits[i], so
        // both must grow together.
        m_entryUnits.push_back(listed);
    }
    SetUnit(unitKind == kSizeUnitKind ? kUnitInch : GetDefaultUnitForKind(unitKind));
}

int hvUnitCtrl::EntryOf(int unit) const
{
    // A kind-3 control shows the pixel percentage as its one percent entry.
    if (m_unitKind == kSizeUnitKind && unit == kUnitPixelPercent)
        unit = kUnitPrintPercent;
    for (size_t i = 0; i < m_entryUnits.size(); ++i)
        if (m_entryUnits[i] == unit)
            return static_cast<int>(i);
    return wxNOT_FOUND;
}

bool hvUnitCtrl::SetUnit(int unit)
{
    if (unit == kUnitNone)
    {
        SetSelection(wxNOT_FOUND);
        return true;
    }
    // A unit of another kind is replaced by the default of this kind, not refused.
    if (!UnitMatchesKind(unit, m_unitKind))
        unit = GetDefaultUnitForKind(m_unitKind);
    const int entry = EntryOf(unit);
    // Reached for a unit that fits the kind but has no entry, such as a percentage when
    // allowPercent was false; the selection then stays as it was.
    if (entry == wxNOT_FOUND)
        return false;
    if (entry != GetSelection())
        SetSelection(entry);
    return true;
}

int hvUnitCtrl::GetUnit() const
{
    const int entry = GetSelection();
    if (entry == wxNOT_FOUND || entry >= static_cast<int>(m_entryUnits.size()))
        return kUnitNone;
    return m_entryUnits[static_cast<size_t>(entry)];
}
