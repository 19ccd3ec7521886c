// RunProgress: the summary of the parts' progress in a threaded run.
#include "gfxlib/RunProgress.h"

#include "gfxlib/MultiHelperCollectingAccessor.h"
#include "gfxlib/Partitioner.h"

#include "TestAccessors.h"
#include "TestManager.h"

#include <gtest/gtest.h>

namespace
{

// Feeds a RunProgress with reports of two strips, and in one test with lines written to a
// collector, then reads the summary that Report leaves in the test manager's progress list. The
// fixture's splitter must have begun its parts before a RunProgress is built on it, which SetUp
// takes care of.
class RunProgressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        split.SetRect(IntRect(0, 10, 200, 50));
        ASSERT_EQ(split.Begin(), 2);
    }
    // Declaration order matters: the manager and the collector take the addresses of members above
    // them, which must be constructed first.
    gfxtest::PatternAccessor target{200, 80};
    gfxtest::TestManager manager{nullptr, "", &target};
    PartitionerHorizontalSplit split{2, 1, 1};
    MultiHelperCollectingAccessor collector{&target, &manager, IntRect(0, 10, 200, 50), 50, 2};
};

TEST_F(RunProgressTest, FractionsAreAveragedAndTheLowestActiveLineCounts)
{
    RunProgress progress(&collector, split, false);
    // The fractions average to (0.5 + 1.0) / 2 = 0.75, while the line is the lower of 5 and 20.
    progress.Update(0, 5, 0.5);
    progress.Update(1, 20, 1.0);
    progress.Report(manager);
    ASSERT_EQ(manager.progress.size(), 1u);
    EXPECT_DOUBLE_EQ(manager.progress[0].fraction, 0.75);
    EXPECT_EQ(manager.progress[0].line, 5);

    progress.Update(0, 2, 0.25); // a smaller report does not go back
    progress.Report(manager);
    EXPECT_DOUBLE_EQ(manager.progress.back().fraction, 0.75);
    EXPECT_EQ(manager.progress.back().line, 5);

    progress.EndPart(0);
    progress.Report(manager);
    EXPECT_EQ(manager.progress.back().line, 20);
    progress.EndPart(1); // no part active: the last line stays
    progress.Report(manager);
    EXPECT_EQ(manager.progress.back().line, 20);

    progress.Update(7, 1, 1.0); // no such part: ignored
    progress.Report(manager);
    EXPECT_DOUBLE_EQ(manager.progress.back().fraction, 0.75);
}

TEST_F(RunProgressTest, FromTheCollectorTheShareOfLinesPassedOnCounts)
{
    RunProgress progress(&collector, split, true);
    // With the flag set, a part's own report moves neither line nor fraction; only what the
    // collector has passed on does.
    progress.Update(0, 40, 1.0);
    progress.Report(manager);
    EXPECT_EQ(manager.progress.back().line, 0);
    EXPECT_DOUBLE_EQ(manager.progress.back().fraction, 0.0);
    std::vector<uint32_t> row(200, 7);
    for (int y = 10; y < 20; ++y)
        collector.WriteLine(0, y, 200, row.data(), this);
    progress.Report(manager);
    EXPECT_EQ(manager.progress.back().line, 10);
    EXPECT_DOUBLE_EQ(manager.progress.back().fraction, 0.2);
}

} // namespace
