// The six size values, their units and the size mode.
#include "documents/amSizeSettings.h"

// Keeps one value and one unit for each size field, plus a mode that clearing leaves as it is. The
// writing methods ignore an index outside the range. A cleared field holds -1 with kUnitNone, the
// same pair the two lookups return when no field fits.
amSizeSettings::amSizeSettings()
{
    Clear();
}

void amSizeSettings::SetPrintWidth(int unit, double value)
{
    SetValue(kFieldPrintWidth, unit, value);
}

void amSizeSettings::SetPrintHeight(int unit, double value)
{
    SetValue(kFieldPrintHeight, unit, value);
}

int amSizeSettings::GetPrintUnit() const
{
    return m_unit[kFieldPrintWidth];
}

void amSizeSettings::SetSizeMode(int mode)
{
    m_mode = mode;
}

bool amSizeSettings::IsAnySet() const
{
    for (int i = 0; i < kSizeValueCount; ++i)
        if (IsSet(i))
            return true;
    return false;
}

void amSizeSettings::SetValue(int index, int unit, double value)
{
    if (!InRange(index))
        return;
    m_value[index] = value;
    // kUnitNone keeps the unit the field already has, so a value can change on its own.
    if (unit != kUnitNone)
        m_unit[index] = unit;
}

void amSizeSettings::SetUnit(int index, int unit)
{
    if (InRange(index))
        m_unit[index] = unit;
}

void amSizeSettings::ClearValue(int index)
{
    if (!InRange(index))
        return;
    m_value[index] = -1;
    m_unit[index] = kUnitNone;
}

namespace
{

// Both ends of the range count and the lowest index wins. A set field whose unit lies outside 0 to
// kUnitResolutionPercent is passed over.
std::pair<int, double> FirstSet(const amSizeSettings& s, int first, int last)
{
    for (int i = first; i <= last; ++i)
        if (s.IsSet(i) && s.GetUnit(i) >= 0 && s.GetUnit(i) <= kUnitResolutionPercent)
            return {s.GetUnit(i), s.GetValue(i)};
    return {kUnitNone, -1};
}

} // namespace

std::pair<int, double> amSizeSettings::GetFirstSizeValue() const
{
    return FirstSet(*this, kFieldWidth, kFieldPrintHeight);
}

std::pair<int, double> amSizeSettings::GetResolutionValue() const
{
    return FirstSet(*this, kFieldXResolution, kFieldYResolution);
}

void amSizeSettings::CopyTo(amSizeSettings* other) const
{
    if (!other)
        return;
    // Cleared first, because SetValue would otherwise keep the target's old unit for a value that
    // comes without one.
    other->Clear();
    for (int i = 0; i < kSizeValueCount; ++i)
        if (IsSet(i))
            other->SetValue(i, m_unit[i], m_value[i]);
    other->m_mode = m_mode;
}

void amSizeSettings::Clear()
{
    for (int i = 0; i < kSizeValueCount; ++i)
        ClearValue(i);
}
