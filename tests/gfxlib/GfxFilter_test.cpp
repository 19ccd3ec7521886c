// GfxFilter: the order of a run, progress and abort, failures, and the
// default rendering of block filters.
#include "gfxlib/GfxFilter.h"

#include "gfxlib/GfxFilterDescriptor.h"

#include "TestAccessors.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using gfxtest::PatternAccessor;
using gfxtest::TestHost;

// Runs small filters through Setup, RunLines and Finish and checks what the base class calls, in
// which order, and what reaches the host and the destination. LoggingInput and LoggingFilter add a
// line to this shared log for each operation, while the host records progress and the destination
// records writes. BlockFilter renders its rectangle at once, which shows how the base class serves
// line hosts and top-level hosts. The log outlives a test, so the fixture clears it before each
// one.
std::vector<std::string> g_log;

std::string RectText(const IntRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

// An input that logs when it is opened and closed.
class LoggingInput : public PatternAccessor
{
public:
    LoggingInput(int index) : PatternAccessor(16, 16), m_index(index) {}
    void BeginRead(const IntRect& rect, const void* reader) override
    {
        g_log.push_back("BeginRead " + std::to_string(m_index) + " " + RectText(rect));
        PatternAccessor::BeginRead(rect, reader);
    }
    void EndRead(const void* reader) override
    {
        g_log.push_back("EndRead " + std::to_string(m_index));
        PatternAccessor::EndRead(reader);
    }

private:
    int m_index;
};

// A filter that logs its operations and writes one value per line.
class LoggingFilter : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;
    void Prepare() override { g_log.push_back("Prepare"); }
    // The margin differs for each input, so the log shows which rectangle each one was given. Both
    // start from the rectangle of the run: 2,5,3,3 becomes 1,4,5,5 for input 0 and 0,3,7,7 for
    // input 1, not the result of widening twice.
    void AdjustSourceRect(IntRect& rect, int input) override
    {
        g_log.push_back("Adjust " + std::to_string(input));
        rect.Inflate(input + 1, input + 1, input + 1, input + 1);
    }
    void Begin() override
    {
        g_log.push_back("Begin");
        // Fail records the error and returns normally; stopping the run is left to the caller.
        if (failInBegin)
            Fail("cannot begin");
    }
    void End() override { g_log.push_back("End"); }
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override
    {
        g_log.push_back("Line " + std::to_string(y));
        // The buffer is used as 32-bit pixels, which fits the ARGB32 format that Run sets up. It
        // is requested and committed with the same owner, and the line counts as written only
        // after the commit.
        auto* out = reinterpret_cast<uint32_t*>(destination->GetWriteBuffer(x, y, width, this));
        for (int i = 0; i < width; ++i)
            out[i] = static_cast<uint32_t>(y * 1000 + x + i);
        destination->CommitWriteBuffer(this);
    }
    bool failInBegin = false;
};

// The destination is new for each test, but several runs within a test add to the same list of
// writes.
class GfxFilterRun : public ::testing::Test
{
protected:
    void SetUp() override { g_log.clear(); }
    void Run(GfxFilter& filter, const IntRect& rect)
    {
        filter.Setup(rect, 16, 16, PixelFormat(PF_ARGB32));
        filter.RunLines(&destination);
        filter.Finish();
    }
    PatternAccessor destination{16, 16};
};

TEST_F(GfxFilterRun, CallOrderAndProgress)
{
    TestHost host(GFX_DESC_RECORD("input_num", "2"));
    LoggingInput in0(0), in1(1);
    host.inputs = {&in0, &in1};
    LoggingFilter filter(&host, -1);
    filter.SetProgressId(4);
    Run(filter, IntRect(2, 5, 3, 3));

    // Each input is adjusted and opened before the next one is looked at, and all are open when
    // Begin is called. They are closed before End, so End can't read from them.
    EXPECT_EQ(g_log, (std::vector<std::string>{"Prepare", "Adjust 0", "BeginRead 0 1,4,5,5", "Adjust 1",
                                               "BeginRead 1 0,3,7,7", "Begin", "Line 5", "Line 6", "Line 7",
                                               "EndRead 0", "EndRead 1", "End"}));
    ASSERT_EQ(host.progress.size(), 4u);
    // The thirds are computed in float, as the reported fractions are; 1.0 / 3 in double would
    // differ by more than the comparison allows.
    const double expected[] = {0, 1.0f / 3, 2.0f / 3, 1.0};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(host.progress[i].id, 4);
        EXPECT_EQ(host.progress[i].line, i);
        EXPECT_DOUBLE_EQ(host.progress[i].fraction, expected[i]);
    }
    EXPECT_EQ(host.endedProgress, std::vector<int>{4});
    ASSERT_EQ(destination.writes.size(), 3u);
    EXPECT_EQ(destination.writes[1].y, 6);
    EXPECT_EQ(destination.writes[1].pixels, (std::vector<uint32_t>{6002, 6003, 6004}));
    EXPECT_FALSE(filter.HasFailed());
}

TEST_F(GfxFilterRun, NoInputsOpensNothing)
{
    TestHost host(GFX_DESC_RECORD("input_num", "0"));
    LoggingFilter filter(&host, -1);
    Run(filter, IntRect(0, 0, 2, 1));
    EXPECT_EQ(g_log, (std::vector<std::string>{"Prepare", "Begin", "Line 0", "End"}));
}

// With no lines the final report is the only one. Its fraction is 1.0 even though the line count
// is 0, so a host still sees a finished run.
TEST_F(GfxFilterRun, EmptyRectangleReportsOnlyTheEnd)
{
    TestHost host(GFX_DESC_RECORD("input_num", "0"));
    LoggingFilter filter(&host, -1);
    Run(filter, IntRect(0, 3, 5, 0));
    EXPECT_EQ(g_log, (std::vector<std::string>{"Prepare", "Begin", "End"}));
    ASSERT_EQ(host.progress.size(), 1u);
    EXPECT_EQ(host.progress[0].line, 0);
    EXPECT_EQ(host.progress[0].fraction, 1.0);
}

TEST_F(GfxFilterRun, AbortStopsBeforeTheNextLine)
{
    TestHost host(GFX_DESC_RECORD("input_num", "0"));
    host.abortAfter = 5; // the question before line 5 is answered with abort
    LoggingFilter filter(&host, -1);
    Run(filter, IntRect(0, 0, 4, 10));
    EXPECT_EQ(destination.writes.size(), 5u);
    EXPECT_TRUE(filter.IsAborted());
    ASSERT_FALSE(host.progress.empty());
    EXPECT_EQ(host.progress.back().line, 4);
    EXPECT_LT(host.progress.back().fraction, 1.0);
    EXPECT_EQ(host.endedProgress.size(), 1u);
}

// A failure in Begin prevents all lines and progress reports and keeps its text for the caller.
// Setting up the same filter again clears the error, and the three writes all come from the second
// run.
TEST_F(GfxFilterRun, FailureStopsTheRun)
{
    TestHost host(GFX_DESC_RECORD("input_num", "0"));
    LoggingFilter filter(&host, -1);
    filter.failInBegin = true;
    Run(filter, IntRect(0, 0, 4, 3));
    EXPECT_TRUE(filter.HasFailed());
    EXPECT_EQ(std::string(filter.GetError().c_str()), "cannot begin");
    EXPECT_TRUE(destination.writes.empty());
    EXPECT_TRUE(host.progress.empty());
    // The next run starts clean.
    filter.failInBegin = false;
    Run(filter, IntRect(0, 0, 4, 3));
    EXPECT_FALSE(filter.HasFailed());
    EXPECT_EQ(destination.writes.size(), 3u);
}

// Renders its whole rectangle in one go: pixel (x, y) = y * 1000 + x.
class BlockFilter : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;
    // Gets no rectangle as an argument and takes it from m_rect, which Setup has filled. Each row
    // is still requested and committed separately.
    void ProcessBlock(ImageAccessor* destination) override
    {
        ++blocks;
        // Kept for comparing addresses only, since the object may be gone once the run is over.
        lastDestination = destination;
        for (int y = m_rect.y; y < m_rect.y + m_rect.height; ++y)
        {
            auto* out =
                reinterpret_cast<uint32_t*>(destination->GetWriteBuffer(m_rect.x, y, m_rect.width, this));
            for (int i = 0; i < m_rect.width; ++i)
                out[i] = static_cast<uint32_t>(y * 1000 + m_rect.x + i);
            destination->CommitWriteBuffer(this);
        }
    }
    int blocks = 0;
    ImageAccessor* lastDestination = nullptr;
};

// A line host asks for single lines, so the block is rendered once into an intermediate image and
// its rows are copied from there. The first copied row holds 7003 to 7007.
TEST_F(GfxFilterRun, BlockFilterUnderALineHostRendersOnceAndCopiesLines)
{
    TestHost host(GFX_DESC_RECORD("input_num", "0"), true);
    BlockFilter filter(&host, -1);
    const IntRect rect(3, 7, 5, 4);
    Run(filter, rect);
    EXPECT_EQ(filter.blocks, 1);
    EXPECT_NE(filter.lastDestination, &destination);
    ASSERT_EQ(destination.writes.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        const auto& w = destination.writes[i];
        EXPECT_EQ(w.x, 3);
        EXPECT_EQ(w.y, 7 + i);
        std::vector<uint32_t> expected;
        for (int x = 3; x < 8; ++x)
            expected.push_back(static_cast<uint32_t>((7 + i) * 1000 + x));
        EXPECT_EQ(w.pixels, expected) << "line " << i;
    }
    // A second run renders its block again.
    Run(filter, IntRect(0, 0, 2, 2));
    // The counter runs on over both runs: 2 means that the block kept for the first rectangle was
    // not used for the second.
    EXPECT_EQ(filter.blocks, 2);
}

TEST_F(GfxFilterRun, BlockFilterUnderATopLevelHostWritesStraightIntoTheDestination)
{
    TestHost host(GFX_DESC_RECORD("input_num", "0"), false);
    BlockFilter filter(&host, -1);
    Run(filter, IntRect(1, 2, 4, 3));
    EXPECT_EQ(filter.blocks, 1);
    EXPECT_EQ(filter.lastDestination, &destination);
    EXPECT_EQ(destination.writes.size(), 3u); // the block's own lines, nothing copied after
    EXPECT_EQ(destination.writes[2].pixels, (std::vector<uint32_t>{4001, 4002, 4003, 4004}));
}

} // namespace
