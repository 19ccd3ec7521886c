// LineBlock: the window memory of a run is kept for the next run.
#include "gfxlib/LineBlock.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(LineBlockTest, TheLastBlockIsKeptForTheNextRun)
{
    uint8_t* first = nullptr;
    {
        LineBlock block;
        ASSERT_TRUE(block.Allocate(3u << 20));
        first = block.Data();
        std::memset(first, 7, 3u << 20); // the whole block is usable
    }
    {
        LineBlock smaller;
        ASSERT_TRUE(smaller.Allocate(1u << 20));
        EXPECT_EQ(smaller.Data(), first); // taken again, not allocated
    }
    uint8_t* larger = nullptr;
    {
        LineBlock block; // the kept block is too small: a new one
        ASSERT_TRUE(block.Allocate(9u << 20));
        larger = block.Data();
        std::memset(larger, 1, 9u << 20);
    }
    LineBlock next; // the larger block kept in its place serves the next run
    ASSERT_TRUE(next.Allocate(5u << 20));
    EXPECT_EQ(next.Data(), larger);
    // Two windows at once: the second gets memory of its own.
    LineBlock other;
    ASSERT_TRUE(other.Allocate(1u << 20));
    EXPECT_NE(other.Data(), next.Data());
}

TEST(LineBlockTest, AllocatingAgainGivesABlockOfTheNewSize)
{
    LineBlock block;
    ASSERT_TRUE(block.Allocate(100));
    std::memset(block.Data(), 0, 100);
    ASSERT_TRUE(block.Allocate(4u << 20));
    std::memset(block.Data(), 0, 4u << 20);
}

} // namespace
