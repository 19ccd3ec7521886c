/*
 * Times real sleeps and busy work, with exact lower bounds because a sleep must not end early and
 * loose upper bounds because a loaded machine may resume late.
 */
#include "tessary/StopWatch.h"

#include <gtest/gtest.h>

#include <ctime>

TEST(StopWatchTest, MeasuresElapsedMilliseconds)
{
    StopWatch sw;
    EXPECT_LT(sw.Time(), 50);
    SleepMs(40);
    const int64_t t = sw.Time();
    EXPECT_GE(t, 40);
    EXPECT_LT(t, 1000);
}

TEST(StopWatchTest, StartWithOffsetCountsFromThePast)
{
    StopWatch sw;
    // The offset makes the watch look as if it had started 1500 ms ago; a plain Start drops it
    // again.
    sw.Start(1500);
    EXPECT_GE(sw.Time(), 1500);
    EXPECT_LT(sw.Time(), 2500);
    sw.Start();
    EXPECT_LT(sw.Time(), 500);
}

TEST(StopWatchTest, TickCountIsMonotonicAndAdvancesWithSleep)
{
    const int64_t a = GetTickCountMs();
    SleepMs(25);
    const int64_t b = GetTickCountMs();
    EXPECT_GE(b - a, 25);
    EXPECT_LT(b - a, 1000);
    SleepMs(0); // returns at once
    SleepMs(-5);
    EXPECT_GE(GetTickCountMs(), b);
}

TEST(StopWatchTest, ClockSeedFollowsProcessorTime)
{
    const uint32_t first = ClockSeed();
    const std::clock_t start = std::clock();
    // volatile keeps the loop from being optimized away. A sleep would use hardly any processor
    // time.
    volatile unsigned sink = 0;
    while (std::clock() - start < CLOCKS_PER_SEC / 100) // 10 ms of processor time
        sink = sink + 1;
    EXPECT_NE(ClockSeed(), first);
    EXPECT_NE(ClockSeed(), static_cast<uint32_t>(std::clock())); // mixed, not the raw clock
}
