// amFilterManager: runs of registered kinds for a job, with abort, progress,
// the save flag and failing kinds.
#include "gfxlibinterface/amFilterManager.h"

#include "gfxlibinterface/FilterHost.h"
#include "gfxlibinterface/amFilterJob.h"

#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"
#include "gfxlib/GfxFilterRegistry.h"
#include "gfxlib/GfxScalerFilter.h"
#include "gfxlib/IxaImageAccessor.h"

#include "builtin/BuiltInGfxFilters.h"
#include "interpolation/ExternalCombinedScaler.h"

#include "tessary/IxaImage.h"

#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{

class TestJob : public amFilterJob
{
public:
    // Questions are counted only while abortAfter is not negative, because the first test
    // short-circuits. With abortAfter at 3, questions 1 to 3 answer false and the fourth answers
    // true.
    bool IsAborted() override { return abortAfter >= 0 && ++questions > abortAfter; }
    bool IsSaveJob() const override { return save; }
    int abortAfter = -1;
    int questions = 0;
    bool save = false;
};

// Seen by the test filter during its run.
struct RunView
{
    // The defaults of -1 mean that no filter has begun. Zero would not do, since 0 is a real
    // thread count for a run on the calling thread.
    int threadCount = -1;
    bool saveRun = false;
    int runId = -1;
};
// Global because the manager creates the filters through the factory and the tests never hold one;
// Begin leaves its findings here.
RunView g_view;

// Writes each pixel of its input inverted (colour bits only), at the same place.
class InvertFilter : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;
    // Thread count, save flag and run id are read here because they describe the run in progress;
    // the thread count is put back once the run ends. The input is fetched for this filter's own
    // part and kept for ProcessLine.
    void Begin() override
    {
        g_view.threadCount = m_host->GetThreadCount();
        g_view.saveRun = m_host->IsSaveRun();
        g_view.runId = m_host->GetRunId();
        m_input = m_host->GetInput(0, m_part);
    }
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override
    {
        // The rectangle is one row high, so its only row is entry 0, and that row begins at pixel
        // x, so in[0] and out[0] are the same image position.
        const auto* in =
            reinterpret_cast<const uint32_t*>(m_input->GetLines(IntRect(x, y, width, 1), this)[0]);
        auto* out = reinterpret_cast<uint32_t*>(destination->GetWriteBuffer(x, y, width, this));
        // The exclusive or flips the three low bytes and keeps the top one: 0xFF102030 becomes
        // 0xFFEFDFCF.
        for (int i = 0; i < width; ++i)
            out[i] = in[i] ^ 0x00FFFFFFu;
        // Ends the write begun by GetWriteBuffer and passes the same requester, this.
        destination->CommitWriteBuffer(this);
    }

private:
    ImageAccessor* m_input = nullptr;
};

constexpr char kInvertDescriptor[] = GFX_DESC_RECORD("id", "0x7001") GFX_DESC_RECORD("name", "Invert");

class amFilterManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallBuiltInGfxFilters();
        registry.Init();
        // The count is taken before Register, so it is the index the new kind receives behind
        // those already present. Registering first would make it point one past the kind.
        invertIndex = registry.GetCount();
        GfxFilterRegistry::Register([](GfxFilterHost* h, int part) -> GfxFilter*
                                    { return new InvertFilter(h, part); },
                                    kInvertDescriptor);
        // Clears what an earlier test left behind; the check that no filter ran relies on runId
        // being -1 here.
        g_view = RunView();
    }
    void TearDown() override { registry.Exit(); }

    // The expected destination: inverted source inside rect, zero outside.
    std::unique_ptr<IxaImage> Expected(const IntRect& rect, int rows)
    {
        auto expected =
            std::make_unique<IxaImage>(target->GetWidth(), target->GetHeight(), PixelFormat(PF_ARGB32));
        std::memset(expected->GetData(), 0, expected->GetByteSize());
        // The row count is separate from rect.height so that an aborted run can be described: only
        // the first rows of the rectangle are inverted, the rest stay zero.
        for (int y = rect.y; y < rect.y + rows; ++y)
            for (int x = rect.x; x < rect.x + rect.width; ++x)
                expected->SetPixel(x, y, source->GetPixel(x, y) ^ 0x00FFFFFFu);
        return expected;
    }

    GfxFilterRegistry registry;
    int invertIndex = 0;
    TestJob job;
    std::unique_ptr<IxaImage> source = amtest::MakePatternImage(24, 16, PixelFormat(PF_ARGB32));
    std::unique_ptr<IxaImage> target = std::make_unique<IxaImage>(24, 16, PixelFormat(PF_ARGB32));
    // The accessors hold raw pointers to the images, so they are declared after them: built later
    // and destroyed earlier.
    IxaImageAccessor sourceAccessor{source.get(), 0};
    IxaImageAccessor targetAccessor{target.get(), 1};

    // The comparisons cover the whole target, including pixels outside the rectangle, so it has to
    // start at zero like the expected image.
    void ClearTarget() { std::memset(target->GetData(), 0, target->GetByteSize()); }
};

TEST_F(amFilterManagerTest, RunsAFilterOverARectangle)
{
    ClearTarget();
    amFilterManager manager(&registry, &job);
    manager.SetThreadCount(4);
    // Creating the host attaches it to the manager, which needs one to run. It is declared after
    // the manager, so it is destroyed first and can still detach itself.
    FilterHost host(&manager, &sourceAccessor);
    registry.SetupHost(&host, invertIndex);
    const IntRect rect(3, 2, 10, 5);
    ASSERT_TRUE(manager.RunForJob(invertIndex, &targetAccessor, rect)) << manager.GetRunError().c_str();
    EXPECT_TRUE(amtest::ImagesEqual(*Expected(rect, rect.height), *target));
    EXPECT_TRUE(manager.GetRunError().IsEmpty());
    EXPECT_FALSE(manager.WasAborted());

    double fraction = 0;
    int line = 0;
    manager.GetProgress(&fraction, &line);
    EXPECT_EQ(fraction, 1.0);
    // Progress counts finished lines of the rectangle, not image rows: 5 here, although the last
    // row written is y = 6.
    EXPECT_EQ(line, rect.height);
    manager.GetProgress(nullptr, nullptr);

    // 10 x 5 pixels make one strip: one worker thread ...
    EXPECT_EQ(g_view.threadCount, 1);
    EXPECT_EQ(host.GetThreadCount(), 4); // ... and the count is restored afterwards
    EXPECT_FALSE(g_view.saveRun);
    const int firstRun = g_view.runId;
    job.save = true;
    ASSERT_TRUE(manager.RunForJob(invertIndex, &targetAccessor, rect));
    EXPECT_TRUE(g_view.saveRun);
    EXPECT_EQ(g_view.runId, firstRun + 1);

    manager.SetThreadCount(1); // one thread: the run stays on the calling thread
    ASSERT_TRUE(manager.RunForJob(invertIndex, &targetAccessor, rect));
    // The filter sees 0 because no worker threads exist in this run, while the host reports the
    // configured 1 outside it.
    EXPECT_EQ(g_view.threadCount, 0);
    EXPECT_EQ(host.GetThreadCount(), 1);
}

TEST_F(amFilterManagerTest, AbortStopsTheRun)
{
    ClearTarget();
    job.abortAfter = 3;
    amFilterManager manager(&registry, &job);
    manager.SetThreadCount(1); // on the calling thread the job is asked before every line
    FilterHost host(&manager, &sourceAccessor);
    registry.SetupHost(&host, invertIndex);
    const IntRect rect(0, 4, 24, 10);
    EXPECT_FALSE(manager.RunForJob(invertIndex, &targetAccessor, rect));
    EXPECT_TRUE(manager.WasAborted());
    EXPECT_TRUE(manager.WasAbortSeen());
    EXPECT_TRUE(manager.GetRunError().IsEmpty());
    // Three questions are answered false, so rows 4, 5 and 6 are written; the fourth question
    // stops the run before row 7.
    EXPECT_TRUE(amtest::ImagesEqual(*Expected(rect, 3), *target));
    // Starts at 1 so that the check below fails if GetProgress leaves the value untouched.
    double fraction = 1;
    manager.GetProgress(&fraction, nullptr);
    EXPECT_LT(fraction, 1.0);

    // The next run starts without the abort.
    job.abortAfter = -1;
    EXPECT_TRUE(manager.RunForJob(invertIndex, &targetAccessor, rect));
    EXPECT_FALSE(manager.WasAborted());
}

// A kind that fails its run (the AI chain saving without a device) reports
// its reason and writes nothing.
TEST_F(amFilterManagerTest, AFailingKindFailsWithoutWriting)
{
    ClearTarget();
    SetCachedEsrganGpuTileSize(0);
    job.save = true;
    amFilterManager manager(&registry, &job);
    FilterHost host(&manager, &sourceAccessor);
    registry.SetupHost(&host, kGfxExternalCombinedScaler);
    SetScalerParams(host.GetParams(), 0, 0, 24, 16, 0, 0, 12, 8);
    EXPECT_FALSE(manager.RunForJob(kGfxExternalCombinedScaler, &targetAccessor, IntRect(0, 0, 24, 16)));
    // A false result alone does not tell a failure from an abort; this flag and the error text do.
    EXPECT_FALSE(manager.WasAborted());
    EXPECT_EQ(std::string(manager.GetRunError().c_str()), kExternalScalerRequirement);
    // An empty rectangle with no rows yields an all-zero image, which is the untouched target.
    EXPECT_TRUE(amtest::ImagesEqual(*Expected(IntRect(0, 0, 0, 0), 0), *target));
}

TEST_F(amFilterManagerTest, EmptyRectanglesAndUnknownKinds)
{
    ClearTarget();
    amFilterManager manager(&registry, &job);
    FilterHost host(&manager, &sourceAccessor);
    registry.SetupHost(&host, invertIndex);
    // A rectangle with no width or a negative height counts as work already done: the run succeeds
    // without creating output or beginning a filter.
    EXPECT_TRUE(manager.RunForJob(invertIndex, &targetAccessor, IntRect(0, 0, 0, 16)));
    EXPECT_TRUE(manager.RunForJob(invertIndex, &targetAccessor, IntRect(0, 0, 24, -1)));
    EXPECT_EQ(g_view.runId, -1); // no filter ran
    // The test kind was registered last, so the next index belongs to no kind.
    EXPECT_FALSE(manager.RunForJob(invertIndex + 1, &targetAccessor, IntRect(0, 0, 4, 4)));
    EXPECT_FALSE(manager.GetRunError().IsEmpty());
    EXPECT_FALSE(manager.RunForJob(invertIndex, nullptr, IntRect(0, 0, 4, 4)));

    // With neither registry nor job, a run fails even though a host is attached, and the abort
    // question is answered false.
    amFilterManager noRegistry(nullptr, nullptr);
    FilterHost other(&noRegistry, &sourceAccessor);
    EXPECT_FALSE(noRegistry.RunForJob(0, &targetAccessor, IntRect(0, 0, 4, 4)));
    EXPECT_FALSE(noRegistry.IsAborted());
    EXPECT_TRUE(amtest::ImagesEqual(*Expected(IntRect(0, 0, 0, 0), 0), *target));
}

TEST_F(amFilterManagerTest, ManagerWithoutHostFails)
{
    amFilterManager manager(&registry, &job);
    EXPECT_FALSE(manager.RunForJob(invertIndex, &targetAccessor, IntRect(0, 0, 4, 4)));
    EXPECT_FALSE(manager.GetRunError().IsEmpty());
}

} // namespace
