// CustomScanLineCache: hits, refills of the same row, least recently filled
// victims, deferred fill jobs and the distinct buffers of one request.
#include "gfxlib/CustomScanLineCache.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{

std::vector<int> JobRows(const CustomScanLineCache& cache)
{
    int32_t count = -1;
    const CustomScanLineCache::FillJob* jobs = cache.GetFillJobs(count);
    std::vector<int> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(jobs[i].y);
    return rows;
}

// Fills every queued job with bytes that name row and column, as a deferred owner does.
void FillJobs(CustomScanLineCache& cache)
{
    int32_t count = 0;
    const CustomScanLineCache::FillJob* jobs = cache.GetFillJobs(count);
    for (int i = 0; i < count; ++i)
        for (int p = 0; p < jobs[i].width; ++p)
        {
            jobs[i].destination[2 * p] = static_cast<uint8_t>(jobs[i].y);
            jobs[i].destination[2 * p + 1] = static_cast<uint8_t>(jobs[i].x + p);
        }
    cache.ClearFillJobs();
}

bool Holds(const uint8_t* pixels, int x, int y, int width)
{
    for (int p = 0; p < width; ++p)
        if (pixels[2 * p] != static_cast<uint8_t>(y) || pixels[2 * p + 1] != static_cast<uint8_t>(x + p))
            return false;
    return true;
}

TEST(CustomScanLineCacheTest, NoJobsGiveNullAndZero)
{
    CustomScanLineCache cache(2, 3);
    EXPECT_EQ(cache.GetLineCount(), 3);
    int32_t count = -1;
    EXPECT_EQ(cache.GetFillJobs(count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(CustomScanLineCacheTest, ACoveredRequestIsAHitWithoutAJob)
{
    CustomScanLineCache cache(2, 2);
    uint8_t* first = cache.GetLine(10, 5, 20);
    EXPECT_EQ(JobRows(cache), std::vector<int>{5});
    FillJobs(cache);
    uint8_t* inside = cache.GetLine(14, 5, 6);
    EXPECT_EQ(inside, first + 4 * 2); // pixel 14 of the buffer that starts at 10
    EXPECT_TRUE(JobRows(cache).empty());
    EXPECT_TRUE(Holds(inside, 14, 5, 6));
}

TEST(CustomScanLineCacheTest, TheSameRowWithAWiderSpanRefillsThatBuffer)
{
    CustomScanLineCache cache(2, 3);
    cache.GetLine(10, 5, 4);
    cache.GetLine(0, 6, 4);
    FillJobs(cache);
    uint8_t* wide = cache.GetLine(8, 5, 30);
    int32_t count = 0;
    const CustomScanLineCache::FillJob* jobs = cache.GetFillJobs(count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(jobs[0].destination, wide);
    EXPECT_EQ(jobs[0].x, 8);
    EXPECT_EQ(jobs[0].width, 30);
    FillJobs(cache);
    EXPECT_TRUE(Holds(wide, 8, 5, 30));
    // Still one buffer per row: the row-6 buffer kept its line.
    EXPECT_TRUE(Holds(cache.GetLine(0, 6, 4), 0, 6, 4));
    EXPECT_TRUE(JobRows(cache).empty());
}

TEST(CustomScanLineCacheTest, TheLeastRecentlyFilledBufferIsTakenAndMovesToTheFront)
{
    CustomScanLineCache cache(2, 3);
    cache.GetLine(0, 1, 4);
    cache.GetLine(0, 2, 4);
    cache.GetLine(0, 3, 4);
    FillJobs(cache);
    cache.GetLine(0, 1, 4); // a hit does not make row 1 recent
    cache.GetLine(0, 4, 4); // no empty buffer, none of row 4: row 1's buffer is taken
    EXPECT_EQ(JobRows(cache), std::vector<int>{4});
    FillJobs(cache);
    cache.GetLine(0, 2, 4);
    cache.GetLine(0, 3, 4);
    cache.GetLine(0, 4, 4);
    EXPECT_TRUE(JobRows(cache).empty()); // rows 2, 3 and 4 are held
    cache.GetLine(0, 1, 4);              // row 2 is now the least recently filled
    cache.GetLine(0, 3, 4);
    cache.GetLine(0, 4, 4);
    EXPECT_EQ(JobRows(cache), std::vector<int>{1});
}

TEST(CustomScanLineCacheTest, GetLinesGrowsThePoolButNeverShrinksIt)
{
    CustomScanLineCache cache(2, 2);
    uint8_t* const* rows = cache.GetLines(3, 10, 5, 7);
    EXPECT_EQ(cache.GetLineCount(), 5);
    EXPECT_EQ(JobRows(cache), (std::vector<int>{10, 11, 12, 13, 14}));
    FillJobs(cache);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(Holds(rows[i], 3, 10 + i, 7)) << i;
    cache.GetLines(3, 10, 2, 7);
    EXPECT_EQ(cache.GetLineCount(), 5);
    EXPECT_TRUE(JobRows(cache).empty());
}

// A window that slides by whole lines, with as many buffers as lines, fills
// only the new line each time, and the pointers of one call stay distinct.
TEST(CustomScanLineCacheTest, SlidingWindowsFillOneLineAndKeepTheirRows)
{
    CustomScanLineCache cache(2, 2);
    cache.GetLines(0, 5, 2, 8);
    FillJobs(cache);
    for (int y = 6; y < 40; ++y)
    {
        uint8_t* const* rows = cache.GetLines(0, y, 2, 8);
        EXPECT_EQ(JobRows(cache), std::vector<int>{y + 1}) << y;
        FillJobs(cache);
        EXPECT_NE(rows[0], rows[1]);
        EXPECT_TRUE(Holds(rows[0], 0, y, 8)) << y;
        EXPECT_TRUE(Holds(rows[1], 0, y + 1, 8)) << y;
    }
    // Moving up works the same way.
    uint8_t* const* rows = cache.GetLines(0, 38, 2, 8);
    EXPECT_EQ(JobRows(cache), std::vector<int>{38});
    FillJobs(cache);
    EXPECT_TRUE(Holds(rows[0], 0, 38, 8));
    EXPECT_TRUE(Holds(rows[1], 0, 39, 8));
}

// Rows (5, 6) held with row 6 least recent, then (6, 7): a plain LRU walk
// would hit row 6 and then refill that very buffer for row 7.
TEST(CustomScanLineCacheTest, OneRequestNeverRefillsABufferItHandedOut)
{
    CustomScanLineCache cache(2, 2);
    cache.GetLine(0, 6, 4);
    cache.GetLine(0, 5, 4); // pool: row 5 (front), row 6 (least recent)
    FillJobs(cache);
    uint8_t* const* rows = cache.GetLines(0, 6, 2, 4);
    EXPECT_EQ(JobRows(cache), std::vector<int>{7});
    FillJobs(cache);
    EXPECT_NE(rows[0], rows[1]);
    EXPECT_TRUE(Holds(rows[0], 0, 6, 4));
    EXPECT_TRUE(Holds(rows[1], 0, 7, 4));

    // Uneven requests over a small pool: every call's pointers are distinct
    // buffers holding their own rows.
    uint32_t state = 7;
    for (int step = 0; step < 500; ++step)
    {
        state = state * 1103515245u + 12345u;
        const int y = static_cast<int>((state >> 16) % 12);
        const int count = 1 + static_cast<int>((state >> 8) % 4);
        const int x = static_cast<int>((state >> 4) % 3);
        uint8_t* const* got = cache.GetLines(x, y, count, 5);
        FillJobs(cache);
        std::set<const uint8_t*> distinct;
        for (int i = 0; i < count; ++i)
        {
            ASSERT_TRUE(Holds(got[i], x, y + i, 5)) << "step " << step << " row " << i;
            distinct.insert(got[i]);
        }
        ASSERT_EQ(distinct.size(), static_cast<size_t>(count)) << "step " << step;
    }
}

// A job queued for a buffer that is then taken for another row (or deleted)
// is dropped instead of left pointing at memory that no longer holds its row.
TEST(CustomScanLineCacheTest, JobsForReusedOrDeletedBuffersAreDropped)
{
    CustomScanLineCache cache(2, 1);
    cache.GetLine(0, 1, 4);
    cache.GetLine(0, 2, 40); // takes the only buffer again, growing it
    EXPECT_EQ(JobRows(cache), std::vector<int>{2});
    cache.SetLineCount(3);
    cache.GetLine(0, 3, 4);
    EXPECT_EQ(JobRows(cache), (std::vector<int>{2, 3}));
    cache.SetLineCount(1); // the row-2 buffer is now the least recent and goes
    EXPECT_EQ(JobRows(cache), std::vector<int>{3});
}

TEST(CustomScanLineCacheTest, ANewPixelSizeDropsEverything)
{
    CustomScanLineCache cache(2, 2);
    cache.GetLines(0, 0, 2, 4);
    cache.SetPixelSize(2); // unchanged: nothing happens
    EXPECT_EQ(JobRows(cache).size(), 2u);
    EXPECT_EQ(cache.GetLineCount(), 2);
    cache.SetPixelSize(4);
    EXPECT_EQ(cache.GetPixelSize(), 4);
    EXPECT_TRUE(JobRows(cache).empty());
    EXPECT_EQ(cache.GetLineCount(), 0);
    cache.GetLine(0, 0, 3); // an empty pool gets one buffer
    EXPECT_EQ(cache.GetLineCount(), 1);
    cache.Clear();
    EXPECT_EQ(cache.GetLineCount(), 0);
    EXPECT_TRUE(JobRows(cache).empty());
}

// A cache that fills lines itself queues nothing.
class DirectCache : public CustomScanLineCache
{
public:
    DirectCache() : CustomScanLineCache(2, 2) {}
    int fills = 0;

protected:
    void FillLine(uint8_t* destination, int32_t x, int32_t y, int32_t width) override
    {
        ++fills;
        for (int p = 0; p < width; ++p)
        {
            destination[2 * p] = static_cast<uint8_t>(y);
            destination[2 * p + 1] = static_cast<uint8_t>(x + p);
        }
    }
};

TEST(CustomScanLineCacheTest, AFillingCacheHandsOutFilledLines)
{
    DirectCache cache;
    uint8_t* const* rows = cache.GetLines(2, 4, 2, 6);
    EXPECT_EQ(cache.fills, 2);
    EXPECT_TRUE(Holds(rows[0], 2, 4, 6));
    EXPECT_TRUE(Holds(rows[1], 2, 5, 6));
    EXPECT_TRUE(JobRows(cache).empty());
}

} // namespace
