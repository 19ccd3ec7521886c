// The tile-cache filter over a counting source: pass-through, rows served
// from the cache in a second run, tags, prefill and aborted runs.
#include "../gfxlib/TestAccessors.h"
#include "../gfxlib/TestHost.h"

#include "korvel/CacheFilter.h"
#include "korvel/TileCache.h"

#include "tessary/IxaThreadLock.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using gfxtest::PatternAccessor;
using gfxtest::PatternPixel;
using gfxtest::TestHost;

struct CacheRun
{
    explicit CacheRun(const char* name, const char* tag = "t") : host(kCacheFilterDescriptor)
    {
        FilterParams& p = host.GetParams();
        p.SetText(p.FindParam("CacheName"), name);
        p.SetText(p.FindParam("CacheTag"), tag);
        p.SetInt(p.FindParam("SizePow2"), 3);
    }
    void Run(PatternAccessor& source, const IntRect& rect)
    {
        host.inputs = {&source};
        destination = std::make_unique<PatternAccessor>(64, 64);
        std::unique_ptr<GfxFilter> filter(CreateCacheFilter(&host, -1));
        filter->Setup(rect, 64, 64, PixelFormat(PF_ARGB32));
        filter->RunLines(destination.get());
        filter->Finish();
    }
    // Every row of rect written once with the source's pixels.
    void ExpectPassThrough(const IntRect& rect) const
    {
        ASSERT_EQ(destination->writes.size(), static_cast<size_t>(rect.height));
        for (int i = 0; i < rect.height; ++i)
        {
            const auto& w = destination->writes[static_cast<size_t>(i)];
            ASSERT_EQ(w.y, rect.y + i);
            ASSERT_EQ(w.x, rect.x);
            ASSERT_EQ(w.width, rect.width);
            for (int k = 0; k < rect.width; ++k)
                ASSERT_EQ(w.pixels[static_cast<size_t>(k)], PatternPixel(rect.x + k, w.y)) << k << " " << w.y;
        }
    }
    TestHost host;
    std::unique_ptr<PatternAccessor> destination;
};

TEST(CacheFilter, SourceAreaCoversWholeTileColumns)
{
    TestHost host(kCacheFilterDescriptor);
    std::unique_ptr<GfxFilter> filter(CreateCacheFilter(&host, -1));
    IntRect a(70, 5, 10, 3), b(-5, 5, 10, 3);
    filter->AdjustSourceRect(a, 0);
    filter->AdjustSourceRect(b, 0);
    EXPECT_EQ(a, IntRect(64, 5, 64, 3));
    EXPECT_EQ(b, IntRect(-64, 5, 128, 3));
}

TEST(CacheFilter, SecondRunIsServedFromTheCache)
{
    PatternAccessor source(40, 30);
    const IntRect rect(3, 2, 20, 10);
    CacheRun first("second-run");
    first.Run(source, rect);
    first.ExpectPassThrough(rect);
    EXPECT_GT(source.readCalls, 0);
    EXPECT_EQ(source.violations, 0);

    source.ResetCounts();
    CacheRun again("second-run");
    const IntRect inner(5, 4, 12, 6);
    again.Run(source, inner);
    again.ExpectPassThrough(inner);
    EXPECT_EQ(source.readCalls, 0);

    // Another tag names other content: computed again.
    CacheRun other("second-run", "other");
    other.Run(source, inner);
    other.ExpectPassThrough(inner);
    EXPECT_GT(source.readCalls, 0);
}

TEST(CacheFilter, PrefillCachesWholeRowsOfTheRectangle)
{
    PatternAccessor source(40, 30);
    CacheRun run("prefill");
    run.host.GetParams().SetInt(run.host.GetParams().FindParam("Prefill"), 1);
    const IntRect rect(0, 0, 32, 8);
    run.Run(source, rect);
    run.ExpectPassThrough(rect);
    // Later requests for any part of those rows read nothing.
    source.ResetCounts();
    CacheRun part("prefill");
    part.Run(source, IntRect(9, 3, 7, 4));
    EXPECT_EQ(source.readCalls, 0);
}

TEST(CacheFilter, RowsOfAnAbortedRunAreComputedAgain)
{
    PatternAccessor source(40, 30);
    const IntRect rect(0, 0, 16, 8);
    CacheRun aborted("aborted");
    aborted.host.abortAfter = 3; // run and cache alternate questions: the cache sees the abort after row 1
    aborted.Run(source, rect);
    const size_t produced = aborted.destination->writes.size();
    ASSERT_GT(produced, 0u);
    ASSERT_LT(produced, 8u);

    source.ResetCounts();
    CacheRun next("aborted");
    next.Run(source, rect);
    next.ExpectPassThrough(rect);
    // Rows before the abort came from the cache; the row produced while the
    // abort was seen was invalidated and is read again with all later ones.
    std::vector<int> read = source.rowsRead;
    std::sort(read.begin(), read.end());
    read.erase(std::unique(read.begin(), read.end()), read.end());
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.front(), static_cast<int>(produced) - 1);
    EXPECT_EQ(read.back(), 7);
}

} // namespace

namespace {

// Parts of one output on several threads share the cache: every tile row
// of the source is computed once, and every part gets the source's pixels.
TEST(CacheFilter, PartsOnSeveralThreadsComputeEachTileRowOnce)
{
    EnableThreadLocks();
    constexpr int kParts = 4;
    std::vector<std::unique_ptr<PatternAccessor>> sources;
    std::vector<std::unique_ptr<CacheRun>> runs;
    for (int p = 0; p < kParts; ++p)
    {
        sources.push_back(std::make_unique<PatternAccessor>(64, 32));
        runs.push_back(std::make_unique<CacheRun>("threaded"));
    }
    std::vector<std::thread> threads;
    for (int p = 0; p < kParts; ++p)
        threads.emplace_back([&, p] {
            // Overlapping parts: each covers half the width, staggered.
            runs[p]->Run(*sources[p], IntRect(p * 8, 0, 32, 32));
        });
    for (std::thread& t : threads)
        t.join();
    int64_t pixels = 0;
    for (int p = 0; p < kParts; ++p)
    {
        runs[p]->ExpectPassThrough(IntRect(p * 8, 0, 32, 32));
        pixels += sources[p]->pixelsRead;
        EXPECT_EQ(sources[p]->violations, 0);
    }
    // The parts cover columns 0 .. 56, which is tile columns 0 .. 55 (tiles of 8).
    EXPECT_EQ(pixels, 56 * 32);
}

} // namespace
