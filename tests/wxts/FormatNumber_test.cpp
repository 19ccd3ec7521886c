/*
 * Checks how numbers become text and how text becomes a number again. One table runs through both
 * FormatNumber and FormatNumberC, which have to agree as long as the locale uses a decimal point.
 * Later tests switch the locale, and then only FormatNumber follows it. StringToDouble takes the
 * locale's separator as well as a point, and keeps the caller's value when it refuses a text.
 */
#include "wxts/FormatNumber.h"

#include "support/ScopedLocale.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{

// minDigits counts the digits before the point without the sign, so 3 turns -7.25 into "-007.25".
// Zeros at the end are dropped down to minDecimals: with 2 and 4, 1.5 gives "1.50".
struct FormatCase
{
    int minDigits, minDecimals, maxDecimals;
    double value;
    const char* expected;
};

// 2.5 without decimals gives "3", where printf alone would round the tie to the even 2. A negative
// value that rounds to zero can keep its sign, as -0.00001 does, while -1e-13 gives a plain "0". A
// negative maximum counts as 0.
const FormatCase kFormatCases[] = {
    {0, 0, 4, 2.5, "2.5"},
    {0, 0, 4, 3.0, "3"},
    {0, 0, 4, -0.00001, "-0"},
    {3, 0, 2, 7.25, "007.25"},
    {3, 0, 2, -7.25, "-007.25"},
    {0, 2, 4, 1.5, "1.50"},
    {0, 2, 4, 1.23456, "1.2346"},
    {0, 0, 0, 2.5, "3"},
    {0, 0, 2, 0.004999999999999, "0.01"}, // the nudge away from zero
    {0, 0, 3, 1e-13, "0"},
    {0, 0, 3, -1e-13, "0"},
    {2, 1, 3, 0, "00.0"},
    {0, 0, 3, 118.11023622, "118.11"},
    {0, 3, 2, 1.5, "1.50"}, // minimum decimals never exceed the maximum
    {0, 0, -4, 2.5, "3"},
    {0, 0, 2, 1e15, "1000000000000000"},
};

class FormatNumberTest : public ::testing::TestWithParam<FormatCase>
{
};

} // namespace

TEST_P(FormatNumberTest, ShapesThePrintedValue)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatNumber(c.minDigits, c.minDecimals, c.maxDecimals, c.value), c.expected);
    EXPECT_EQ(FormatNumberC(c.minDigits, c.minDecimals, c.maxDecimals, c.value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatNumberTest, ::testing::ValuesIn(kFormatCases));

TEST(FormatNumberTest, AnyMagnitudeGivesItsWholeText)
{
    // DBL_MAX is about 1.8e308, so it has 309 digits before the point. The decimals are all zero
    // and are dropped.
    const wxString huge = FormatNumber(0, 0, 20, DBL_MAX);
    EXPECT_EQ(huge.length(), 309u);
    EXPECT_TRUE(huge.StartsWith("17976931348623157"));
    // The C library's own printing is the reference for the digits.
    char reference[400];
    std::snprintf(reference, sizeof reference, "%.0f", -1e300);
    const wxString hugeC = FormatNumberC(0, 0, 100, -1e300);
    EXPECT_EQ(hugeC, reference);
    EXPECT_EQ(hugeC.length(), 302u);
    EXPECT_EQ(FormatNumberC(0, 100, 100, -1e300).length(), 403u) << "sign, 301 digits, point, 100 decimals";
    double back = 0;
    // The long text must also read back to exactly the same double.
    EXPECT_TRUE(StringToDouble(hugeC, back));
    EXPECT_EQ(back, -1e300);
}

TEST(FormatNumberTest, NonFiniteValuesGiveNoText)
{
    EXPECT_TRUE(FormatNumber(0, 0, 2, INFINITY).empty());
    EXPECT_TRUE(FormatNumberC(0, 0, 2, -INFINITY).empty());
    EXPECT_TRUE(FormatNumber(0, 0, 2, NAN).empty());
}

TEST(FormatNumberTest, UserTextsFollowTheLocaleMachineTextsDoNot)
{
    amtest::ScopedLocale german("de_DE.UTF-8");
    if (!german.Ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    EXPECT_EQ(FormatNumber(0, 0, 4, 2.5), "2,5");
    EXPECT_EQ(FormatNumber(3, 1, 4, -7.25), "-007,25");
    EXPECT_EQ(FormatNumber(0, 0, 4, 3.0), "3");
    EXPECT_EQ(FormatNumberC(0, 0, 4, 2.5), "2.5");

    double value = 0;
    // A point is still accepted under the comma locale, so texts from FormatNumberC stay readable
    // there.
    EXPECT_TRUE(StringToDouble("2.5", value));
    EXPECT_EQ(value, 2.5);
    EXPECT_TRUE(StringToDouble("2,75", value));
    EXPECT_EQ(value, 2.75);
}

TEST(FormatNumberTest, SeparatorsOfSeveralBytesAreRecognised)
{
    amtest::ScopedLocale farsi("fa_IR.UTF-8");
    if (!farsi.Ok())
        GTEST_SKIP() << "fa_IR.UTF-8 is not installed";
    // This separator may take several bytes. Code that looks for a single character would miss it,
    // and 3.0 would keep its zeros.
    const std::string separator = std::localeconv()->decimal_point;
    EXPECT_EQ(FormatNumber(0, 0, 4, 2.5), wxString::FromUTF8("2" + separator + "5"));
    EXPECT_EQ(FormatNumber(0, 0, 4, 3.0), "3");
    EXPECT_EQ(FormatNumberC(0, 0, 4, 2.5), "2.5");
}

TEST(FormatNumberTest, ReadingNumbers)
{
    struct Row
    {
        const char* text;
        bool ok;
        double value;
    };
    const Row rows[] = {
        {"2.5", true, 2.5}, {"  -3  ", true, -3}, {"1e3", true, 1000}, {"0", true, 0},    {"", false, 0},
        {"abc", false, 0},  {"2.5x", false, 0},   {"inf", false, 0},   {"nan", false, 0}, {"1e999", false, 0},
    };
    for (const Row& row : rows)
    {
        // 42 shows that a refused text leaves the variable alone. strtod accepts "inf" and "nan"
        // and turns "1e999" into infinity, so these need a check of their own.
        double value = 42;
        EXPECT_EQ(StringToDouble(row.text, value), row.ok) << row.text;
        EXPECT_EQ(value, row.ok ? row.value : 42) << row.text;
    }
}
