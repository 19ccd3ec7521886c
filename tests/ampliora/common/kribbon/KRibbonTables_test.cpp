/*
 * Pins the constant tables and small fixed-point helpers behind the engine: edge pattern sets,
 * interpolation weights per phase, contrast strength, reciprocal division, and the directions and
 * lattice noise for artificial detail. Weights are integers in which 16384 stands for 1.0. Some
 * tests compare exact numbers, others check a property such as a sum, a symmetry or a range over a
 * whole table. The exact numbers matter because a changed table entry changes the output image.
 */
#include "kribbon/KRibbonTables.h"

#include "KRibbonKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>

namespace
{

// Set i has i / 2 + 1 base orientations and patterns i + 3 wide, so the anchor column i - j + 1
// stays inside the pattern for every j.
TEST(KRibbonPatternSetsTest, CountsTargetsAndFilterWeightsArePinned)
{
    const int orientations[] = {1, 2, 2, 3, 3, 4};
    // (top, middle = bottom) of the filter of each orientation, per set
    const std::vector<std::pair<int, int>> filters[] = {
        {{166, 172}},
        {{204, 153}, {70, 220}},
        {{224, 144}, {108, 201}},
        {{235, 138}, {143, 184}, {62, 224}},
        {{243, 134}, {166, 172}, {89, 211}},
        {{248, 131}, {182, 164}, {117, 197}, {59, 226}},
    };
    const KRibbonPatternSet* sets = GetKRibbonPatternSets();
    for (int i = 0; i < kKRibbonPatternSetCount; ++i)
    {
        const KRibbonPatternSet& set = sets[i];
        EXPECT_EQ(set.orientationCount, orientations[i]) << i;
        EXPECT_EQ(set.target, 1275 + 510 * i);
        // Each orientation appears mirrored and in four quarter turns, hence the factor 8. The
        // sizes are asserted because the loops below index by them.
        ASSERT_EQ(set.detection.size(), size_t(8 * orientations[i]));
        ASSERT_EQ(set.filter.size(), set.detection.size());
        for (int j = 0; j < set.orientationCount; ++j)
        {
            const KRibbonPattern& f = set.filter[size_t(j)];
            EXPECT_EQ(f.At(0, 1), filters[i][size_t(j)].first) << i << "/" << j;
            EXPECT_EQ(f.At(1, 1), filters[i][size_t(j)].second);
            EXPECT_EQ(f.At(2, 1), filters[i][size_t(j)].second);
            const KRibbonPattern& d = set.detection[size_t(j)];
            EXPECT_EQ(d.width, i + 3);
            EXPECT_EQ(d.height, 3);
            EXPECT_EQ(d.anchorX, i - j + 1);
            EXPECT_EQ(d.anchorY, 1);
        }
        for (const KRibbonPattern& d : set.detection)
        {
            // With weights that sum to 0, a flat area gives no response whatever its brightness.
            EXPECT_EQ(std::accumulate(d.weights.begin(), d.weights.end(), 0), 0);
            int positive = 0;
            for (int32_t w : d.weights)
                positive += std::max(w, 0);
            // The positive weights sum to 5 + 2i: in set 0 a step from 0 to 255 gives 255 * 5 =
            // 1275.
            EXPECT_EQ(255 * positive, set.target) << "a clean step reaches the target exactly";
        }
    }
}

TEST(KRibbonPatternSetsTest, OrientationsAreMirrorsAndQuarterTurns)
{
    for (int i = 0; i < kKRibbonPatternSetCount; ++i)
    {
        const KRibbonPatternSet& set = GetKRibbonPatternSets()[i];
        // The list starts with the base patterns, then their mirrors; together they form a group,
        // and three turned copies of that group follow in order.
        const size_t count = size_t(set.orientationCount), group = 2 * count;
        for (const auto* list : {&set.detection, &set.filter})
        {
            for (size_t k = 0; k < count; ++k)
                EXPECT_EQ((*list)[count + k], KRibbonMirrorPattern((*list)[k]));
            for (size_t k = 0; k < group; ++k)
            {
                KRibbonPattern p = (*list)[k];
                for (int turn = 1; turn <= 3; ++turn)
                {
                    // The pattern is turned further on each pass, so after the loop it has had
                    // three turns and the check below makes the fourth.
                    p = KRibbonTurnPattern(p);
                    EXPECT_EQ((*list)[turn * group + k], p) << i << " " << k << " turn " << turn;
                }
                EXPECT_EQ(KRibbonTurnPattern(p), (*list)[k]) << "four turns give the pattern back";
            }
        }
    }
}

TEST(KRibbonPhaseTablesTest, PinnedWeightsAndSums)
{
    for (int bits : {7, 8, 10, 14})
    {
        const KRibbonPhaseTables t = BuildKRibbonPhaseTables(bits, 0);
        const int u = t.phases;
        ASSERT_EQ(u, 1 << bits);
        EXPECT_EQ(t.phaseMask, u - 1);
        // These are 1/6, 4/6 and 1/6 of 16384, each rounded. They add up to 16385, which is why
        // the sums below are allowed to be off by 2.
        EXPECT_EQ(std::vector<int32_t>(t.bspline.begin(), t.bspline.begin() + 4),
                  (std::vector<int32_t>{2731, 10923, 2731, 0}));
        EXPECT_EQ(std::vector<int32_t>(t.cubic.begin(), t.cubic.begin() + 4),
                  (std::vector<int32_t>{0, 16384, 0, 0}));
        EXPECT_EQ(t.lanczos[2], 16384) << "phase 0 copies the centre";
        EXPECT_EQ(t.ramp[0], 0);
        EXPECT_EQ(t.ramp[size_t(u / 2)], 8192);
        // The ramp has one entry more than there are phases, so that its end value of exactly 1.0
        // can be read.
        EXPECT_EQ(t.ramp[size_t(u)], 16384);
        for (int p = 0; p < u; ++p)
        {
            const auto* l = &t.lanczos[size_t(p) * 6];
            // rescaled by trunc(2^30 / sum) >> 16: each of the six loses its
            // fraction, so the row sum lies in 16384 - 6 .. 16384
            const int lanczosSum = std::accumulate(l, l + 6, 0);
            EXPECT_LE(lanczosSum, 16384) << "phase " << p;
            EXPECT_GE(lanczosSum, 16384 - 6) << "phase " << p;
            const auto* b = &t.bspline[size_t(p) * 4];
            EXPECT_NEAR(std::accumulate(b, b + 4, 0), 16384, 2);
            const auto* c = &t.cubic[size_t(p) * 4];
            EXPECT_NEAR(std::accumulate(c, c + 4, 0), 16384, 2);
        }
        for (int i = 1; i <= u; ++i)
            ASSERT_GE(t.ramp[size_t(i)], t.ramp[size_t(i - 1)]);
    }
    // the half phase of the Lagrange cubic: (-1, 9, 9, -1) / 16
    const KRibbonPhaseTables t = BuildKRibbonPhaseTables(8, 0);
    // With 256 phases the half phase is row 128 of four weights, and 16384 * 9 / 16 is 9216.
    EXPECT_EQ(std::vector<int32_t>(t.cubic.begin() + 128 * 4, t.cubic.begin() + 129 * 4),
              (std::vector<int32_t>{-1024, 9216, 9216, -1024}));
}

TEST(KRibbonPhaseTablesTest, RadialFalloffFollowsTheSensitivity)
{
    const KRibbonPhaseTables none = BuildKRibbonPhaseTables(7, 0);
    for (int32_t w : none.radial)
        EXPECT_EQ(w, 16384) << "no falloff: the plain 5 x 5 envelope";
    // The 25 weights form a 5 x 5 square with its centre at index 12. At this falloff a direct
    // neighbour reaches exactly 0, and those farther away, which would turn negative, must be held
    // at 0.
    const KRibbonPhaseTables full = BuildKRibbonPhaseTables(7, 16384);
    for (int k = 0; k < 25; ++k)
        EXPECT_EQ(full.radial[k], k == 12 ? 16384 : 0) << "sensitivity 1: only the pixel itself";
    // falloff 3775 (the Generic preset): 16384 - trunc(3775 sqrt(r^2 + c^2))
    const KRibbonPhaseTables generic = BuildKRibbonPhaseTables(7, 3775);
    // Index 12 + 1 is one column away, 12 + 6 one row and one column, and 0 the corner, two of
    // each. The results are 12609, 11046 and 5707.
    EXPECT_EQ(generic.radial[12 + 1], 16384 - 3775);
    EXPECT_EQ(generic.radial[12 + 6], 16384 - int(3775 * std::sqrt(2.0)));
    EXPECT_EQ(generic.radial[0], 16384 - int(3775 * std::sqrt(8.0)));
}

// 3276 is a fifth of 16384 without its fraction, and 53803 is about 3.28 times 16384.
TEST(KRibbonTablesTest, ContrastStrengthRunsFromAFifthToOverThreeRamps)
{
    EXPECT_EQ(KRibbonContrastStrength(0), 3276);
    EXPECT_EQ(KRibbonContrastStrength(255), 53803);
    for (int e = 1; e < 256; ++e)
        EXPECT_GT(KRibbonContrastStrength(e), KRibbonContrastStrength(e - 1));
}

// The numerator never exceeds the divisor before the shift, so quotients lie in 0 .. 16384: 1 / 3
// gives 5461. A divisor of 0 is not covered.
TEST(KRibbonTablesTest, DivisionByReciprocalIsExact)
{
    // every numerator the contrast curve forms: (v - lo) << 14
    for (uint32_t d = 1; d < 256; ++d)
        for (uint32_t a = 0; a <= d; ++a)
            ASSERT_EQ(KRibbonDivide(a << 14, d), (a << 14) / d) << a << "/" << d;
}

TEST(KRibbonTablesTest, RandomDirectionsAreFixedUnitVectors)
{
    // the directions never come from the process's generator, and leave it alone
    srand(99);
    // The first number after seeding is noted and the seed set again. Had fetching the table drawn
    // from rand(), the next call would return a later number.
    const int expected = rand();
    srand(99);
    const KRibbonDirection* dirs = GetKRibbonDirections();
    EXPECT_EQ(rand(), expected);
    EXPECT_EQ(GetKRibbonDirections(), dirs);
    for (int i = 0; i < kKRibbonDirectionCount; ++i)
    {
        const double length = std::hypot(double(dirs[i].x), double(dirs[i].y));
        // Both components are rounded to integers, so the length can miss 16384 slightly.
        ASSERT_NEAR(length, 16384, 2) << i;
    }
    // the same in every process: a preview, a resumed preview and the saved
    // file get one noise
    EXPECT_EQ(dirs[0].x, 7824);
    EXPECT_EQ(dirs[0].y, -14395);
    EXPECT_EQ(dirs[4050].x, -12238);
    EXPECT_EQ(dirs[4050].y, -10893);
}

TEST(KRibbonNoiseTest, ZeroAtLatticePointsAndDefinedEverywhere)
{
    // A lattice cell is 16384 wide, so the multiples below are lattice points. 16384 * 65500 * 4
    // is about 4.29 billion, too large for a signed 32-bit coordinate.
    const KRibbonPhaseTables t = BuildKRibbonPhaseTables(8, 0);
    for (int64_t a : {int64_t(0), int64_t(16384), int64_t(-16384 * 7), int64_t(16384) * 65500 * 4})
        for (int64_t b : {int64_t(0), int64_t(-16384), int64_t(16384) * 65500 * 4})
            EXPECT_EQ(KRibbonNoiseAt(a, b, t), 0) << a << "," << b;
    // hashes of negative and very large lattice cells still index the table
    int nonZero = 0;
    for (int64_t a : {int64_t(-100000), int64_t(5000), int64_t(16384) * 131072 + 77})
        for (int64_t b : {int64_t(-3), int64_t(9000), int64_t(16384) * 131072 + 5555})
        {
            // The offsets of half a cell and a quarter cell move the points off the lattice, where
            // the noise need not vanish.
            const int32_t n = KRibbonNoiseAt(a + 8192, b + 4096, t);
            EXPECT_LE(std::abs(n), 2 * 16384);
            nonZero += n != 0;
        }
    EXPECT_GT(nonZero, 0);
    // The hashes sit at the table's end, just past it and on both sides of the sign bit.
    for (uint32_t h : {0u, 1u, 4050u, 4051u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
    {
        const int32_t i = KRibbonDirectionIndex(h);
        EXPECT_GE(i, 0);
        EXPECT_LT(i, kKRibbonDirectionCount);
    }
    // The hash is taken as signed: an unsigned remainder by 4051 would give 3922 here instead.
    EXPECT_EQ(KRibbonDirectionIndex(0xFFFFFFFFu), 4050) << "-1 wraps to the last entry";
}

} // namespace
