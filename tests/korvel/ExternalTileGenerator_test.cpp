// The tile generator with the runner and tiny exact networks: its tiles are
// the untiled enlargement cut on the grid, from batch jobs and from mosaics
// of single jobs, at the edges too; requests post once, other parameters
// drop pending jobs but keep tiles, failed runs mark their tiles failed,
// and stopping ends a running runner.
#include "AiModels.h"

#include "korvel/ExternalTileGenerator.h"

#include "gfxlib/IxaImageAccessor.h"
#include "tessary/IxaThread.h"
#include "tessary/StopWatch.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{

// Takes the geometry from the grid and leaves the remaining fields, such as save and generation,
// at their defaults, so two calls with the same arguments name the same tiles.
ExternalTileParams ParamsOf(const ExternalTileGrid& g, int format, int model = 0)
{
    ExternalTileParams p;
    p.scale = g.scale;
    p.step = g.step;
    p.overlap = g.overlap;
    p.model = model;
    p.format = format;
    return p;
}

// The tile once made (with a reference the caller releases), or null with
// the failure.
KeyedImageCache::Entry* WaitForTile(ExternalTileGenerator& g, const ExternalTileParams& p, int c, int r,
                                    ImageAccessor& source, std::string& failure)
{
    // Sixty seconds bounds the whole wait, so a tile that is never made ends as a failure with a
    // message instead of hanging the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end)
    {
        // Read before the request: a job that finishes between the request and the wait has then
        // already moved the sequence on, and the wait does not sleep through it.
        const uint64_t sequence = g.GetJobSequence();
        if (KeyedImageCache::Entry* e = g.RequestTile(p, c, r, &source, nullptr, &failure))
            return e;
        // A miss without a message means the tile is still to come. The caller must pass an empty
        // string, since text left from an earlier failure would end the wait at the first miss.
        if (!failure.empty())
            return nullptr;
        g.WaitForJobs(sequence, 100);
    }
    failure = "timed out";
    return nullptr;
}

// Every pixel of tile (c, r) inside the plane equals the untiled enlargement.
void ExpectTileOfUntiled(const IxaImage& tile, const ExternalTileGrid& grid, int c, int r,
                         const EsrganPixels& untiled)
{
    // Tiles may reach past the plane, so only the part inside it is compared. With step 64 and an
    // enlargement 280 wide, column 4 starts at 256 and has 24 pixels to compare.
    const int w = std::min(tile.GetWidth(), untiled.width - c * grid.step);
    const int h = std::min(tile.GetHeight(), untiled.height - r * grid.step);
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    // The compared area shrinks with the tile, so a tile made too small would pass unnoticed
    // without these two checks: it must hold a full edge or all that is left of the plane.
    EXPECT_GE(tile.GetWidth(), std::min(grid.edge, untiled.width - c * grid.step));
    EXPECT_GE(tile.GetHeight(), std::min(grid.edge, untiled.height - r * grid.step));
    // Differences are summed and checked once, which gives one message per tile instead of one per
    // sample.
    long long wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < untiled.samples; ++k)
                wrong += aitest::SampleOf(tile, x, y, k) !=
                         untiled.Row(r * grid.step + y)[size_t((c * grid.step + x) * untiled.samples + k)];
    EXPECT_EQ(wrong, 0) << "tile " << c << ", " << r;
}

} // namespace

TEST(ExternalTileGenerator, MosaicSideFillsASquareWithinTheLimit)
{
    struct Case
    {
        int cellEdge;
        size_t pending;
        int k;
    };
    // The side is the root of the pending count, rounded down, until the size limit binds: 5
    // pending give 2 and 20 give 4. Of 1000 pending cells of 192 only 21 fit on a side (4032
    // pixels), and for cells of 2100 a second one (4200) is already too much.
    for (const Case& c : {Case{900, 1, 1}, Case{900, 3, 1}, Case{900, 4, 2}, Case{900, 5, 2}, Case{900, 9, 3},
                          Case{900, 16, 4}, Case{900, 20, 4}, Case{2100, 50, 1}, Case{192, 1000, 21}})
        EXPECT_EQ(ExternalTileGenerator::MosaicSide(c.cellEdge, c.pending), c.k)
            << c.cellEdge << " " << c.pending;
    ExternalTileParams p;
    p.step = 700;
    p.overlap = 100;
    EXPECT_EQ(ExternalTileGenerator::CellSteps(p), 3);
    // Three steps would span 48 source pixels, and the tile itself, step plus overlap, takes 32 of
    // them.
    p.step = 64; // source step 16, overlap 16: the context needs a fourth step
    p.overlap = 64;
    EXPECT_EQ(ExternalTileGenerator::CellSteps(p), 4);
}

TEST(ExternalTileGenerator, ProgressCountsJobsAndTheRunUnderWay)
{
    EXPECT_FLOAT_EQ(ExternalTileGenerator::ProgressOf(2, 5, 0.5f), 0.4375f);
    // No jobs at all must give 0 and not the result of a division by zero; the next case shows the
    // upper end held at 1.
    EXPECT_FLOAT_EQ(ExternalTileGenerator::ProgressOf(0, 0, 0.f), 0.f);
    EXPECT_FLOAT_EQ(ExternalTileGenerator::ProgressOf(9, 5, 1.f), 1.f);
}

TEST(ExternalTileGenerator, RequestsPostOneJobAndOtherParametersDropPendingOnes)
{
    aitest::ModelFolder models(esrgantest::IdentityX4());
    const auto image = aitest::ToImage(esrgantest::Pattern(70, 45, 3));
    IxaImageAccessor source(image.get(), 0);
    // Declared after the model folder, image and source, so it is destroyed before them and
    // nothing it still holds can outlive what it refers to. The later tests keep this order too.
    ExternalTileGenerator g(ExternalTileGenerator::kCacheLimit, 0); // collects jobs only
    const ExternalTileParams p = ParamsOf(ExternalTileGrid::Make(4, 32, 16), PF_RGB24);
    std::string failure;
    EXPECT_EQ(g.RequestTile(p, 1, 1, &source, nullptr, &failure), nullptr);
    EXPECT_EQ(g.RequestTile(p, 1, 1, &source, nullptr, &failure), nullptr);
    EXPECT_EQ(g.GetPendingSingleCount(), 1u);
    // The arguments are first column, first row, columns and rows: this batch covers tiles (0, 0)
    // and (1, 0).
    g.PreloadTiles(p, 0, 0, 2, 1, &source, nullptr);
    g.PreloadTiles(p, 0, 0, 2, 1, &source, nullptr); // covered by the first
    EXPECT_EQ(g.GetPendingBatchCount(), 1u);
    EXPECT_EQ(g.RequestTile(p, 0, 0, &source, nullptr, &failure), nullptr); // covered: no single job
    EXPECT_EQ(g.GetPendingSingleCount(), 1u);
    EXPECT_TRUE(failure.empty());

    // A cached tile of the old model stays; the pending jobs go.
    g.GetCache().Add(MakeExternalTileKey(p, 3, 0), std::make_unique<IxaImage>(4, 4, PixelFormat(PF_RGB24)),
                     false);
    // The 4 x 4 image added above is enough here, because the lookup goes by key alone. The batch
    // count stays at the one from before.
    g.PreloadTiles(p, 3, 0, 1, 1, &source, nullptr); // cached: nothing posted
    EXPECT_EQ(g.GetPendingBatchCount(), 1u);
    ExternalTileParams other = p;
    other.model = 1;
    // One request with another model is enough to clear both queues. The cached tile survives
    // because the model is part of its key, so it can't be mistaken for a tile of the new one.
    EXPECT_EQ(g.RequestTile(other, 2, 2, &source, nullptr, &failure), nullptr);
    EXPECT_EQ(g.GetPendingBatchCount(), 0u);
    EXPECT_EQ(g.GetPendingSingleCount(), 1u); // the new one
    EXPECT_TRUE(g.GetCache().Contains(MakeExternalTileKey(p, 3, 0)));
    // Confirms that no runner took jobs away in the meantime, on which the exact pending counts
    // above depend.
    EXPECT_EQ(g.GetStartedThreadCount(), 0);
}

TEST(ExternalTileGenerator, BatchTilesAreTheUntiledEnlargementCutOnTheGrid)
{
    aitest::ModelFolder models(esrgantest::BoxX4());
    // Both sample counts run through the same path; the tile format is taken from the image below,
    // so the fourth sample is compared as well.
    for (int samples : {3, 4})
    {
        const EsrganPixels pixels = esrgantest::Pattern(70, 45, samples);
        // The reference is the whole picture enlarged in one piece by the same network. Exact
        // equality therefore also shows that each tile was given enough surrounding source pixels.
        const EsrganPixels untiled = aitest::Untiled(esrgantest::BoxX4(), pixels);
        const auto image = aitest::ToImage(pixels);
        IxaImageAccessor source(image.get(), 0);
        for (const ExternalTileGrid& grid :
             {ExternalTileGrid::Make(4, 32, 16), ExternalTileGrid::Make(4, 64, 25)})
        {
            // A new generator for each grid starts with an empty cache and a failure count of
            // zero.
            ExternalTileGenerator g;
            const ExternalTileParams p = ParamsOf(grid, image->GetFormat().GetCode());
            // TilesOf returns inclusive indices. The 280 x 180 enlargement has columns 0 to 4 and
            // rows 0 to 2 at step 64, and two of each at step 156.
            int c1 = 0, r1 = 0, first = 0;
            grid.TilesOf(0, untiled.width, first, c1);
            grid.TilesOf(0, untiled.height, first, r1);
            // Two batches over the rows, the first holding its lower overlap.
            g.PreloadTiles(p, 0, 0, c1 + 1, 1, &source, nullptr);
            // Starts at row 1, so the number of rows left is r1 and not r1 + 1.
            g.PreloadTiles(p, 0, 1, c1 + 1, r1, &source, nullptr);
            for (int r = 0; r <= r1; ++r)
                for (int c = 0; c <= c1; ++c)
                {
                    std::string failure;
                    KeyedImageCache::Entry* e = WaitForTile(g, p, c, r, source, failure);
                    ASSERT_NE(e, nullptr) << failure;
                    ExpectTileOfUntiled(*e->GetImage(), grid, c, r, untiled);
                    // WaitForTile hands over a reference with the entry, and it must be given back
                    // once the pixels are compared.
                    e->Release();
                }
            EXPECT_EQ(g.GetPendingSingleCount(), 0u);
            EXPECT_EQ(g.GetFailureCount(), 0);
        }
    }
}

TEST(ExternalTileGenerator, SingleTilesInMosaicsAreTheUntiledEnlargement)
{
    aitest::ModelFolder models(esrgantest::BoxX4());
    const EsrganPixels pixels = esrgantest::Pattern(70, 45, 3, 5);
    const EsrganPixels untiled = aitest::Untiled(esrgantest::BoxX4(), pixels);
    const auto image = aitest::ToImage(pixels);
    IxaImageAccessor source(image.get(), 0);
    // The second grid has an edge of 400 and a step of 300, so its single tile is larger than the
    // whole 280 x 180 enlargement; the first one gives 15 tiles to share mosaics.
    for (const ExternalTileGrid& grid :
         {ExternalTileGrid::Make(4, 32, 16), ExternalTileGrid::Make(4, 100, 25)})
    {
        ExternalTileGenerator g;
        const ExternalTileParams p = ParamsOf(grid, PF_RGB24);
        int c1 = 0, r1 = 0, first = 0;
        grid.TilesOf(0, untiled.width, first, c1);
        grid.TilesOf(0, untiled.height, first, r1);
        std::string failure;
        // Posted together, so that several share a mosaic.
        for (int r = 0; r <= r1; ++r)
            for (int c = 0; c <= c1; ++c)
                g.RequestTile(p, c, r, &source, nullptr, &failure);
        for (int r = 0; r <= r1; ++r)
            for (int c = 0; c <= c1; ++c)
            {
                KeyedImageCache::Entry* e = WaitForTile(g, p, c, r, source, failure);
                ASSERT_NE(e, nullptr) << failure;
                // A single job fills the full edge even where the plane ends: at step 64 column 4
                // has 24 pixels inside the plane and is still 128 wide.
                EXPECT_EQ(e->GetImage()->GetWidth(), grid.edge);
                ExpectTileOfUntiled(*e->GetImage(), grid, c, r, untiled);
                e->Release();
            }
    }
}

TEST(ExternalTileGenerator, TheCacheKeepsItsBudgetAndMakesEvictedTilesAgain)
{
    aitest::ModelFolder models(esrgantest::BoxX4());
    const EsrganPixels pixels = esrgantest::Pattern(70, 45, 3, 1);
    const EsrganPixels untiled = aitest::Untiled(esrgantest::BoxX4(), pixels);
    const auto image = aitest::ToImage(pixels);
    IxaImageAccessor source(image.get(), 0);
    const ExternalTileGrid grid = ExternalTileGrid::Make(4, 32, 16);
    // The size of one full tile including row padding, so that the budget below can be given in
    // whole tiles.
    const uint64_t tileBytes =
        uint64_t(grid.edge) * IxaImage::ComputeStride(grid.edge, PixelFormat(PF_RGB24));
    ExternalTileGenerator g(3 * tileBytes);
    const ExternalTileParams p = ParamsOf(grid, PF_RGB24);
    // The assertion inside returns from the lambda only, and the loops below go on with the next
    // tile. The release matters for the test: a tile that is still referenced could not make room
    // for others.
    const auto use = [&](int c, int r)
    {
        std::string failure;
        KeyedImageCache::Entry* e = WaitForTile(g, p, c, r, source, failure);
        ASSERT_NE(e, nullptr) << failure;
        ExpectTileOfUntiled(*e->GetImage(), grid, c, r, untiled);
        e->Release();
    };
    // Four fresh tiles are kept beyond the budget (the limit grows) until used.
    g.PreloadTiles(p, 0, 0, 4, 1, &source, nullptr);
    for (int c = 0; c < 4; ++c)
        use(c, 0);
    // Four tiles against a budget of three: a preloaded tile must not be dropped before anyone has
    // used it, or it would have to be made twice.
    EXPECT_EQ(g.GetCache().GetCount(), 4u);
    // Four more: the used ones make room, the fresh ones stay.
    g.PreloadTiles(p, 0, 1, 4, 1, &source, nullptr);
    for (int c = 0; c < 4; ++c)
        use(c, 1);
    // Compared with the current limit and not with three tiles, because the limit may have grown
    // for the fresh ones.
    EXPECT_LE(g.GetCache().GetBytesInUse(), g.GetCache().GetLimit());
    // Tile (0, 0) was used and released first, so it is the first to go, while (3, 1) was used
    // last.
    EXPECT_FALSE(g.GetCache().Contains(MakeExternalTileKey(p, 0, 0)));
    EXPECT_TRUE(g.GetCache().Contains(MakeExternalTileKey(p, 3, 1)));
    // An evicted tile is made again, alone.
    use(1, 0);
    // A save run's tile is another tile.
    ExternalTileParams save = p;
    save.save = true;
    std::string failure;
    // The same position was just shown to be cached, so null here comes from the save flag alone,
    // which is part of the key.
    EXPECT_EQ(g.RequestTile(save, 3, 1, &source, nullptr, &failure), nullptr);
}

TEST(ExternalTileGenerator, FailedRunsMarkTheirTilesFailedAndCacheNothing)
{
    // A network that enlarges by 2 where 4 is asked: the runner refuses it.
    aitest::ModelFolder models(aitest::NearestX2());
    const auto image = aitest::ToImage(esrgantest::Pattern(40, 30, 3));
    IxaImageAccessor source(image.get(), 0);
    ExternalTileGenerator g;
    const ExternalTileParams p = ParamsOf(ExternalTileGrid::Make(4, 32, 16), PF_RGB24);
    // Covers columns 0 and 1 of rows 0 and 1, so the first wait below meets the failure of the
    // batch.
    g.PreloadTiles(p, 0, 0, 2, 2, &source, nullptr);
    std::string failure;
    EXPECT_EQ(WaitForTile(g, p, 1, 1, source, failure), nullptr);
    // The text carries both a general heading and the cause reported by the runner, so a user sees
    // why the run failed.
    EXPECT_NE(failure.find("AI Enlargement failed"), std::string::npos) << failure;
    EXPECT_NE(failure.find("scale"), std::string::npos) << failure;
    EXPECT_FALSE(g.GetCache().Contains(MakeExternalTileKey(p, 1, 1)));
    // A single job fails the same way and counts too.
    failure.clear();
    // Column 3 lies outside the batch, so this tile gets a job of its own. The message had to be
    // cleared first, or the wait would have returned at once with the old text.
    EXPECT_EQ(WaitForTile(g, p, 3, 1, source, failure), nullptr);
    EXPECT_FALSE(failure.empty());
    // Runs are counted, not tiles: the batch of four tiles adds one and the single job another.
    EXPECT_EQ(g.GetFailureCount(), 2);
    EXPECT_EQ(g.GetCache().GetCount(), 0u);
}

TEST(ExternalTileGenerator, WithoutAModelArchiveTheTilesFailWithTheReason)
{
    amtest::TempDir empty;
    // The data folder points to a path inside the empty directory, so no archive can be found
    // there. Both variables are set before the generator exists and restored after it is gone.
    amtest::ScopedEnv data("AMPLIORA_DATA_DIR", (empty / "data").string());
    amtest::ScopedEnv device("AMPLIORA_AI_DEVICE", "cpu");
    const auto image = aitest::ToImage(esrgantest::Pattern(40, 30, 3));
    IxaImageAccessor source(image.get(), 0);
    ExternalTileGenerator g;
    std::string failure;
    EXPECT_EQ(WaitForTile(g, ParamsOf(ExternalTileGrid::Make(4, 32, 16), PF_RGB24), 0, 0, source, failure),
              nullptr);
    EXPECT_NE(failure.find("models.dat"), std::string::npos) << failure;
}

TEST(ExternalTileGenerator, DeletingStopsARunningRunner)
{
    aitest::ModelFolder models(esrgantest::BoxX4());
    const auto image = aitest::ToImage(esrgantest::Pattern(600, 600, 3));
    IxaImageAccessor source(image.get(), 0);
    auto g = std::make_unique<ExternalTileGenerator>();
    const ExternalTileParams p = ParamsOf(ExternalTileGrid::Make(4, 32, 16), PF_RGB24);
    // A job this large is meant to be still under way when the generator is deleted below.
    g->PreloadTiles(p, 0, 0, 100, 100, &source, nullptr);
    // Until the runner has begun.
    while (g->GetProgress() == 0.f)
        IxaThread::Sleep(1);
    // Started only once progress has been seen, so the time measured is that of stopping a busy
    // runner and not of starting one.
    StopWatch watch;
    g.reset();
    EXPECT_LT(watch.Time(), 5000);
}

TEST(SharedTileGenerator, RunsShareOneAndDeletingLetsGoOfIt)
{
    // The shared generator is global to the process, so one left by an earlier test is dropped
    // first.
    DeleteExternalTileGenerator();
    uint64_t generation = 0, later = 0;
    const auto a = AcquireExternalTileGenerator(1, &generation);
    EXPECT_EQ(AcquireExternalTileGenerator(1), a);
    EXPECT_TRUE(HasExternalTileGenerator());
    EXPECT_FALSE(HasExternalTileGeneratorFailed());
    // Drops only the global share. The object lives on through a, but it is stopped, so its holder
    // can see that no more tiles will come.
    DeleteExternalTileGenerator();
    EXPECT_FALSE(HasExternalTileGenerator());
    // The run holding it keeps it, stopped.
    EXPECT_TRUE(a->IsStopped());
    const auto b = AcquireExternalTileGenerator(1, &later);
    // The old generator is still held, so its address can't have been reused and the comparison is
    // meaningful.
    EXPECT_NE(a, b);
    // Each new shared generator gets the next number; acquiring the existing one again in between
    // did not use one up.
    EXPECT_EQ(later, generation + 1);
    EXPECT_FALSE(b->IsStopped());
}

TEST(SharedTileGenerator, AFailedRunIsSeenUntilTheGeneratorIsDeleted)
{
    aitest::ModelFolder models(aitest::NearestX2());
    const auto image = aitest::ToImage(esrgantest::Pattern(40, 30, 3));
    IxaImageAccessor source(image.get(), 0);
    {
        // The share is given back at the end of this block, so the failure seen below is
        // remembered without any run holding the generator.
        const auto g = AcquireExternalTileGenerator(1);
        std::string failure;
        EXPECT_EQ(
            WaitForTile(*g, ParamsOf(ExternalTileGrid::Make(4, 32, 16), PF_RGB24), 0, 0, source, failure),
            nullptr);
    }
    EXPECT_TRUE(HasExternalTileGeneratorFailed());
    // Also ends the shared generator before the source and image of this test go out of scope.
    DeleteExternalTileGenerator();
    EXPECT_FALSE(HasExternalTileGeneratorFailed());
}
