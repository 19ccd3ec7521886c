// Number formatting without fixed buffers: the printed text is shaped after
// printing, whatever its length.
#include "wxts/FormatNumber.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{

// Formats doubles as text with bounded digit counts and reads such text back. Both public
// formatters go through Format, which nudges the value, prints it with PrintFixed at the largest
// decimal count, then pads and trims the string. Their one difference is whether the separator is
// '.' or the C locale's own. StringToDouble accepts either form.
constexpr double kRoundingEpsilon = 1e-12;
constexpr int kMaxCount = 100;

std::string PrintFixed(double value, int decimals, bool cLocale)
{
    if (cLocale)
    {
        // Integer digits of the largest double, separator, decimals, sign.
        std::string text(320 + static_cast<size_t>(decimals), '\0');
        // to_chars ignores the locale, so the separator here is '.'.
        const auto result =
            std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
        text.resize(result.ec == std::errc() ? static_cast<size_t>(result.ptr - text.data()) : 0);
        return text;
    }
    // The first call only measures; the second needs one more byte for the terminating null, which
    // is then cut off.
    const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    text.resize(static_cast<size_t>(length));
    return text;
}

wxString Format(int minIntDigits, int minDecimals, int maxDecimals, double value, bool cLocale)
{
    if (!std::isfinite(value))
        return wxString();
    maxDecimals = std::clamp(maxDecimals, 0, kMaxCount);
    minDecimals = std::clamp(minDecimals, 0, maxDecimals);
    minIntDigits = std::clamp(minIntDigits, 0, kMaxCount);
    // Ties move away from zero: 0.125 at two decimals gives 0.13, where the exact half could print
    // as 0.12. Values within the epsilon become plain 0, which also removes a minus sign from
    // zero.
    if (value > kRoundingEpsilon)
        value += kRoundingEpsilon;
    else if (value < -kRoundingEpsilon)
        value -= kRoundingEpsilon;
    else
        value = 0;

    std::string body = PrintFixed(value, maxDecimals, cLocale);
    const bool negative = !body.empty() && body[0] == '-';
    if (negative)
        body.erase(0, 1);
    // The locale's own separator, which need not be one byte (Farsi).
    const char* localeSeparator = cLocale ? nullptr : std::localeconv()->decimal_point;
    const std::string separator = localeSeparator && *localeSeparator ? localeSeparator : ".";

    size_t point = body.find(separator);
    const size_t integerDigits = point == std::string::npos ? body.size() : point;
    // The sign is already off, so zeros land between it and the digits: -5 with three integer
    // digits becomes -005.
    if (integerDigits < static_cast<size_t>(minIntDigits))
    {
        const size_t padding = static_cast<size_t>(minIntDigits) - integerDigits;
        body.insert(0, padding, '0');
        if (point != std::string::npos)
            point += padding;
    }
    if (point != std::string::npos)
    {
        const size_t firstDecimal = point + separator.size();
        const size_t keep = firstDecimal + static_cast<size_t>(minDecimals);
        size_t end = body.size();
        while (end > keep && body[end - 1] == '0')
            --end;
        // With no minimum, "2.50" shortens to "2.5", while "1.00" loses its separator too and
        // becomes "1".
        body.resize(end == firstDecimal ? point : end);
    }
    if (negative)
        body.insert(0, 1, '-');
    return wxString::FromUTF8(body);
}

} // namespace

wxString FormatNumber(int minIntDigits, int minDecimals, int maxDecimals, double value)
{
    return Format(minIntDigits, minDecimals, maxDecimals, value, false);
}

wxString FormatNumberC(int minIntDigits, int minDecimals, int maxDecimals, double value)
{
    return Format(minIntDigits, minDecimals, maxDecimals, value, true);
}

bool StringToDouble(const wxString& text, double& value)
{
    wxString trimmed = text;
    trimmed.Trim(true).Trim(false);
    const wxScopedCharBuffer utf8 = trimmed.utf8_str();
    const char* end = utf8.data() + utf8.length();
    double parsed = 0;
    const auto result = std::from_chars(utf8.data(), end, parsed);
    // The whole text must be consumed: "1,5" stops at the comma and falls through to the locale's
    // reading.
    const bool readAsC = result.ec == std::errc() && result.ptr == end;
    if (!readAsC && !trimmed.ToDouble(&parsed))
        return false;
    // from_chars also accepts "inf" and "nan"; on any failure the caller's value stays untouched.
    if (!std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}
