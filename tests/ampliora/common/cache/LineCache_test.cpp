// The line cache: span fills, the direct mapping of rows to slots, budgets,
// and reads against the image's own rows.
#include "FakeImage.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

using cachetest::FakeImage;
using cachetest::FakePixel;
using cachetest::Fill;

TEST(LineCache, OnlyTheMissingPartOfARowIsFilled)
{
    const struct
    {
        int heldY, heldX, heldWidth; // heldY -1: empty
        int x, width;
        std::vector<LineSpan> fills;
        int nowX, nowWidth;
    } cases[] = {
        {-1, 0, 0, 3, 5, {{3, 5}}, 3, 5},              // empty entry
        {4, 0, 10, 0, 5, {{0, 5}}, 0, 5},              // another row: taken over
        {7, 0, 20, 5, 10, {}, 0, 20},                  // covered
        {7, 0, 10, 10, 10, {{10, 10}}, 0, 20},         // adjacent on the right: the row grows
        {7, 0, 20, 50, 10, {{50, 10}}, 50, 10},        // beyond a gap on the right: refilled
        {7, 10, 10, 0, 5, {{0, 10}}, 0, 20},           // left with a gap: filled up to the span
        {7, 10, 10, 5, 10, {{5, 5}}, 5, 15},           // overlapping on the left
        {7, 10, 10, 15, 15, {{20, 10}}, 10, 20},       // overlapping on the right
        {7, 10, 10, 5, 25, {{5, 5}, {20, 10}}, 5, 25}, // both sides: two spans, the middle kept
    };
    for (const auto& c : cases)
    {
        LineCacheInfo entry;
        if (c.heldY >= 0)
        {
            entry.y = c.heldY;
            entry.x = c.heldX;
            entry.width = c.heldWidth;
        }
        LineSpan fill[2];
        const int n = PrepareLineFill(entry, c.x, c.width, 7, fill);
        SCOPED_TRACE("request " + std::to_string(c.x) + "+" + std::to_string(c.width));
        ASSERT_EQ(n, int(c.fills.size()));
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ(fill[i].x, c.fills[i].x);
            EXPECT_EQ(fill[i].width, c.fills[i].width);
        }
        EXPECT_EQ(entry.y, 7);
        EXPECT_EQ(entry.x, c.nowX);
        EXPECT_EQ(entry.width, c.nowWidth);
    }
}

TEST(LineCache, RowsShareSlotsByRowModuloTheEntryCount)
{
    auto cache = std::make_unique<LineCache>();
    // Rows of 20000 bytes: ceil(64 MiB / 20000) = 3356 rows.
    cache->Configure(5000, PixelFormat(PF_ARGB32), 0);
    EXPECT_EQ(cache->GetLineBytes(), 20000);
    EXPECT_EQ(cache->GetEntryCount(), 3356);
    EXPECT_EQ(cache->GetBudget(), LineCache::kDefaultBudget);
    FakeImage image("x");
    cache->GetLine(image, 0, 0, 10);
    cache->GetLine(image, 0, 1, 10);
    cache->GetLine(image, 0, 3356, 10); // evicts row 0
    cache->GetLine(image, 0, 1, 10);    // still there
    cache->GetLine(image, 0, 0, 10);
    EXPECT_EQ(image.fills, (std::vector<Fill>{{0, 0, 10}, {0, 1, 10}, {0, 3356, 10}, {0, 0, 10}}));
    // Short rows: at most 4096 of them.
    cache->Configure(100, PixelFormat(PF_ARGB32), 0);
    EXPECT_EQ(cache->GetEntryCount(), 4096);
}

TEST(LineCache, ReadsEqualTheImageRowsWithOnlyMissingSpansFilled)
{
    auto cache = std::make_unique<LineCache>();
    const int width = 300, height = 50;
    cache->Configure(width, PixelFormat(PF_ARGB32), 7 * width * 4); // 7 rows
    ASSERT_EQ(cache->GetEntryCount(), 7);
    FakeImage image("x");
    std::mt19937 random(5);
    int64_t requested = 0;
    for (int i = 0; i < 4000; ++i)
    {
        // A band of five rows moving down, as a view or a filter moves over
        // the image; five neighbouring rows never share one of the 7 slots.
        const int y = (i / 200) % (height - 5) + int(random() % 5);
        const int x = int(random() % width);
        const int count = 1 + int(random() % (width - x));
        const auto* row = reinterpret_cast<const uint32_t*>(cache->GetLine(image, x, y, count));
        ASSERT_TRUE(row);
        requested += count;
        for (int k = 0; k < count; ++k)
            ASSERT_EQ(row[k], FakePixel(x + k, y)) << x + k << ", " << y;
    }
    int64_t filled = 0;
    for (const Fill& f : image.fills)
    {
        EXPECT_GE(f.x, 0);
        EXPECT_LE(f.x + f.count, width);
        filled += f.count;
    }
    EXPECT_LT(filled, requested / 2);
    // A row read again whole costs nothing once it is whole.
    cache->GetLine(image, 0, 3, width);
    const size_t fills = image.fills.size();
    cache->GetLine(image, 0, 3, width);
    cache->GetLine(image, 100, 3, 7);
    EXPECT_EQ(image.fills.size(), fills);
}

TEST(LineCache, ConfiguringAgainEmptiesTheRowsAndKeepsTheBuffer)
{
    auto cache = std::make_unique<LineCache>();
    FakeImage image("x");
    cache->Configure(1000, PixelFormat(PF_ARGB32), 0);
    const uint64_t buffer = cache->GetBufferSize();
    cache->GetLine(image, 0, 0, 1000);
    cache->Configure(1000, PixelFormat(PF_ARGB32), 0);
    EXPECT_EQ(cache->GetBufferSize(), buffer);
    cache->GetLine(image, 0, 0, 1000);
    EXPECT_EQ(image.fills.size(), 2u) << "the row was dropped";
    // Narrower rows or a smaller budget keep the larger buffer.
    cache->Configure(10, PixelFormat(PF_ARGB32), 0);
    cache->Configure(0, PixelFormat(PF_RGB24), 4096);
    EXPECT_EQ(cache->GetBufferSize(), buffer);
    EXPECT_EQ(cache->GetWidth(), 10) << "a width of 0 keeps the last one";
    EXPECT_EQ(cache->GetEntryCount(), 137); // ceil(4096 / 30)
}

TEST(LineCache, HoldsNothingWithoutAFormatOrOutsideItsRows)
{
    auto cache = std::make_unique<LineCache>();
    FakeImage image("x");
    // A zero width on the first configuration divides by nothing.
    cache->Configure(0, PixelFormat(PF_ARGB32), 0);
    EXPECT_EQ(cache->GetEntryCount(), 0);
    EXPECT_EQ(cache->GetLine(image, 0, 0, 1), nullptr);
    cache->Configure(64, PixelFormat(PF_ARGB32), 0);
    ASSERT_TRUE(cache->GetLine(image, 60, 0, 4));
    for (const auto& bad : {std::array<int, 3>{60, 0, 5}, {-1, 0, 2}, {0, -1, 2}, {0, 0, 0}, {10, 0, -3}})
        EXPECT_EQ(cache->GetLine(image, bad[0], bad[1], bad[2]), nullptr)
            << bad[0] << " " << bad[1] << " " << bad[2];
    cache->Configure(64, PixelFormat(), 0);
    EXPECT_EQ(cache->GetLine(image, 0, 0, 1), nullptr);
    EXPECT_EQ(image.fills.size(), 1u);
    // The process's cache through the calls the document images make.
    SetupLineCache(64, PixelFormat(PF_ARGB32));
    const auto* row = reinterpret_cast<const uint32_t*>(ReadCachedLine(image, 5, 9, 3));
    ASSERT_TRUE(row);
    EXPECT_EQ(row[2], FakePixel(7, 9));
    ReleaseImageCaches();
    EXPECT_EQ(ReadCachedLine(image, 5, 9, 3), nullptr);
}

} // namespace
