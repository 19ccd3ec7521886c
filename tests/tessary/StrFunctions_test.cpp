/*
 * Checks functions on NUL-terminated bytes: comparison, length, and encoding, decoding and
 * validating UTF-8, mostly with tables of edge cases. The comparison, length and validity
 * functions take a null pointer as empty text. Encoding goes through String::AppendUTF8, and its
 * result is fed back to DecodeUTF8Char, which advances the caller's pointer, so both must agree on
 * the same byte forms. These reach six bytes, beyond standard UTF-8, which ends at four bytes and
 * U+10FFFF.
 */
#include "tessary/StrFunctions.h"
#include "tessary/String.h"

#include <gtest/gtest.h>

#include <string>

struct CompareCase
{
    const char* a;
    const char* b;
    // Results are exactly -1, 0 or 1, so swapping the arguments must give the negated value.
    int exact;
    int noCase;
};

TEST(StrFunctionsTest, CompareOrdersSignedBytesAndPrefixesFirst)
{
    // '[' is 0x5B, above 'A' (0x41) but below 'a' (0x61), which is why the last case changes sign
    // once 'A' is folded.
    const CompareCase cases[] = {
        {nullptr, "", 0, 0},
        {nullptr, nullptr, 0, 0},
        {"ab", "abc", -1, -1},
        {"abc", "ab", 1, 1},
        {"a", "\xC3", 1, 1},       // 0xC3 is negative as a signed byte
        {"ab", "ab\xC3", -1, -1},  // a prefix sorts first even before a high byte
        {"ABC", "abc", -1, 0},
        {"\xC3\x84", "\xC3\xA4", -1, -1}, // only ASCII folds: A-umlaut differs from a-umlaut
        {"b", "a", 1, 1},
        {"[", "a", -1, -1}, // '[' lies between 'Z' and 'a': folding lowers letters
        {"[", "A", 1, -1},
    };
    for (const auto& c : cases)
    {
        // A std::string must not be built from a null pointer, hence the substitute text.
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " vs " + (c.b ? c.b : "(null)"));
        EXPECT_EQ(StrCompare(c.a, c.b), c.exact);
        EXPECT_EQ(StrCompareNoCase(c.a, c.b), c.noCase);
        EXPECT_EQ(StrCompare(c.b, c.a), -c.exact);
    }
}

TEST(StrFunctionsTest, LengthAndEqualN)
{
    EXPECT_EQ(StrLength(nullptr), 0u);
    EXPECT_EQ(StrLength("abc"), 3u);
    // The third argument caps the bytes compared and the fourth asks for exact case. These texts
    // first differ at the fourth byte, so 3 matches and 4 does not; a cap of 0 makes even x and y
    // equal.
    EXPECT_TRUE(StrEqualN("abcdef", "abcxyz", 3, true));
    EXPECT_FALSE(StrEqualN("abcdef", "abcxyz", 4, true));
    EXPECT_TRUE(StrEqualN("ABCd", "abcD", 4, false));
    EXPECT_FALSE(StrEqualN("ABCd", "abcD", 4, true));
    EXPECT_TRUE(StrEqualN("ab", "ab", 10, true)); // both end together
    EXPECT_FALSE(StrEqualN("ab", "abc", 10, true));
    EXPECT_TRUE(StrEqualN(nullptr, "", 5, true));
    EXPECT_TRUE(StrEqualN("x", "y", 0, true));
}

TEST(Utf8Test, EncodingUsesOneToSixBytes)
{
    struct Case
    {
        uint32_t cp;
        const char* bytes;
    };
    // The values sit on both sides of each change in length, such as 0x7F and 0x80. As a worked
    // case, 0x20AC splits into the bits 0010, 000010 and 101100, which gives E2 82 AC.
    const Case cases[] = {
        {0x41, "\x41"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.cp);
        String s("x");
        EXPECT_EQ(s.AppendUTF8(c.cp), static_cast<int>(StrLength(c.bytes)));
        EXPECT_EQ(s, String("x") + c.bytes);
        // and back
        const char* p = s.c_str() + 1;
        EXPECT_EQ(DecodeUTF8Char(p), static_cast<int32_t>(c.cp));
        // Reaching the NUL shows that decoding consumed the whole sequence.
        EXPECT_EQ(*p, 0);
    }
}

TEST(Utf8Test, CodePointsWithoutAUtf8FormAppendNothing)
{
    String s("x");
    // The six-byte form carries 31 bits, so values from 0x80000000 up have no encoding.
    EXPECT_EQ(s.AppendUTF8(0x80000000u), 0);
    EXPECT_EQ(s.AppendUTF8(0xFFFFFFFFu), 0);
    EXPECT_EQ(s.AppendUTF8(0), 0); // a NUL cannot be held
    EXPECT_EQ(s, "x");
}

TEST(Utf8Test, DecodingInvalidSequences)
{
    struct Case
    {
        const char* text;
        int32_t result;
        int consumed;
    };
    // Each invalid case moves the cursor at least one byte but not past the NUL, so a loop over
    // bad text still reaches its end.
    const Case cases[] = {
        {"\xC3", -1, 1},           // the NUL continuation stays under the cursor
        {"\xE2\x82", -1, 2},
        {"\x80zz", -1, 1},         // lone continuation byte
        {"\xFE\x80", -1, 1},       // seven leading ones
        {"\xFF", -1, 1},           // eight leading ones
        {"\xC3(z", -1, 2},         // bad continuation byte is consumed
        {"\xC0\x81", 1, 2},        // overlong forms are accepted
        {"\xC3\xA4z", 0xE4, 2},
        {"", 0, 0},                // at the end the cursor stays
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const char* p = c.text;
        EXPECT_EQ(DecodeUTF8Char(p), c.result);
        EXPECT_EQ(p - c.text, c.consumed);
    }
}

TEST(Utf8Test, ValidityOfWholeTexts)
{
    EXPECT_TRUE(IsValidUTF8(nullptr));
    EXPECT_TRUE(IsValidUTF8(""));
    // The literal is split because a hex escape swallows all hex digits that follow, and the 'e'
    // would become part of \x9F.
    EXPECT_TRUE(IsValidUTF8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"));
    EXPECT_FALSE(IsValidUTF8("abc\xC3"));
    EXPECT_FALSE(IsValidUTF8("\xA4"));
    EXPECT_FALSE(IsValidUTF8("ok\xE2\x82z"));
}
