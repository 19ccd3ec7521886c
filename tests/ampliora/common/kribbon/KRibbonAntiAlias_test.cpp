#include "KRibbonAntiAlias.h"
#include "KRibbonKernels.h"

#include "tessary/SimdSwitch.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

// A band of engine pixels with room around it, one channel used.
struct Band
{
    static constexpr int kPad = 64;
    int width, rows;
    std::vector<uint32_t> input, edges, output;

    Band(int w, int h, const std::function<int(int, int)>& value)
        : width(w), rows(h), input(size_t(w) * h + 2 * kPad), edges(input.size()), output(input.size())
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                In()[size_t(y) * w + x] = uint32_t(value(x, y));
    }
    uint32_t* In() { return input.data() + kPad; }
    uint32_t* Edges() { return edges.data() + kPad; }
    uint32_t* Out() { return output.data() + kPad; }

    // The edge map from the engine's pass, then anti-aliasing of rows 7 .. rows - 8.
    void Run(bool simd, int32_t weight = 16384)
    {
        const KRibbonKernels kernels = SelectKRibbonKernels(simd);
        for (int y = 1; y < rows - 1; ++y)
            kernels.edgesRow(In() + y * width, Edges() + y * width, width, width, weight, weight);
        const KRibbonAntiAliaser aliaser(width, width, simd);
        for (int y = 7; y < rows - 7; ++y)
            aliaser.Row(In() + y * width, Edges() + y * width, Out() + y * width, 1);
    }
    int Smoothed(int x, int y) { return int(Out()[size_t(y) * width + x] & 0xFF); }
    int Source(int x, int y) { return int(In()[size_t(y) * width + x] & 0xFF); }
};

// Dark above a line that falls one pixel every `stair` pixels, bright below.
int Stairs(int x, int y, int stair)
{
    return y >= 12 + x / stair ? 220 : 30;
}

TEST(KRibbonAntiAliasTest, StairStepsAreSmoothedAndStraightEdgesKept)
{
    for (bool simd : {false, true})
    {
        Band stairs(48, 40, [](int x, int y) { return Stairs(x, y, 3); });
        stairs.Run(simd);
        int changed = 0;
        for (int y = 7; y < 33; ++y)
            for (int x = 8; x < 40; ++x)
            {
                const int v = stairs.Smoothed(x, y), s = stairs.Source(x, y);
                if (v != s)
                {
                    ++changed;
                    EXPECT_GT(v, 30) << "a smoothed sample lies between the two levels";
                    EXPECT_LT(v, 220);
                    EXPECT_LE(std::abs(y - (12 + x / 3)), 1) << "only next to the edge";
                }
            }
        EXPECT_GT(changed, 10) << (simd ? "vector" : "scalar");

        // a straight edge has no stair to match
        Band straight(48, 40, [](int, int y) { return y >= 20 ? 220 : 30; });
        straight.Run(simd);
        for (int y = 7; y < 33; ++y)
            for (int x = 0; x < 48; ++x)
                ASSERT_EQ(straight.Smoothed(x, y), straight.Source(x, y));
    }
}

TEST(KRibbonAntiAliasTest, WeakEdgesAreNeverSmoothed)
{
    // The edge weights scale the edge map: the same stairs with an edge byte
    // of at most 16 everywhere are copied as they are.
    Band faint(48, 40, [](int x, int y) { return Stairs(x, y, 3); });
    faint.Run(true, 1);
    for (int y = 7; y < 33; ++y)
        for (int x = 0; x < 48; ++x)
        {
            ASSERT_LE(int(faint.Edges()[size_t(y) * 48 + x] & 0xFF), 16);
            ASSERT_EQ(faint.Smoothed(x, y), faint.Source(x, y));
        }
}

TEST(KRibbonAntiAliasTest, VectorSearchEqualsTheScalarSearch)
{
    // stairs of every length in every orientation, a wedge, texture and noise
    auto scene = [](int x, int y)
    {
        const uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
        if ((x / 24 + y / 24) % 2)
            return int((h >> 11) % 256);
        const int stair = 2 + (x / 24) % 6;
        const bool flip = (y / 24) % 2;
        const int lx = x % 24, ly = y % 24;
        const bool below = flip ? lx >= 4 + ly / stair : ly >= 4 + lx / stair;
        return below ? 200 + int(h % 5) : 40 + int(h % 7);
    };
    Band scalar(192, 96, scene), vector(192, 96, scene);
    scalar.Run(false, 9000);
    vector.Run(true, 9000);
    EXPECT_EQ(scalar.output, vector.output);
    EXPECT_EQ(scalar.edges, vector.edges);
    int changed = 0;
    for (int y = 7; y < 89; ++y)
        for (int x = 0; x < 192; ++x)
            changed += scalar.Smoothed(x, y) != scalar.Source(x, y);
    EXPECT_GT(changed, 100);
}

} // namespace
