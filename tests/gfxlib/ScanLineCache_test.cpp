// ScanLineCache: which lines each request fills, what the window holds, and
// when the block is reallocated.
#include "gfxlib/ScanLineCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{

// Line y is filled with bytes (y * 7 + i) & 0xFF; every fill is recorded.
class RecordingCache : public ScanLineCache
{
public:
    // Line numbers in the order they were filled; tests clear it before a request to see that
    // request's fills alone.
    std::vector<int> fills;

protected:
    // The cast wraps modulo 256, also for negative lines: line -2 starts with -14, stored as 242.
    // Neighbouring lines differ by 7 in every byte, so a line in the wrong place shows up.
    void FillLine(int32_t y, uint8_t* destination) override
    {
        fills.push_back(y);
        for (int32_t i = 0; i < GetLineBytes(); ++i)
            destination[i] = static_cast<uint8_t>(y * 7 + i);
    }
};

::testing::AssertionResult HoldsWindow(const RecordingCache& cache, int first, int count)
{
    // Start and count are checked first, so the loops below index only entries the window has.
    if (cache.GetStart() != first || cache.GetCount() != count)
        return ::testing::AssertionFailure() << "window " << cache.GetStart() << "+" << cache.GetCount();
    for (int i = 0; i < count; ++i)
        for (int b = 0; b < cache.GetLineBytes(); ++b)
            if (cache.GetLinePointers()[i][b] != static_cast<uint8_t>((first + i) * 7 + b))
                return ::testing::AssertionFailure() << "entry " << i << " byte " << b;
    return ::testing::AssertionSuccess();
}

// One row of the table: the request's arguments and the lines it must fill, in ascending order
// whichever way the window moves.
struct Request
{
    const char* what;
    int first, lineBytes, count;
    std::vector<int> fills;
};

TEST(ScanLineCacheTest, EachRequestFillsOnlyTheLinesItLacks)
{
    const Request requests[] = {
        {"first request fills all", 10, 6, 4, {10, 11, 12, 13}},
        {"same request fills nothing", 10, 6, 4, {}},
        {"down by one fills the last line", 11, 6, 4, {14}},
        {"up by one fills line 0", 10, 6, 4, {10}},
        {"down by three", 13, 6, 4, {14, 15, 16}},
        {"up by three", 10, 6, 4, {10, 11, 12}},
        {"down by the count keeps nothing", 14, 6, 4, {14, 15, 16, 17}},
        {"up by the count keeps nothing", 10, 6, 4, {10, 11, 12, 13}},
        {"disjoint jump fills all", 100, 6, 4, {100, 101, 102, 103}},
        {"another line count refills at the same start", 100, 6, 3, {100, 101, 102}},
        {"another line length refills", 100, 5, 3, {100, 101, 102}},
        {"negative lines work like any other", -2, 5, 3, {-2, -1, 0}},
    };
    RecordingCache cache;
    EXPECT_EQ(cache.GetStart(), ScanLineCache::kNoWindow);
    EXPECT_EQ(cache.GetLinePointers(), nullptr);
    for (const Request& r : requests)
    {
        cache.fills.clear();
        cache.GetLines(r.first, r.lineBytes, r.count);
        EXPECT_EQ(cache.fills, r.fills) << r.what;
        EXPECT_TRUE(HoldsWindow(cache, r.first, r.count)) << r.what;
    }
}

TEST(ScanLineCacheTest, SlidingMovesPointersNotLines)
{
    RecordingCache cache;
    cache.GetLines(0, 8, 3);
    const uint8_t* line1 = cache.GetLinePointers()[1];
    const uint8_t* line2 = cache.GetLinePointers()[2];
    cache.GetLines(1, 8, 3);
    EXPECT_EQ(cache.GetLinePointers()[0], line1);
    EXPECT_EQ(cache.GetLinePointers()[1], line2);
    // The pointers of one window are distinct lines of the block.
    EXPECT_NE(cache.GetLinePointers()[2], line1);
    EXPECT_NE(cache.GetLinePointers()[2], line2);
}

TEST(ScanLineCacheTest, BlockGrowsButNeverShrinks)
{
    RecordingCache cache;
    cache.GetLines(0, 100, 4);
    // The block holds 16 bytes more per line than requested: 4 * 116 = 464.
    EXPECT_EQ(cache.GetCapacity(), 4u * (100 + 16));

    // Two lines of 50 need 2 * 66 = 132 bytes, which fit in the 464 at hand.
    cache.GetLines(0, 50, 2); // smaller: the block is reused
    EXPECT_EQ(cache.GetCapacity(), 4u * (100 + 16));
    EXPECT_TRUE(HoldsWindow(cache, 0, 2));

    cache.fills.clear();
    cache.GetLines(0, 200, 5); // larger: a new block, every line filled
    EXPECT_EQ(cache.GetCapacity(), 5u * (200 + 16));
    EXPECT_EQ(cache.fills, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(HoldsWindow(cache, 0, 5));
}

TEST(ScanLineCacheTest, InvalidateRefillsTheSameWindow)
{
    RecordingCache cache;
    cache.GetLines(5, 4, 2);
    // Forgetting the window makes an identical request fill everything again, as is needed when
    // the source of the lines has changed.
    cache.Invalidate();
    EXPECT_EQ(cache.GetStart(), ScanLineCache::kNoWindow);
    EXPECT_EQ(cache.GetCount(), 0);
    cache.fills.clear();
    cache.GetLines(5, 4, 2);
    EXPECT_EQ(cache.fills, (std::vector<int>{5, 6}));
}

TEST(ScanLineCacheTest, EmptyRequestsLeaveNoWindow)
{
    RecordingCache cache;
    cache.GetLines(3, 4, 2);
    // A count of zero, and below a line length of zero, drops the window without filling anything,
    // so the fills stay at the two of the first request.
    cache.GetLines(3, 4, 0);
    EXPECT_EQ(cache.GetCount(), 0);
    cache.GetLines(3, 0, 2);
    EXPECT_EQ(cache.GetCount(), 0);
    EXPECT_EQ(cache.fills.size(), 2u);
    cache.fills.clear();
    cache.GetLines(3, 4, 2); // nothing of the old window is trusted
    EXPECT_EQ(cache.fills, (std::vector<int>{3, 4}));
}

// A cache asked for the line 0x12345678 (the marker of no window) still fills it.
TEST(ScanLineCacheTest, TheNoWindowMarkerIsAnOrdinaryLine)
{
    RecordingCache cache;
    // A new cache already reports this value as its start, so comparing starts alone would take
    // the request for a hit and skip the fill.
    cache.GetLines(ScanLineCache::kNoWindow, 4, 1);
    EXPECT_EQ(cache.fills, (std::vector<int>{ScanLineCache::kNoWindow}));
}

// A long random walk of windows always holds exactly the lines it asked for.
TEST(ScanLineCacheTest, RandomWalkMatchesDirectReads)
{
    RecordingCache cache;
    uint32_t state = 12345;
    // The fixed seed repeats the same walk on every run. The shift drops the low bits, which have
    // short periods in a generator modulo a power of two.
    auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
    int first = 50, previousCount = 0;
    for (int step = 0; step < 2000; ++step)
    {
        const int previousFirst = first;
        // Moves by -6 to 6 lines. The remainder is cast to int before the subtraction, which would
        // wrap in unsigned arithmetic.
        first += static_cast<int>(next() % 13) - 6;
        // Switching between 7 and 9 lines every 250 steps mixes full refills into the slides.
        const int count = step % 500 < 250 ? 7 : 9;
        cache.fills.clear();
        cache.GetLines(first, 12, count);
        ASSERT_TRUE(HoldsWindow(cache, first, count)) << "step " << step;
        // With an unchanged count, a move by n lines lacks n of them, at most the whole window; a
        // changed count refills all. The initial previousCount of 0 makes the first step expect a
        // full fill.
        const size_t expectedFills =
            count == previousCount ? std::min<size_t>(std::abs(first - previousFirst), count) : count;
        ASSERT_EQ(cache.fills.size(), expectedFills) << "step " << step;
        previousCount = count;
    }
}

} // namespace
