#include "tessary/String.h"

#include "StringPrint.h"

#include <gtest/gtest.h>

#include <utility>

struct TokenCase
{
    const char* text;
    const char* separators;
    const char* brackets;
    int flags;
    const char* result;
    const char* rest;
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << "'" << c.text << "' flags " << c.flags; }

class SplitTokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(SplitTokenTest, SplitsOutsideBrackets)
{
    const auto& c = GetParam();
    String s(c.text);
    const String result = s.SplitToken(c.separators, c.brackets, c.flags);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(s, c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTokenTest,
    ::testing::Values(
        TokenCase{"f(a b) [c d] e", " ", "()[]", 2, "f(a b)", "[c d] e"},
        TokenCase{"f(a b) [c d] e", " ", "()[]", 0, "[c d] e", "f(a b)"},
        TokenCase{"a  b", " ", "", 1, "", "a b"},              // doubled separator is one literal
        TokenCase{"a,,b,c", ",", "", 3, "a,b", "c"},
        TokenCase{"a b", " ", nullptr, 2, "a", "b"},
        TokenCase{"ab", " ", "", 2, "", "ab"},                 // no separator: nothing split
        TokenCase{"", " ", "", 2, "", ""},
        TokenCase{"\"a;b\";c", ";", "\"\"", 2, "\"a;b\"", "c"}, // quotes open and close
        TokenCase{"(a(b;c);d);e", ";", "()", 2, "(a(b;c);d)", "e"}, // brackets nest
        TokenCase{"(a[b;c);d", ";", "()[]", 2, "(a[b;c)", "d"}, // only the open pair counts
        TokenCase{"(a;b", ";", "()", 2, "", "(a;b"},                 // never closed
        TokenCase{"a);b", ";", "()", 2, "", "a);b"},  // a stray closing byte opens a group
        TokenCase{"x;y;z", ";", "", 2, "x", "y;z"},
        TokenCase{"x;y;z", ";", "", 0, "y;z", "x"},
        TokenCase{"k=v w", "= ", "", 2, "k", "v w"},  // any byte of the set separates
        TokenCase{"(b) c", " ", "(", 2, "", "(b) c"} // a lone opening byte has no partner
        ));

TEST(SplitTokenTest, RepeatedSplittingWalksATokenList)
{
    String s("id=1;name=\"a;b\";params=(x;y)");
    const char* expected[] = {"id=1", "name=\"a;b\"", "params=(x;y)"};
    for (const char* e : expected)
    {
        String token = s.SplitToken(";", "\"\"()", 2);
        if (token.IsEmpty())
            token = std::move(s);
        EXPECT_EQ(token, e);
    }
    EXPECT_TRUE(s.IsEmpty());
}
