// Setting values, their comparison and hash.
#include "common/MethodSettings.h"

#include "common/MethodHash.h"
#include "common/MethodRegistry.h"

#include <cmath>

// Stores an enabled flag and a number for each setting, and offers access by index that tolerates
// indexes past the end: reads give 0 and writes do nothing. Changes through Set finish in
// OnChanged, which does nothing here and lets a derived value react. Equals and GetHash both leave
// the numbers of disabled settings out of account.
amMethodSettingValue::amMethodSettingValue(const FilterSettingInfo* info, int enabled, float value)
    : m_enabled(enabled), m_value(value), m_info(info)
{
}

// Shares the descriptor pointer, so copies depend on the same row staying alive.
amMethodSettingValue::amMethodSettingValue(const amMethodSettingValue& other)
    : m_enabled(other.m_enabled), m_value(other.m_value), m_info(other.m_info)
{
}

amMethodSettingValue::~amMethodSettingValue() = default;

void amMethodSettingValue::OnChanged(int, float) {}

void amMethodSettingValue::Set(int enabled, float value)
{
    m_enabled = enabled;
    m_value = value;
    // Called after both fields are stored, and also when neither has changed.
    OnChanged(enabled, value);
}

amMethodSettings::~amMethodSettings() = default;

int amMethodSettings::IsEnabled(uint64_t i) const
{
    return i < values.size() ? values[i]->IsEnabled() : 0;
}

float amMethodSettings::GetValue(uint64_t i) const
{
    return i < values.size() ? values[i]->GetValue() : 0.0f;
}

void amMethodSettings::SetEnabled(uint64_t i, int enabled)
{
    // Passes the current value along, because Set replaces both fields.
    if (i < values.size())
        values[i]->Set(enabled, values[i]->GetValue());
}

void amMethodSettings::SetValue(uint64_t i, float value)
{
    if (i < values.size())
        values[i]->SetValue(value);
}

void amMethodSettings::SetValueFrom(uint64_t i, const amMethodSettingValue& other)
{
    if (i < values.size())
        values[i]->Set(other.IsEnabled(), other.GetValue());
}

bool amMethodSettings::IsSwitchOn(uint64_t i) const
{
    // The value is truncated first: 1.9 counts as on, while 0.9 and 2 do not.
    return i < values.size() && values[i]->IsEnabled() != 0 && std::trunc(values[i]->GetValue()) == 1.0f;
}

void amMethodSettings::CopyValuesFrom(const SettingValues& other)
{
    // The old values go before the new ones are read, so other must not be this object's own list.
    values.clear();
    values.reserve(other.size());
    for (const auto& value : other)
        values.push_back(std::make_unique<amMethodSettingValue>(*value));
}

namespace {

bool ValuesEqual(const amMethodSettingValue& a, const amMethodSettingValue& b)
{
    if (a.IsEnabled() == 0 && b.IsEnabled() == 0)
        return true;
    if (a.IsEnabled() != b.IsEnabled())
        return false;
    const FilterSettingInfo* info = a.GetInfo();
    // A switch or label differs only by its flag, which has already been compared.
    if (info && (info->type == kSettingSwitch || info->type == kSettingLabel))
        return true;
    return a.GetValue() == b.GetValue();
}

} // namespace

bool amMethodSettings::Equals(const SettingValues& other) const
{
    if (other.size() != values.size())
        return false;
    for (size_t i = 0; i < values.size(); ++i)
        if (!ValuesEqual(*values[i], *other[i]))
            return false;
    return true;
}

uint32_t amMethodSettings::GetHash() const
{
    uint32_t h = 0;
    const size_t count = GetSettingDescriptors(registryIndex).size();
    // Only values with a descriptor and a flag of exactly 1 count. With none of them, or with an
    // unknown registry index, the hash is 0.
    for (size_t i = 0; i < count && i < values.size(); ++i)
        if (values[i]->IsEnabled() == 1)
        {
            const float value = values[i]->GetValue();
            h = HashMixData(h, &value, sizeof value);
        }
    return h;
}
