#include "tessary/String.h"

#include "StringPrint.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

struct NumberCase
{
    const char* pattern;
    double value;
    const char* expected;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << "'" << c.pattern << "' " << c.value; }

class FormatNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(FormatNumberTest, MatchesPattern)
{
    const auto& c = GetParam();
    String s("previous");
    EXPECT_EQ(s.FormatNumber(c.pattern, c.value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FormatNumberTest,
    ::testing::Values(NumberCase{".0.7", 0.5, "0.5"}, NumberCase{".0.7", 2, "2"},
                      NumberCase{".0.7", 1.23456789, "1.2345679"}, NumberCase{".0.7", -1e-12, "0"},
                      NumberCase{"1.0.3", -0.25, "-0.25"}, NumberCase{"++2", 3, "+03"},
                      NumberCase{".2.4", 1.5, "1.50"}, NumberCase{"0.0.2", 0, ""}, NumberCase{"+", 0, "0"},
                      NumberCase{"++", 0, "+0"}, NumberCase{"+", 2.5, "+2.5"}, NumberCase{"++", -2.5, "-2.5"},
                      NumberCase{".0.2", -0.001, "-0"},          // rounds to zero, keeps its sign
                      NumberCase{"", 1.0 / 3, "0.33333"},        // defaults: I 1, m 0, M 5
                      NumberCase{"3", 7.25, "007.25"},           // only field 0
                      NumberCase{"0", 0.25, ".25"},              // I = 0 drops the integer zero
                      NumberCase{".3", 2.5, "2.5"},              // field 1 alone is the maximum
                      NumberCase{"..3", 2.0, "2"},               // field 2 alone is the maximum
                      NumberCase{".2.2", 2.0, "2.00"},
                      NumberCase{"1.2.1", 2.0, "2.00"},          // D = max(m, M)
                      NumberCase{".0.2", 2.675, "2.68"},         // the nudge away from zero
                      NumberCase{".0.2", -2.675, "-2.68"},
                      NumberCase{"2.0.1", -3.04, "-03"},
                      NumberCase{"x1y.z0.w3", 1.25, "1.25"},     // other characters are skipped
                      NumberCase{".0.2.9", 1.239, "1.24"},       // a third '.' ends the pattern
                      // integer path (D = 0)
                      NumberCase{".0", 2.5, "3"}, NumberCase{".0", -2.5, "-3"}, NumberCase{"3.0", -7, "-007"},
                      NumberCase{"++.0", 0, "+0"}, NumberCase{"+.0", 0, "0"}, NumberCase{"+2.0", 4, "+04"},
                      NumberCase{".0", 4e9, "4000000000"},       // beyond 32 bits stays exact
                      NumberCase{".0", 1e300, "9223372036854775807"}, // saturates, never undefined
                      NumberCase{".0", std::nan(""), "0"}));

TEST(FormatNumberTest, HugeValuesGiveCompleteTexts)
{
    String s;
    s.FormatNumber(".0.2", 1e300);
    EXPECT_EQ(s.Length(), 301u);
    EXPECT_EQ(s[0], '1');
    s.FormatNumber(".0.2", -std::numeric_limits<double>::max());
    EXPECT_EQ(s.Length(), 310u);
    s.FormatNumber("99.99.99", 1.0 / 7); // multi-digit fields are capped, not unbounded
    EXPECT_GT(s.Length(), 40u);
    EXPECT_LT(s.Length(), 200u);
    s.FormatNumber(".0.2", std::numeric_limits<double>::infinity());
    EXPECT_EQ(s, "inf");
    s.FormatNumber(".0.2", -std::numeric_limits<double>::infinity());
    EXPECT_EQ(s, "-inf");
}

TEST(FormatNumberTest, IgnoresTheCLocale)
{
    // Machine texts must keep '.' when a comma locale is active; skip where
    // no such locale is installed.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        GTEST_SKIP() << "no German locale installed";
    String s;
    s.FormatNumber(".0.7", 1.5);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(s, "1.5");
}
