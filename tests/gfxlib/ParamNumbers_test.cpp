// The number readers of descriptor and parameter texts.
#include "gfxlib/ParamNumbers.h"

#include <gtest/gtest.h>

namespace
{

// Runs tables of texts through ParseParamInt and ParseParamDouble and compares each result with
// the expected number, naming the text on a mismatch. The rows pin how the readers treat malformed
// input: they return the number read so far, or 0, rather than report an error.
struct IntCase
{
    const char* text;
    int32_t expected;
};

TEST(ParamNumbers, ParseParamIntTable)
{
    // Words count only as a whole, so "yes" gives 1 but "yesterday" 0. Values keep their low 32
    // bits: 0x100000001 gives 1 and 2147483648 wraps to INT32_MIN.
    const IntCase cases[] = {
        {nullptr, 0},
        {"", 0},
        {"17", 17},
        {"-17", -17},
        {"12abc", 12},
        {"0x1F", 31},
        {"0X1f", 31},
        {"#1f", 31},
        {"#FF", 255},
        {"-0x10", -16},
        {"-#10", -16},
        {"false", 0},
        {"No", 0},
        {"TRUE", 1},
        {"yes", 1},
        {"yesterday", 0},
        {"abc", 0},
        {" 5", 0},
        {"0xFFFFFFFF", -1},
        {"0x100000001", 1},
        {"2147483648", INT32_MIN},
        {"0xFF000000", static_cast<int32_t>(0xFF000000u)},
        {"0x", 0},
        {"-", 0},
        {"007", 7},
        {"1.9", 1},
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(ParseParamInt(c.text), c.expected) << (c.text ? c.text : "(null)");
}

struct DoubleCase
{
    const char* text;
    double expected;
};

TEST(ParamNumbers, ParseParamDoubleTable)
{
    // Unlike the integer reader, this one skips leading blanks and tabs. Comma and point both
    // separate decimals, and exponents are not read, so "1e5" stops at 1.
    const DoubleCase cases[] = {
        {nullptr, 0}, {"", 0},        {"2.5", 2.5}, {"2,5", 2.5}, {" \t-1,5", -1.5},
        {"+3", 3},    {"1.2.3", 1.2}, {"1e5", 1},   {".5", 0.5},  {"-.25", -0.25},
        {"0.1", 0.1}, {"10-2", 10},   {"--1", 0},   {"100", 100}, {"1.0000001", 1.0000001},
    };
    for (const DoubleCase& c : cases)
        EXPECT_DOUBLE_EQ(ParseParamDouble(c.text), c.expected) << (c.text ? c.text : "(null)");
}

} // namespace
