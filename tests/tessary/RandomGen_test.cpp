/*
 * Checks a 32-bit random generator in two roles: a fixed seed must replay the same sequence, while
 * seeding from the clock must give different generators even when they are created together on
 * several threads. The range functions are tested by drawing many values and checking the bounds
 * along the way. Those tests use fixed seeds, so their statistical limits give the same outcome in
 * every run.
 */
#include "tessary/RandomGen.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <climits>
#include <set>
#include <thread>
#include <vector>

TEST(RandomGenTest, SequencesArePinnedBySeed)
{
    // Film grain and noise must render the same in every build and run.
    RandomGen a(12345);
    // Exact values pin both the algorithm and the way a seed becomes its starting state; a change
    // to either shows up here.
    EXPECT_EQ(a.Next(), 0xBBCC44CBu);
    EXPECT_EQ(a.Next(), 0x6D7E5372u);
    EXPECT_EQ(a.Next(), 0x5C34A5F8u);
    RandomGen b(-1);
    EXPECT_EQ(b.Next(), 0xE8C2F397u);
    EXPECT_EQ(b.Next(), 0x6B1EA832u);
}

TEST(RandomGenTest, EqualSeedsGiveEqualSequences)
{
    RandomGen a(7), b(7), c(8);
    int differ = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const uint32_t x = a.Next();
        ASSERT_EQ(x, b.Next());
        differ += x != c.Next();
    }
    // Different seeds may agree by chance now and then, so up to 9 equal outputs in 1000 are
    // tolerated.
    EXPECT_GT(differ, 990);
    b.Seed(7);
    a.Seed(7);
    EXPECT_EQ(a.Next(), b.Next());
}

TEST(RandomGenTest, ClockSeededGeneratorsInQuickSuccessionDiffer)
{
    RandomGen a, b, c;
    const uint32_t x = a.Next(), y = b.Next(), z = c.Next();
    EXPECT_NE(x, y);
    EXPECT_NE(y, z);
    EXPECT_NE(x, z);
    // Both start from the same seed, so a difference can only come from SeedFromClock replacing
    // the state of d.
    RandomGen d(0), e(0);
    d.SeedFromClock();
    EXPECT_NE(d.Next(), e.Next());
}

TEST(RandomGenTest, ClockSeedingFromManyThreadsNeverRepeatsASeed)
{
    // A lost update of the shared seed would hand two generators the same one.
    constexpr int kThreads = 8, kEach = 64;
    // Sized before the threads start and not resized later: each thread appends only to its own
    // inner vector, and the results are read after the joins.
    std::vector<std::vector<uint32_t>> firsts(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&firsts, t] {
            for (int i = 0; i < kEach; ++i)
                firsts[t].push_back(RandomGen().Next());
        });
    for (auto& th : threads)
        th.join();
    std::set<uint32_t> all;
    for (const auto& f : firsts)
        all.insert(f.begin(), f.end());
    // A set drops repeated values, so the full 8 * 64 = 512 elements mean that no first output
    // occurred twice.
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}

TEST(RandomGenTest, NextBelow)
{
    RandomGen r(1);
    EXPECT_EQ(r.NextBelow(0), 0u);
    EXPECT_EQ(r.NextBelow(1), 0u);
    std::array<int, 10> buckets{};
    for (int i = 0; i < 10000; ++i)
    {
        const uint32_t v = r.NextBelow(10);
        ASSERT_LT(v, 10u);
        ++buckets[v];
    }
    for (int count : buckets)
    {
        // 10000 draws over 10 buckets average 1000 each, so the limits allow 15 percent of
        // scatter.
        EXPECT_GT(count, 850);
        EXPECT_LT(count, 1150);
    }
}

TEST(RandomGenTest, NextBetweenBothDirections)
{
    RandomGen r(2);
    EXPECT_EQ(r.NextBetween(10, 10), 10);
    bool seen6 = false, seen10 = false;
    for (int i = 0; i < 2000; ++i)
    {
        // The first bound is included and the second excluded in either direction, so going from
        // 10 down to 5 yields 6..10. Equal bounds, as above, return that value.
        const int32_t down = r.NextBetween(10, 5);
        ASSERT_GE(down, 6);
        ASSERT_LE(down, 10);
        seen6 |= down == 6;
        seen10 |= down == 10;
        const int32_t up = r.NextBetween(-3, 3);
        ASSERT_GE(up, -3);
        ASSERT_LT(up, 3);
        // the whole int range has a difference beyond INT_MAX
        const int32_t wide = r.NextBetween(INT_MIN, INT_MAX);
        ASSERT_LT(wide, INT_MAX);
        const int32_t wideDown = r.NextBetween(INT_MAX, INT_MIN);
        ASSERT_GT(wideDown, INT_MIN);
    }
    EXPECT_TRUE(seen6 && seen10);
}

TEST(RandomGenTest, NextDoubleStaysInHalfOpenRange)
{
    RandomGen r(3);
    double lo = 1, hi = 0;
    for (int i = 0; i < 5000; ++i)
    {
        const double v = r.NextDouble(-2.0, 3.0);
        ASSERT_GE(v, -2.0);
        ASSERT_LT(v, 3.0);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        // an interval of one ulp: plain rounding would often give the end itself
        const double t = r.NextDouble(1.0, 1.0 + DBL_EPSILON);
        ASSERT_GE(t, 1.0);
        // 1.0 is the only double in this range, so the two checks together demand exactly 1.0.
        ASSERT_LT(t, 1.0 + DBL_EPSILON);
    }
    EXPECT_LT(lo, -1.9);
    EXPECT_GT(hi, 2.9);
    EXPECT_EQ(r.NextDouble(4.0, 4.0), 4.0);
}

TEST(RandomGenTest, EveryOutputBitVaries)
{
    RandomGen r(4);
    std::array<int, 32> ones{};
    for (int i = 0; i < 4096; ++i)
    {
        const uint32_t v = r.Next();
        for (int b = 0; b < 32; ++b)
            ones[b] += (v >> b) & 1;
    }
    for (int b = 0; b < 32; ++b)
    {
        // A fair bit is set about 2048 times in 4096 draws, with a standard deviation of 32. The
        // limits lie more than seven deviations away, so they catch a stuck or clearly biased bit.
        EXPECT_GT(ones[b], 1800) << "bit " << b;
        EXPECT_LT(ones[b], 2300) << "bit " << b;
    }
}
