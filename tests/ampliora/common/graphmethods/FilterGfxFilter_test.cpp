// The run of the filter-graph methods with the preview cache: what a run
// stores and restores, a continued run, a fully cached one, methods that
// hold lines back, and progress.
#include "graphmethods/FilterGfxFilter.h"

#include "GraphMethodTest.h"

#include "common/MethodId.h"
#include "gfxlib/GfxFilterRegistry.h"

using graphtest::Blank;
using graphtest::CountingAccessor;
using graphtest::SamePixels;
using graphtest::Scene;
using graphtest::TestJob;

namespace
{

// A graph method whose graph copies the source (the dummy filter), one line
// per abort question on one thread; it records how it was asked to run.
class CopyMethod : public FilterGfxFilter
{
public:
    void DefineSettings() override {}
    uint32_t GetId() const override { return MakeMethodId("test"); }
    Filter* NewInstance() const override { return new CopyMethod; }
    wxString GetName() const override { return "Copy"; }
    wxString GetKey() const override { return "copy"; }
    bool RunGraph(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest,
                  const IntRect& destRect, int cachedLines, int totalLines) override
    {
        ++graphRuns;
        asked = {cachedLines, totalLines};
        progressDuringRun = GetProgress();
        return RunRegisteredFilter(kGfxDummyFilter, source, sourceRect, dest, destRect, cachedLines,
                                   totalLines, nullptr);
    }
    bool KeepsUnfinishedRuns() const override { return keepsUnfinished; }

    int graphRuns = 0;
    std::pair<int, int> asked{-1, -1};
    float progressDuringRun = -1;
    bool keepsUnfinished = true;
};

class FilterGfxFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // the first registered method creates the preview cache
        RegisterResizeMethod(new CopyMethod, nullptr);
        method.SetThreadCount(1);
    }
    void TearDown() override { ClearResizeMethods(); }

    bool Resize(IxaImage& out, CountingAccessor** counting = nullptr)
    {
        IxaImageAccessor in(source.get(), 0);
        target = std::make_unique<CountingAccessor>(&out);
        if (counting)
            *counting = target.get();
        return method.Resize(&in, FloatRect(0, 0, 64, 100), target.get(), IntRect(0, 0, 64, 100), &job);
    }

    std::unique_ptr<IxaImage> source = Scene(64, 100);
    CopyMethod method;
    TestJob job;
    std::unique_ptr<CountingAccessor> target;
};

} // namespace

TEST_F(FilterGfxFilterTest, AnInterruptedPreviewContinuesWhereItStopped)
{
    auto out = Blank(64, 100);
    CountingAccessor* counting = nullptr;
    job.abortWhen = [&] { return counting && counting->writes >= 40; };
    EXPECT_FALSE(Resize(*out, &counting));
    const PreviewCache::CacheImage* entry = GetPreviewCache()->Find(job.key);
    ASSERT_TRUE(entry);
    // the lines the manager last reported, every one of them written
    const int stored = entry->lineCount;
    EXPECT_GT(stored, 30);
    EXPECT_LE(stored, 40);

    job.abortWhen = nullptr;
    auto again = Blank(64, 100);
    EXPECT_TRUE(Resize(*again, &counting));
    EXPECT_EQ(method.asked, std::pair(stored, 100));
    for (int y = 0; y < 100; ++y)
        EXPECT_EQ(counting->rowWrites[size_t(y)], 1) << y; // restored or rendered, once
    EXPECT_TRUE(SamePixels(*again, *source));
    EXPECT_EQ(GetPreviewCache()->Find(job.key)->lineCount, 100);
}

TEST_F(FilterGfxFilterTest, AFullyCachedPreviewComputesNothing)
{
    auto out = Blank(64, 100);
    ASSERT_TRUE(Resize(*out));
    EXPECT_EQ(method.graphRuns, 1);
    EXPECT_EQ(method.progressDuringRun, 0.0f);
    auto again = Blank(64, 100);
    EXPECT_TRUE(Resize(*again));
    EXPECT_EQ(method.graphRuns, 1);
    EXPECT_TRUE(SamePixels(*again, *source));
    EXPECT_EQ(method.GetProgress(), 0.0f);
    EXPECT_EQ(method.GetLinesDone(), 0.0f);
}

TEST_F(FilterGfxFilterTest, WithoutThePreviewCacheNothingIsKeptOrRestored)
{
    job.preview = false;
    auto out = Blank(64, 100);
    ASSERT_TRUE(Resize(*out));
    EXPECT_EQ(GetPreviewCache()->GetCount(), 0u);
    GetPreviewCache()->Store(target.get(), IntRect(0, 0, 64, 100), job.key);
    auto again = Blank(64, 100);
    ASSERT_TRUE(Resize(*again));
    EXPECT_EQ(method.graphRuns, 2);
}

// A method that holds lines back keeps only finished runs, and renders every
// line again rather than continue from an unfinished entry.
TEST_F(FilterGfxFilterTest, AMethodThatHoldsLinesBackKeepsOnlyFinishedRuns)
{
    method.keepsUnfinished = false;
    auto out = Blank(64, 100);
    CountingAccessor* counting = nullptr;
    job.abortWhen = [&] { return counting && counting->writes >= 40; };
    EXPECT_FALSE(Resize(*out, &counting));
    EXPECT_FALSE(GetPreviewCache()->Find(job.key));

    // an unfinished entry under the key is not continued from
    GetPreviewCache()->Store(counting, IntRect(0, 0, 64, 30), job.key);
    job.abortWhen = nullptr;
    auto again = Blank(64, 100);
    EXPECT_TRUE(Resize(*again));
    EXPECT_EQ(method.asked, std::pair(0, 100));
    EXPECT_EQ(GetPreviewCache()->Find(job.key)->lineCount, 100);
}

TEST_F(FilterGfxFilterTest, TheJobsAbortStopsTheGraphAndProgressEndsWithTheRun)
{
    auto out = Blank(64, 100);
    job.preview = false;
    job.abortWhen = [] { return true; };
    EXPECT_FALSE(Resize(*out));
    EXPECT_EQ(method.GetProgress(), 0.0f);
    job.abortWhen = nullptr;
    EXPECT_TRUE(Resize(*out));
    EXPECT_EQ(method.GetProgress(), 0.0f);
}
