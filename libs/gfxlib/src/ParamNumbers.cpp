// Locale-independent number readers for descriptor and parameter texts.
#include "gfxlib/ParamNumbers.h"

#include "tessary/StrFunctions.h"

#include <cmath>

namespace
{

// Turns parameter text into numbers without consulting the locale. Both readers work from the
// front, stop at the first character they cannot use and return what they have gathered so far, so
// trailing text is ignored, and null or unreadable text gives 0. The integer reader also knows a
// few words and hexadecimal; the other reads decimals without an exponent.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

int32_t ParseParamInt(const char* text)
{
    if (!text)
        return 0;
    if (StrCompareNoCase(text, "false") == 0 || StrCompareNoCase(text, "no") == 0)
        return 0;
    if (StrCompareNoCase(text, "true") == 0 || StrCompareNoCase(text, "yes") == 0)
        return 1;

    const char* p = text;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    uint32_t base = 10;
    if (*p == '#')
    {
        base = 16;
        ++p;
    }
    else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    {
        base = 16;
        p += 2;
    }
    // Unsigned accumulation: large hexadecimal colours wrap instead of overflowing.
    uint32_t value = 0;
    for (;; ++p)
    {
        const int digit = HexDigit(*p);
        // The base check ends decimal numbers at letters that HexDigit accepts: "12a" gives 12,
        // while "#12a" gives 298.
        if (digit < 0 || digit >= static_cast<int>(base))
            break;
        value = value * base + static_cast<uint32_t>(digit);
    }
    // Negating while still unsigned avoids signed overflow, so "-2147483648" comes out exactly.
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

double ParseParamDouble(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    double digits = 0;
    int decimals = 0;
    bool inFraction = false;
    for (;; ++p)
    {
        if (*p >= '0' && *p <= '9')
        {
            digits = digits * 10 + (*p - '0');
            if (inFraction)
                ++decimals;
        }
        else if ((*p == '.' || *p == ',') && !inFraction)
        {
            // Point and comma both start the fraction, and a second one ends the number: "1,234.5"
            // gives 1.234.
            inFraction = true;
        }
        else
        {
            break;
        }
    }
    // One division by an exact power of ten keeps short decimals correctly rounded.
    const double value = decimals ? digits / std::pow(10.0, decimals) : digits;
    return negative ? -value : value;
}
