// Number text by a small digit pattern: sign mode, minimum integer digits,
// minimum and maximum decimals. Machine texts (filter parameters, settings)
// are written this way, so the output never depends on the C locale.
#include "tessary/String.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Fields of more than one digit lie outside the pattern grammar; their value
// is capped so that no pattern can ask for an unbounded text.
constexpr int kMaxField = 40;

struct Pattern
{
    int signMode = 0;    // 2: '+' before values >= 0; 1: '+' before values > 0
    int minInt = 1;      // I
    int minDecimals = 0; // m
    int maxDecimals = 5; // M
};

Pattern ParsePattern(const char* text)
{
    Pattern p;
    if (!text)
        return p;
    if (text[0] == '+')
    {
        p.signMode = (text[1] == '+') ? 2 : 1;
        text += p.signMode;
    }
    int field[3] = {0, 0, 0};
    bool given[3] = {false, false, false};
    int index = 0;
    for (; *text; ++text)
    {
        if (*text == '.')
        {
            if (++index == 3)
                break;
        }
        else if (*text >= '0' && *text <= '9')
        {
            field[index] = std::min(field[index] * 10 + (*text - '0'), kMaxField);
            given[index] = true;
        }
    }
    if (given[0])
        p.minInt = field[0];
    if (given[1] && given[2])
    {
        p.minDecimals = field[1];
        p.maxDecimals = field[2];
    }
    else if (given[1] || given[2])
        p.maxDecimals = given[1] ? field[1] : field[2];
    return p;
}

bool WantsPlus(const Pattern& p, bool positive, bool zero)
{
    return (p.signMode == 2 && (positive || zero)) || (p.signMode == 1 && positive);
}

// Fixed-point text of x with the given decimals; "inf"/"nan" for non-finite values.
String FixedText(double x, int decimals)
{
    // 309 integer digits of the largest double, the point, the decimals, a sign.
    char buffer[320 + kMaxField];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals);
    return String(buffer, r.ptr - buffer);
}

String DecimalText(double x, const Pattern& p)
{
    const int decimals = std::max(p.minDecimals, p.maxDecimals);
    // Nudged away from zero so that printing rounds .5 cases upward in magnitude.
    if (x < -1e-10)
        x -= 1e-10;
    else if (x > 1e-10)
        x += 1e-10;
    else
        x = 0;
    String text = FixedText(x, decimals);
    const bool negative = text[0] == '-';
    if (negative)
        text = text.RemoveLeft(1);
    const int64_t point = text.Find('.');
    if (point < 0)
        return negative ? "-" + text : text; // not finite
    if (point < p.minInt)
        text = String().PadRight("0", p.minInt - point, false) + text;
    else if (p.minInt == 0 && point == 1 && text[0] == '0')
        text = text.RemoveLeft(1);
    const int64_t dot = text.Find('.');
    int64_t keep = static_cast<int64_t>(text.Length()) - dot - 1;
    while (keep > p.minDecimals && text.CharFromEnd(1) == '0')
    {
        text = text.RemoveRight(1);
        --keep;
    }
    if (keep == 0)
        text = text.RemoveRight(1);
    if (WantsPlus(p, x > 0, x == 0))
        text = "+" + text;
    return negative ? "-" + text : text;
}

String IntegerText(double x, const Pattern& p)
{
    // Half away from zero; values beyond the 64-bit range saturate, NaN gives 0.
    const double rounded = std::trunc(x < 0 ? x - 0.5 : x + 0.5);
    int64_t v = 0;
    if (rounded >= 9223372036854775807.0)
        v = std::numeric_limits<int64_t>::max();
    else if (rounded <= -9223372036854775808.0)
        v = std::numeric_limits<int64_t>::min();
    else if (rounded == rounded)
        v = static_cast<int64_t>(rounded);
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    String digits(buffer, r.ptr - buffer);
    const bool negative = v < 0;
    if (negative)
        digits = digits.RemoveLeft(1);
    if (static_cast<int64_t>(digits.Length()) < p.minInt)
        digits = String().PadRight("0", p.minInt - static_cast<int64_t>(digits.Length()), false) + digits;
    if (WantsPlus(p, v > 0, v == 0))
        digits = "+" + digits;
    return negative ? "-" + digits : digits;
}

} // namespace

String& String::FormatNumber(const char* pattern, double value)
{
    const Pattern p = ParsePattern(pattern);
    return *this = (std::max(p.minDecimals, p.maxDecimals) > 0) ? DecimalText(value, p) : IntegerText(value, p);
}
