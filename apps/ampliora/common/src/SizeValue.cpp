// Size and resolution values typed as text: number, unit word, preset name.
#include "common/SizeValue.h"

#include "common/SizePresets.h"
#include "wxts/FormatNumber.h"
#include "wxts/Units.h"

#include <cmath>
#include <iterator>

namespace
{

struct UnitSpelling
{
    const char* word;
    int unit;
};

// Searched in order; the first spelling the word begins wins. The second
// percentage pair is never reached; it keeps the resolution percentage in
// the table of accepted spellings.
const UnitSpelling kUnitSpellings[] = {
    {"pixel", kUnitPixels},
    {"pr%", kUnitPrintPercent},
    {"print%", kUnitPrintPercent},
    {"pr-percentage", kUnitPrintPercent},
    {"prpercentage", kUnitPrintPercent},
    {"print-percentage", kUnitPrintPercent},
    {"printpercentage", kUnitPrintPercent},
    {"%", kUnitPixelPercent},
    {"percentage", kUnitPixelPercent},
    {"mm", kUnitMillimetre},
    {"millimeter", kUnitMillimetre},
    {"milimeter", kUnitMillimetre},
    {"cm", kUnitCentimetre},
    {"centimeter", kUnitCentimetre},
    {"inch", kUnitInch},
    {"pica", kUnitPica},
    {"point", kUnitPoint},
    {"dotsperinch", kUnitDpi},
    {"dpinch", kUnitDpi},
    {"dotspercentimeter", kUnitDpcm},
    {"dpcm", kUnitDpcm},
    {"dotspercm", kUnitDpcm},
    {"%", kUnitResolutionPercent},
    {"percentage", kUnitResolutionPercent},
};

wxString LowerAscii(const wxString& text)
{
    wxString out;
    out.reserve(text.length());
    for (wxUniChar c : text)
        out += (c >= 'A' && c <= 'Z') ? wxUniChar(c.GetValue() - 'A' + 'a') : c;
    return out;
}

bool IsBlank(wxUniChar c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Letters of a unit word: ASCII letters and everything beyond ASCII.
bool IsWordLetter(wxUniChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c.GetValue() >= 0x80;
}

wxString StripBlanks(const wxString& text)
{
    size_t first = 0, last = text.length();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.Mid(first, last - first);
}

// What the text says: a value with a unit word, or a value with the unit of
// the preset it names.
struct SizeNumber
{
    double value = 0;
    wxString unitWord;
    int presetUnit = kUnitNone;
};

bool ParseSizeNumber(const wxString& text, SizeNumber& out, int flags)
{
    if (text.empty())
        return false;
    wxString rest = LowerAscii(text);
    if (rest.Find('%') != wxNOT_FOUND)
    {
        rest.Replace("%", "");
        out.unitWord = "%";
    }
    rest = StripBlanks(rest);

    double number = 0;
    if (StringToDouble(rest, number))
    {
        if (number < 0 || (number == 0 && !(flags & kSizeValueAllowZero)))
            return false;
        out.value = number;
        return true;
    }
    if (flags & kSizeValueAllowPresets)
        if (const Dimension* preset = FindSizePreset(rest))
        {
            // The preset's own unit code, never its translated name: a unit
            // word in the interface language would match no spelling.
            if (!(preset->GetWidth() > 0) && !(flags & kSizeValueAllowZero))
                return false;
            out.value = preset->GetWidth();
            out.presetUnit = preset->GetUnit();
            return true;
        }

    wxString word, digits;
    for (wxUniChar c : rest)
    {
        if (IsWordLetter(c) || IsBlank(c))
            word += c;
        else
            digits += c;
    }
    if (!StringToDouble(digits, number) || !(number > 0))
        return false;
    out.value = number;
    out.unitWord = StripBlanks(word);
    return true;
}

} // namespace

int MapUnitToContext(int unit, int context)
{
    switch (context)
    {
    case kPrintSizeContext:
        if (unit == kUnitPixelPercent)
            return kUnitPrintPercent;
        if (unit == kUnitPixels)
            return kUnitInch;
        return unit;
    case kResolutionContext:
        if (IsPercentUnit(unit))
            return kUnitResolutionPercent;
        return IsDensityUnit(unit) ? unit : kUnitDpi;
    case kPrintPercentContext:
        return unit == kUnitPixelPercent ? kUnitPrintPercent : unit;
    default:
        return unit;
    }
}

bool ParseUnitName(const wxString& word, int& unit, int context)
{
    const wxString wanted = LowerAscii(word);
    int found = kUnitPixels;
    bool matched = false;
    for (const UnitSpelling& spelling : kUnitSpellings)
        if (wxString(spelling.word).StartsWith(wanted))
        {
            found = spelling.unit;
            matched = true;
            break;
        }
    unit = MapUnitToContext(found, context);
    return matched;
}

int ParseSizeValue(const wxString& text, double& value, int& unit, int context, int flags)
{
    SizeNumber number;
    if (!ParseSizeNumber(text, number, flags))
    {
        value = 0;
        return kSizeValueInvalid;
    }
    value = number.value;
    if (number.presetUnit != kUnitNone)
        unit = MapUnitToContext(number.presetUnit, context);
    else
        ParseUnitName(number.unitWord, unit, context);
    return 0;
}

int ParseResolutionValue(const wxString& text, double& value, int& unit, int flags)
{
    return ParseSizeValue(text, value, unit, kResolutionContext, flags);
}

wxString FormatMixedFraction(double value)
{
    const double whole = std::floor(value);
    const double fraction = value - whole;
    // Sizes are positive; others, and values beyond the int range, print as numbers.
    if (fraction > 0 && value > 0 && value < 1e9)
        for (unsigned d = 2; d <= 9; ++d)
            for (unsigned n = 1; n < d; ++n)
                if (fraction == static_cast<double>(n) / d)
                    return wxString::Format("%d %u/%u", static_cast<int>(whole), n, d);
    return FormatNumber(0, 0, 3, value);
}
