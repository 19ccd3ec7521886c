// The settings text: command-line style options of a method's settings
// ("-nousm -in 1 -ra 2.5"), written and read.
#include "common/CommandLineText.h"
#include "common/MethodRegistry.h"
#include "common/MethodSettings.h"

#include "wxts/FormatNumber.h"

#include <wx/cmdline.h>

#include <algorithm>
#include <cmath>

namespace
{

// Turns settings into option text and back. Writing takes the keys from each value's own
// descriptor, while reading takes them from the registry's rows and pairs rows with values by
// position. A switch is written only when it is off, so a missing one is read as on. Reading
// enables all values first and then goes through the rows in order, which lets a switch that is
// off disable the values that follow it.
bool IsValueSetting(const FilterSettingInfo& info)
{
    return info.type == kSettingNumber || info.type == kSettingYesNo;
}

} // namespace

wxString amMethodSettings::ToSettingsText(bool longForm) const
{
    wxString text;
    for (size_t i = 0; i < values.size(); ++i)
    {
        const FilterSettingInfo* info = values[i]->GetInfo();
        if (!info)
            continue;
        // The long form joins name and value with "=", the short form with a space.
        const wxString option = longForm ? wxString("--") + info->longKey : wxString("-") + info->key;
        switch (info->type)
        {
        case kSettingSwitch:
            if (!IsSwitchOn(i))
                text += option + " ";
            break;
        case kSettingNumber:
            // a value that is no number has no text; reading leaves it alone
            if (std::isfinite(values[i]->GetValue()))
                text += option + (longForm ? "=" : " ") + FormatNumberC(0, 0, 4, values[i]->GetValue()) + " ";
            break;
        case kSettingYesNo:
            // Truncated before the test, so 0.9 is written as 0 and 1.5 as 1.
            text += option + (longForm ? "=" : " ") + (std::trunc(values[i]->GetValue()) != 0 ? "1 " : "0 ");
            break;
        default:
            break;
        }
    }
    text.Trim(true);
    return text;
}

bool amMethodSettings::ParseSettingsText(const wxString& text)
{
    const auto& rows = GetSettingDescriptors(registryIndex);
    // The two lists can differ in length, and only settings that have both a row and a value are
    // read.
    const size_t count = std::min(rows.size(), values.size());
    wxCmdLineParser parser;
    // Without this a leading slash would also start an option on Windows.
    parser.SetSwitchChars("-");
    for (size_t j = 0; j < count; ++j)
    {
        const FilterSettingInfo& info = *rows[j];
        if (info.type == kSettingSwitch)
            parser.AddSwitch(info.key, info.longKey, "Switch");
        else if (IsValueSetting(info))
            parser.AddOption(info.key, info.longKey, "Param", wxCMD_LINE_VAL_STRING);
    }
    // Settings texts keep the toolkit's default splitting (a '\' stays in
    // its word), which stored presets and batch files rely on.
    parser.SetCmdLine(text);
    // No value has been touched yet, so a text that cannot be parsed leaves the settings as they
    // were.
    if (ParseQuietly(parser) != 0)
        return false;

    for (auto& value : values)
        value->SetEnabled(1);
    for (size_t j = 0; j < count; ++j)
    {
        const FilterSettingInfo& info = *rows[j];
        amMethodSettingValue& value = *values[j];
        if (IsValueSetting(info))
        {
            wxString given;
            double number = 0;
            // A missing or unreadable number skips this setting alone and keeps its earlier value.
            // Options are registered as strings so that one bad number does not fail the whole
            // text. NaN has to be caught here because clamp would let it through.
            if (!parser.Found(info.key, &given) || !StringToDouble(given, number) || !std::isfinite(number))
                continue;
            // Limits the number to the row's range: with 0 to 10, a given 12 becomes 10. The range
            // must have min no greater than max.
            number = std::clamp(number, double(info.min), double(info.max));
            if (info.type == kSettingYesNo)
                number = std::trunc(number) != 0 ? 1 : 0;
            value.SetValue(static_cast<float>(number));
        }
        else if (info.type == kSettingSwitch)
        {
            const bool off = parser.Found(info.key);
            value.SetEnabled(off ? 0 : 1);
            value.SetValue(off ? 0.0f : 1.0f);
            // Disables the value rows up to the next row of another type. For switch, number,
            // number, switch, turning the first off disables both numbers and leaves the second
            // switch alone. Those numbers are still read afterwards, but SetValue is then called
            // without enabling them.
            if (off)
                for (size_t d = j + 1; d < count && IsValueSetting(*rows[d]); ++d)
                    values[d]->SetEnabled(0);
        }
        else if (info.type == kSettingLabel)
            value.SetValue(1.0f);
    }
    return true;
}
