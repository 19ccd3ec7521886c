// Ordering, case folding and UTF-8 decoding of NUL-terminated texts.
#include "tessary/StrFunctions.h"

#include <cstring>

namespace {

// Compares NUL-terminated texts and decodes UTF-8, treating a null text as empty. Both orderings
// share CompareWith and differ only in the fold applied to each byte. IsValidUTF8 steps through a
// text with DecodeUTF8Char until the terminator or the first error.
const char* NonNull(const char* text) { return text ? text : ""; }

template <typename Fold> int CompareWith(const char* a, const char* b, Fold fold)
{
    a = NonNull(a);
    b = NonNull(b);
    for (;; ++a, ++b)
    {
        const char ca = fold(*a), cb = fold(*b);
        // The text that ends first sorts first, so "ab" comes before "abc".
        if (ca == 0 || cb == 0)
            return (ca == cb) ? 0 : (ca == 0 ? -1 : 1);
        // Signed bytes: 0x80 and above sort before ASCII.
        const auto sa = static_cast<signed char>(ca), sb = static_cast<signed char>(cb);
        if (sa != sb)
            return sa < sb ? -1 : 1;
    }
}

char Same(char c) { return c; }

} // namespace

uint64_t StrLength(const char* text) { return text ? std::strlen(text) : 0; }

int StrCompare(const char* a, const char* b) { return CompareWith(a, b, Same); }

int StrCompareNoCase(const char* a, const char* b) { return CompareWith(a, b, AsciiLower); }

bool StrEqualN(const char* a, const char* b, uint64_t n, bool exact)
{
    a = NonNull(a);
    b = NonNull(b);
    for (uint64_t i = 0; i < n; ++i)
    {
        const char ca = exact ? a[i] : AsciiLower(a[i]);
        const char cb = exact ? b[i] : AsciiLower(b[i]);
        if (ca != cb)
            return false;
        // Both texts end here, so they are equal even if n is larger, and nothing past the
        // terminator is read.
        if (ca == 0)
            return true;
    }
    return true;
}

// Returns the code point and moves the cursor past it, 0 at the terminator without moving, or -1
// for a malformed sequence.
int32_t DecodeUTF8Char(const char*& cursor)
{
    const auto lead = static_cast<unsigned char>(*cursor);
    if (lead == 0)
        return 0;
    ++cursor;
    if (lead < 0x80)
        return lead;
    int ones = 0;
    while (ones < 8 && (lead & (0x80u >> ones)))
        ++ones;
    // A lone continuation byte, or seven or eight leading ones, starts nothing.
    if (ones == 1 || ones > 6)
        return -1;
    // Keeps the payload bits of the lead byte. For E2 82 AC, ones is 3 and value starts at 2, then
    // becomes 0x82 and finally 0x20AC.
    int32_t value = lead & ((1 << (7 - ones)) - 1);
    for (int i = 1; i < ones; ++i)
    {
        const auto c = static_cast<unsigned char>(*cursor);
        if (c == 0)
            return -1; // the terminator stays for the caller's loop
        ++cursor;
        if ((c & 0xC0) != 0x80)
            return -1;
        value = (value << 6) | (c & 0x3F);
    }
    return value;
}

bool IsValidUTF8(const char* text)
{
    const char* p = NonNull(text);
    while (*p)
        if (DecodeUTF8Char(p) < 0)
            return false;
    return true;
}
