// The Real-ESRGAN tile filter over the generator and the runner with tiny
// exact networks: every line is the untiled enlargement (no seams) at 8 and
// 16 bits, with and without alpha, over the whole plane and spans inside
// overlaps; pixels past the plane repeat its edge; an abort leaves the line
// unwritten; a failing runner and a generator deleted during the run fail
// the run.
#include "AiModels.h"

#include "../gfxlib/FilterRun.h"

#include "korvel/ExternalScalerIIC.h"
#include "korvel/ExternalTileGenerator.h"

#include "tessary/IxaThread.h"
#include "tessary/StopWatch.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

struct TileRun : gfxtest::FilterRun
{
    TileRun(int tilesize, int overlap) : FilterRun(&CreateExternalScalerIIC, kExternalScalerIICDescriptor)
    {
        SetInt("scale", 4);
        SetInt("tilesize", tilesize);
        SetInt("overlap", overlap);
    }
    void SetArea(const IntRect& area)
    {
        Params().SetPos(Params().FindParam("areaStart"), uint32_t(area.x), uint32_t(area.y));
        Params().SetPos(Params().FindParam("areaSize"), uint32_t(area.width), uint32_t(area.height));
    }
};

// Every test begins and ends without a shared generator.
class ExternalScalerIICTest : public ::testing::Test
{
protected:
    void SetUp() override { DeleteExternalTileGenerator(); }
    void TearDown() override { DeleteExternalTileGenerator(); }
};

PixelFormat OutputFormat(int samples, bool wide)
{
    return PixelFormat(wide ? (samples == 4 ? PF_ARGB64 : PF_RGB48) : (samples == 4 ? PF_ARGB32 : PF_RGB24));
}

} // namespace

TEST_F(ExternalScalerIICTest, LinesAreTheUntiledEnlargementAtEightAndSixteenBits)
{
    aitest::ModelFolder models(esrgantest::BoxX4());
    for (int samples : {3, 4})
    {
        const EsrganPixels pixels = esrgantest::Pattern(70, 45, samples, 2);
        const EsrganPixels untiled = aitest::Untiled(esrgantest::BoxX4(), pixels);
        for (bool wide : {false, true})
            for (const auto& [tilesize, overlap] : {std::pair{32, 16}, std::pair{64, 25}})
            {
                DeleteExternalTileGenerator();
                const auto source = aitest::ToImage(pixels, wide);
                TileRun run(tilesize, overlap);
                const IntRect plane(0, 0, untiled.width, untiled.height);
                run.SetArea(plane);
                const auto out =
                    run.Run({source.get()}, plane, plane.width, plane.height, OutputFormat(samples, wide));
                ASSERT_FALSE(run.filter->HasFailed()) << run.filter->GetError().c_str();
                EXPECT_TRUE(run.destination->EveryRowOnce(plane));
                EXPECT_EQ(aitest::CountDifferences(*out, untiled, plane), 0)
                    << samples << " samples, wide " << wide << ", tiles " << tilesize;
            }
    }
}

TEST_F(ExternalScalerIICTest, FlatImagesStayFlatAcrossEveryOverlap)
{
    aitest::ModelFolder models(esrgantest::IdentityX4());
    EsrganPixels flat(60, 50, 3);
    std::fill(flat.data.begin(), flat.data.end(), uint8_t(137));
    for (bool wide : {false, true})
    {
        DeleteExternalTileGenerator();
        const auto source = aitest::ToImage(flat, wide);
        TileRun run(32, 16);
        const IntRect plane(0, 0, 240, 200);
        const auto out = run.Run({source.get()}, plane, 240, 200, OutputFormat(3, wide));
        ASSERT_FALSE(run.filter->HasFailed()) << run.filter->GetError().c_str();
        EXPECT_EQ(aitest::CountDifferences(*out, aitest::Untiled(esrgantest::IdentityX4(), flat), plane), 0);
    }
}

TEST_F(ExternalScalerIICTest, SpansStartingInsideOverlapsAndReachingPastThePlane)
{
    aitest::ModelFolder models(esrgantest::BoxX4());
    const EsrganPixels pixels = esrgantest::Pattern(70, 45, 3, 3);
    const EsrganPixels untiled = aitest::Untiled(esrgantest::BoxX4(), pixels);
    const auto source = aitest::ToImage(pixels);
    TileRun run(32, 16); // S 64, V 64
    run.SetArea(IntRect(0, 0, 280, 180));
    // From inside the overlap of columns 1 and 2 (x 138) down through the
    // overlap of rows 1 and 2, and past the plane's right and lower edges.
    const IntRect rect(138, 120, 150, 70);
    const auto out = run.Run({source.get()}, rect, 300, 200, PixelFormat(PF_RGB24));
    ASSERT_FALSE(run.filter->HasFailed()) << run.filter->GetError().c_str();
    long long wrong = 0;
    for (int y = rect.y; y < rect.y + rect.height; ++y)
        for (int x = rect.x; x < rect.x + rect.width; ++x)
            for (int k = 0; k < 3; ++k)
                wrong += aitest::SampleOf(*out, x, y, k) !=
                         untiled.Row(std::min(y, 179))[size_t(std::min(x, 279) * 3 + k)];
    EXPECT_EQ(wrong, 0);
}

TEST_F(ExternalScalerIICTest, AnAbortDuringTheWaitLeavesTheLineUnwritten)
{
    aitest::ModelFolder models(esrgantest::BoxX4());
    const auto source = aitest::ToImage(esrgantest::Pattern(400, 300, 3));
    TileRun run(32, 16);
    run.host.abortAfter = 1; // the run's own question passes, the wait's next one aborts
    StopWatch watch;
    run.Run({source.get()}, IntRect(0, 0, 1600, 4), 1600, 1200, PixelFormat(PF_RGB24));
    EXPECT_LT(watch.Time(), 1000);
    EXPECT_TRUE(run.filter->IsAborted());
    EXPECT_FALSE(run.filter->HasFailed());
    EXPECT_EQ(run.destination->rowWrites[0], 0);
}

TEST_F(ExternalScalerIICTest, AFailingRunnerFailsTheRunWithItsMessage)
{
    aitest::ModelFolder models(aitest::NearestX2());
    const auto source = aitest::ToImage(esrgantest::Pattern(50, 40, 3));
    TileRun run(32, 16);
    run.Run({source.get()}, IntRect(0, 0, 200, 160), 200, 160, PixelFormat(PF_RGB24));
    ASSERT_TRUE(run.filter->HasFailed());
    EXPECT_NE(std::string(run.filter->GetError().c_str()).find("AI Enlargement failed"), std::string::npos)
        << run.filter->GetError().c_str();
    EXPECT_EQ(run.destination->rowWrites[0], 0);
    EXPECT_TRUE(HasExternalTileGeneratorFailed());
}

TEST_F(ExternalScalerIICTest, DeletingTheGeneratorDuringARunFailsItAndFreesNothingInUse)
{
    aitest::ModelFolder models(esrgantest::BoxX4());
    const auto source = aitest::ToImage(esrgantest::Pattern(600, 600, 3));
    TileRun run(32, 16); // three batches of rows
    std::thread runner(
        [&] { run.Run({source.get()}, IntRect(0, 0, 2400, 2400), 2400, 2400, PixelFormat(PF_RGB24)); });
    // Once the first batch is made, while the lines of its rows are stitched.
    while (!HasExternalTileGenerator())
        IxaThread::Sleep(2);
    {
        const auto shared = AcquireExternalTileGenerator(1);
        while (shared->GetCache().GetCount() == 0)
            IxaThread::Sleep(2);
    }
    DeleteExternalTileGenerator();
    runner.join();
    EXPECT_TRUE(run.filter->HasFailed());
    EXPECT_NE(std::string(run.filter->GetError().c_str()).find("deleted"), std::string::npos)
        << run.filter->GetError().c_str();
    EXPECT_FALSE(HasExternalTileGenerator());
}
