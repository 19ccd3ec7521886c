// The vibrance table (fixed rows, bounds, symmetry, smoothness) and the
// pixel and line kernels.
#include "filters/VibranceKernel.h"

#include "tessary/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

TEST(VibranceTable, FixedRowsHoldTheirValues)
{
    for (int c = 0; c < kVibranceColumns; ++c)
    {
        // Strength scales the gain, so with 0 this row changes nothing, whatever its pivot.
        EXPECT_EQ(VibranceCell(0, c).pivot, 32768);
        EXPECT_EQ(VibranceCell(0, c).strength, 0);
        EXPECT_EQ(VibranceCell(1, c).pivot, 16844);
        EXPECT_GE(VibranceCell(1, c).strength, 1543);
        EXPECT_LE(VibranceCell(1, c).strength, 1589);
        EXPECT_GE(VibranceCell(23, c).strength, 9544);
        EXPECT_LE(VibranceCell(23, c).strength, 11793);
    }
    // Row 6 is checked in three parts: columns 0 to 3, the level stretch from 4 to 20, and column
    // 21, which mirrors column 3 (24 - 21 = 3).
    const int row6[] = {41058, 41058, 41058, 33162};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(VibranceCell(6, c).pivot, row6[c]);
    for (int c = 4; c <= 20; ++c)
    {
        EXPECT_EQ(VibranceCell(6, c).pivot, 25003);
        EXPECT_EQ(VibranceCell(6, c).strength, 21000);
        EXPECT_EQ(VibranceCell(23, c).pivot, 37900);
    }
    EXPECT_EQ(VibranceCell(6, 21).pivot, 33162);
    EXPECT_EQ(VibranceCell(6, 0).strength, 12952);
    EXPECT_EQ(VibranceCell(23, 0).pivot, 42374);
    EXPECT_EQ(VibranceCell(23, 3).pivot, 38163);
    // Columns 3 and 22 share 38163 although the mirror of 3 is 21, so row 23 is not symmetric
    // about red.
    EXPECT_EQ(VibranceCell(23, 22).pivot, 38163);
    EXPECT_EQ(VibranceCell(23, 23).pivot, 40005);
    // Row 6 rises from red toward the other hues.
    for (int c = 1; c <= 4; ++c)
        EXPECT_GT(VibranceCell(6, c).strength, VibranceCell(6, c - 1).strength);
}

TEST(VibranceTable, StaysInRangeIsSymmetricAboutRedAndSmoothAcrossRows)
{
    for (int r = 0; r < kVibranceRows; ++r)
        for (int c = 0; c < kVibranceColumns; ++c)
        {
            const VibranceEntry& e = VibranceCell(r, c);
            EXPECT_GE(e.pivot, 16844);
            EXPECT_LE(e.pivot, 49217);
            EXPECT_GE(e.strength, 0);
            EXPECT_LE(e.strength, 21545);
            // The fixed rows 0, 1 and 6 are symmetric about red; the rows
            // between them lean slightly toward row 23, whose tuning is not.
            if (r <= 6 && c > 0)
            {
                // Column 0 is skipped because it is its own mirror, and kVibranceColumns - 0 would
                // lie past the last column. The tolerance is 0 for the fixed rows and about half a
                // percent elsewhere: a strength of 21000 allows 1 + 105 = 106.
                const VibranceEntry& m = VibranceCell(r, kVibranceColumns - c);
                const bool fixedRow = r == 0 || r == 1 || r == 6;
                EXPECT_NEAR(e.pivot, m.pivot, fixedRow ? 0 : e.pivot / 200) << r << " " << c;
                EXPECT_NEAR(e.strength, m.strength, fixedRow ? 0 : 1 + e.strength / 200) << r << " " << c;
            }
        }
    // Between fixed rows each column moves one way only (no ripples).
    const int fixed[] = {1, 6, 23};
    for (int c = 0; c < kVibranceColumns; ++c)
        for (int k = 0; k + 1 < 3; ++k)
        {
            const int a = fixed[k], b = fixed[k + 1];
            // The end points set the direction; multiplying the steps by it turns rising and
            // falling columns into one test for not negative, which allows level steps. The pair 0
            // and 1 is left out, since no row lies between them.
            const int sign = (VibranceCell(b, c).strength > VibranceCell(a, c).strength) ? 1 : -1;
            for (int r = a + 1; r <= b; ++r)
                EXPECT_GE(sign * (VibranceCell(r, c).strength - VibranceCell(r - 1, c).strength), 0) << r << " " << c;
        }
}

// Packs H from bit 32 up, S in bits 16 to 31 and V in bits 0 to 15. Nothing is masked, so an S or
// V above 65535 would spill into the field above it.
uint64_t Hsv(uint64_t h, uint64_t s, uint64_t v) { return (h << 32) | (s << 16) | v; }

TEST(VibranceHSV64, LeavesBlackGreyAndFullySaturatedPixelsAlone)
{
    for (uint64_t hsv : {Hsv(1000, 30000, 0), Hsv(1000, 0, 40000), Hsv(1000, 65535, 40000)})
        EXPECT_EQ(VibranceHSV64(hsv, 1.0), hsv);
    EXPECT_EQ(VibranceHSV64(Hsv(1000, 30000, 40000), 0.0), Hsv(1000, 30000, 40000));
}

TEST(VibranceHSV64, PixelAtThePivotGainsTheFullStrength)
{
    // V = 65535 is row 23 exactly and hue 0 is column 0 exactly: no interpolation.
    const VibranceEntry& e = VibranceCell(23, 0);
    // Pivots are fractions of 65536 while S runs to 65535, hence the rescaling: 42374 becomes
    // 42373.
    const uint64_t s = static_cast<uint64_t>(std::lround(e.pivot * 65535.0 / 65536));
    for (double x : {0.3, 1.0})
    {
        const uint64_t out = VibranceHSV64(Hsv(0, s, 65535), x);
        // The exponent maps the pivot to 1/2, where 4 * (b - b * b) peaks at 1, so the gain there
        // is strength * x. The floor and the rounded s explain the tolerance of 1 below.
        const double b = std::pow(s / 65535.0, -std::log(2.0) / std::log(e.pivot / 65536.0));
        const int64_t delta = static_cast<int64_t>(std::floor(e.strength * 4 * x * (b - b * b)));
        EXPECT_EQ((out >> 16) & 0xFFFF, s + delta);
        EXPECT_NEAR(double(delta), e.strength * x, 1.0);
        EXPECT_EQ(out & 0xFFFF, 65535u);
        EXPECT_EQ(out >> 32, 0u);
    }
}

TEST(VibranceHSV64, InterpolatesBetweenCells)
{
    // Halfway between rows 6 and 7 and between columns 4 and 5.
    const uint64_t v = static_cast<uint64_t>(6.5 * 65535 / 23), h = 4 * 65536 / 24 + 65536 / 48;
    // v is 18520 and h is 10922 + 1365 = 12287, both just under the halfway point through
    // truncation. The checks ask for a gain and an untouched V, not for the exact blend.
    const uint64_t out = VibranceHSV64(Hsv(h, 20000, v), 1.0);
    EXPECT_GT((out >> 16) & 0xFFFF, 20000u);
    EXPECT_EQ(out & 0xFFFF, v);
}

TEST(VibranceLine16, ColourOrderAndCmykInversionGiveTheSameColour)
{
    // A weakly saturated orange, as B,G,R (blue first) with alpha, and R,G,B.
    const uint16_t bgra[4] = {20000, 30000, 40000, 12345};
    const uint16_t rgb[3] = {40000, 30000, 20000};
    uint16_t outBgra[4], outRgb[3];
    VibranceLine16(bgra, outBgra, 1, 4, false, false, 1.0);
    VibranceLine16(rgb, outRgb, 1, 3, true, false, 1.0);
    EXPECT_EQ(outBgra[3], 12345);
    EXPECT_EQ(outBgra[0], outRgb[2]);
    EXPECT_EQ(outBgra[1], outRgb[1]);
    EXPECT_EQ(outBgra[2], outRgb[0]);
    // More saturated: the spread between the largest and smallest grows.
    EXPECT_GT(outRgb[0] - outRgb[2], 20000);

    // Inverting the first three samples gives the same orange, so the output must be the inverse
    // of the RGB result. The fourth sample is copied, not inverted: 777 stays 777.
    const uint16_t cmyk[4] = {65535 - 40000, 65535 - 30000, 65535 - 20000, 777};
    uint16_t outCmyk[4];
    VibranceLine16(cmyk, outCmyk, 1, 4, true, true, 1.0);
    EXPECT_EQ(outCmyk[0], 65535 - outRgb[0]);
    EXPECT_EQ(outCmyk[1], 65535 - outRgb[1]);
    EXPECT_EQ(outCmyk[2], 65535 - outRgb[2]);
    EXPECT_EQ(outCmyk[3], 777);
}

TEST(VibranceLine16, GreyPixelsPassThroughInPlace)
{
    uint16_t line[6] = {5000, 5000, 5000, 60000, 60000, 60000};
    // Input and output are the same buffer, so a pixel left alone must still hold its value
    // afterwards.
    VibranceLine16(line, line, 2, 3, false, false, 1.0);
    EXPECT_EQ(line[0], 5000);
    EXPECT_EQ(line[5], 60000);
}

} // namespace
