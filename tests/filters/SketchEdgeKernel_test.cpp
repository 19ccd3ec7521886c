// Sketch-edge kernel against its formula, and its pinned behaviours.
#include "filters/SketchEdgeKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Rows of 5 ARGB pixels (4 samples, 3 colour) given per pixel as one grey
// colour value and an alpha.
std::vector<uint8_t> Row(std::initializer_list<int> greys)
{
    std::vector<uint8_t> r;
    for (int g : greys)
        r.insert(r.end(), {uint8_t(g), uint8_t(g), uint8_t(g), 200});
    return r;
}

TEST(SketchEdge, FlatAreaKeepsItsValue)
{
    const std::vector<uint8_t> flat = Row({90, 90, 90, 90, 90});
    std::vector<uint8_t> out(12);
    SketchEdgeLine8(MakeSketchEdgeSettings(100, 200, 12), 4, 3, flat.data(), flat.data(), flat.data(), out.data(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(out[static_cast<std::size_t>(4 * i)], 90);
        EXPECT_EQ(out[static_cast<std::size_t>(4 * i + 3)], 200);
    }
}

TEST(SketchEdge, StrongEdgeTurnsBlackAtFullOpacityAndNothingChangesAtZero)
{
    const std::vector<uint8_t> edge = Row({0, 0, 255, 255, 255});
    std::vector<uint8_t> out(12);
    // Multiply 100: g = 255 gives k = 640 * 25.5^1.2, far above 16384.
    SketchEdgeLine8(MakeSketchEdgeSettings(100, 100, 12), 4, 3, edge.data(), edge.data(), edge.data(), out.data(), 3);
    EXPECT_EQ(out[4 * 1], 0);     // the pixel on the edge
    EXPECT_EQ(out[4 * 1 + 3], 200); // alpha copied
    EXPECT_EQ(out[4 * 2], 255);   // flat beyond the edge
    SketchEdgeLine8(MakeSketchEdgeSettings(0, 100, 12), 4, 3, edge.data(), edge.data(), edge.data(), out.data(), 3);
    EXPECT_EQ(out[4 * 1], 255);
    EXPECT_EQ(out[4 * 2], 255);
}

TEST(SketchEdge, SixteenBitLineMatchesTheFormula)
{
    // Grey with alpha (2 samples, 1 colour), rows of 6 pixels, output of 4.
    const uint16_t above[12] = {1000, 9, 5000, 9, 30000, 9, 31000, 9, 32000, 9, 64000, 9};
    const uint16_t row[12] = {2000, 8, 6000, 8, 28000, 8, 33000, 8, 40000, 8, 60000, 8};
    const uint16_t below[12] = {3000, 7, 9000, 7, 26000, 7, 35000, 7, 41000, 7, 50000, 7};
    const SketchEdgeSettings st = MakeSketchEdgeSettings(70, 150, 10);
    uint16_t out[8];
    SketchEdgeLine16(st, 2, 1, above, row, below, out, 4);
    for (int i = 0; i < 4; ++i)
    {
        const int p = 2 * (i + 1);
        const double vi = double(above[p]) - below[p], hj = double(row[p + 2]) - row[p - 2];
        const double g = std::sqrt(vi * vi + hj * hj) * 256 / 65536;
        double k = std::floor(640 * std::pow(g / 15.0, 1.0) + 0.5);
        if (k > 16384)
            k = 16384;
        const int64_t factor = 16384 - int64_t(70 * 16384 / 100) * int64_t(k) / 16384;
        EXPECT_EQ(out[2 * i], (row[p] * factor) >> 14) << i;
        EXPECT_EQ(out[2 * i + 1], 8);
    }
}

} // namespace
