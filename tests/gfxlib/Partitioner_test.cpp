// Partitioners and the choice of partitioner: strips, blocks, buffered lines.
#include "gfxlib/Partitioner.h"

#include "gfxlib/GfxFilterInfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

std::vector<IntRect> Parts(Partitioner& p, const IntRect& rect)
{
    p.SetRect(rect);
    std::vector<IntRect> parts;
    const int count = p.Begin();
    while (p.Next(0))
    {
        EXPECT_EQ(p.GetCurrentRect(), p.GetPartRect(p.GetCurrentIndex()));
        parts.push_back(p.GetCurrentRect());
    }
    EXPECT_EQ(static_cast<int>(parts.size()), count);
    EXPECT_FALSE(p.Next(0)); // stays exhausted
    return parts;
}

TEST(PartitionerTest, StripsAreNeverSlivers)
{
    const struct
    {
        int workers;
        IntRect rect;
        std::vector<IntRect> parts;
    } cases[] = {
        {8, {0, 0, 40, 100}, {{0, 0, 40, 100}}}, // 40 / 2 < 50 pixels wide
        {4, {0, 0, 400, 5}, {{0, 0, 400, 5}}},   // 100 x 5 and 200 x 5 are below 2,500 pixels
        {4, {0, 0, 400, 100}, {{0, 0, 100, 100}, {100, 0, 100, 100}, {200, 0, 100, 100}, {300, 0, 100, 100}}},
        {3, {10, 7, 200, 60}, {{10, 7, 66, 60}, {76, 7, 67, 60}, {143, 7, 67, 60}}},
        {3, {10, 7, 200, 30}, {{10, 7, 100, 30}, {110, 7, 100, 30}}}, // 66 x 30 is too small
        {99,
         {0, 0, 270, 140},
         {{0, 0, 54, 140}, {54, 0, 54, 140}, {108, 0, 54, 140}, {162, 0, 54, 140}, {216, 0, 54, 140}}},
    };
    for (const auto& c : cases)
    {
        PartitionerHorizontalSplit split(c.workers, 50, 2500);
        EXPECT_TRUE(split.IsValid());
        EXPECT_EQ(Parts(split, c.rect), c.parts) << c.workers << " workers, width " << c.rect.width;
        EXPECT_EQ(split.GetRect(), c.rect);
    }
}

TEST(PartitionerTest, BlocksAreNumberedRowByRow)
{
    PartitionerBlocks blocks(32, 3);
    const auto parts = Parts(blocks, IntRect(5, 10, 90, 70));
    const std::vector<IntRect> expected = {
        {5, 10, 30, 32}, {35, 10, 30, 32}, {65, 10, 30, 32}, // first row
        {5, 42, 30, 32}, {35, 42, 30, 32}, {65, 42, 30, 32}, // second row
        {5, 74, 30, 6},  {35, 74, 30, 6},  {65, 74, 30, 6},  // the last row is lower
    };
    EXPECT_EQ(parts, expected);
}

// Runs writing to their destination in parallel get bands of whole rows from
// the top: three per worker of at least 2,500 pixels, or eight per worker for
// "overpartition" kinds, never more than rows.
TEST(PartitionerTest, ParallelRunsGetBandsOfWholeRows)
{
    const struct
    {
        uint8_t flags;
        int workers;
        IntRect rect;
        int parts;
    } cases[] = {
        {0, 4, IntRect(3, 5, 300, 100), 12},
        {0, 4, IntRect(0, 0, 300, 50), 6}, // 15,000 pixels: six bands of 2,500
        {0, 8, IntRect(0, 0, 40, 100), 1}, // two bands would hold 2,000 pixels each
        {kGfxFlagOverPartition, 4, IntRect(0, 0, 10, 150), 32},
        {kGfxFlagOverPartition, 8, IntRect(0, 0, 1000, 20), 20}, // a band is at least a row
    };
    for (const auto& c : cases)
    {
        const auto partitioner = ChooseParallelPartitioner(c.flags, c.workers);
        ASSERT_NE(dynamic_cast<const PartitionerBands*>(partitioner.get()), nullptr);
        const auto parts = Parts(*partitioner, c.rect);
        ASSERT_EQ(static_cast<int>(parts.size()), c.parts) << c.workers << " workers, " << c.rect.width;
        int y = c.rect.y;
        for (const IntRect& part : parts)
        {
            EXPECT_EQ(part.x, c.rect.x);
            EXPECT_EQ(part.width, c.rect.width);
            EXPECT_EQ(part.y, y);
            EXPECT_GE(part.height, 1);
            y += part.height;
        }
        EXPECT_EQ(y, c.rect.Bottom());
    }
}

TEST(PartitionerTest, BufferedLinesFollowTheBudget)
{
    EXPECT_EQ(ComputeBufferedLines(32u << 20, 64, 20000, 100000), 209);
    EXPECT_EQ(ComputeBufferedLines(32u << 20, 64, 20000, 150), 150); // the rectangle is lower
    EXPECT_EQ(ComputeBufferedLines(100, 32, 1000, 50), 1);           // one line is over budget
    EXPECT_EQ(ComputeBufferedLines(4000, 1, 9, 5000), 2000);         // 9 one-bit pixels: 2 bytes
}

TEST(PartitionerTest, OverpartitionedKindsGetBlocks)
{
    const struct
    {
        uint8_t flags;
        int workers, lines;
        int blockHeight, columns; // 0: strips
    } cases[] = {
        {kGfxFlagOverPartition, 4, 40, 32, 8}, // fewer than two rows of blocks fit
        {kGfxFlagOverPartition, 4, 65, 32, 4},
        {kGfxFlagOverPartition, 4, 66, 33, 4},
        {kGfxFlagOverPartition, 4, 100, 50, 4},
        {kGfxFlagOverPartition, 4, 31, 0, 0}, // too few lines for blocks
        {0, 4, 1000, 0, 0},                   // not overpartitioned
    };
    for (const auto& c : cases)
    {
        const auto partitioner = ChoosePartitioner(c.flags, c.workers, c.lines);
        const auto* blocks = dynamic_cast<const PartitionerBlocks*>(partitioner.get());
        if (c.blockHeight == 0)
        {
            EXPECT_EQ(blocks, nullptr) << c.lines;
            EXPECT_NE(dynamic_cast<const PartitionerHorizontalSplit*>(partitioner.get()), nullptr);
            continue;
        }
        ASSERT_NE(blocks, nullptr) << c.lines;
        EXPECT_EQ(blocks->GetBlockHeight(), c.blockHeight) << c.lines;
        EXPECT_EQ(blocks->GetColumns(), c.columns) << c.lines;
    }
}

} // namespace
