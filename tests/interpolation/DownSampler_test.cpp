// The down-sampler: whole-pixel and fractional coverage, full scale after
// reductions that would overflow 32-bit sums, its source area, abort, the
// same bytes on any number of threads, and a run without a size.
#include "interpolation/DownSampler.h"

#include "FilterRun.h"
#include "TestManager.h"

#include "gfxlib/GfxScalerFilter.h"
#include "gfxlib/IxaImageAccessor.h"
#include "tessary/IxaThreadLock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using gfxtest::FilterRun;
using gfxtest::MakeImage;
using gfxtest::Sample;

namespace
{

int Pattern(int x, int y, int k)
{
    return (x * 7919 + y * 104729 + k * 15485863) % 65536;
}

std::unique_ptr<IxaImage> Reduce(IxaImage& source, double sw, double sh, int dw, int dh,
                                 FilterRun* keep = nullptr)
{
    FilterRun local(&CreateDownSampler, kDownSamplerDescriptor);
    FilterRun& run = keep ? *keep : local;
    SetScalerParams(run.Params(), 0, 0, dw, dh, 0, 0, sw, sh);
    return run.Run({&source}, IntRect(0, 0, dw, dh), dw, dh, source.GetFormat());
}

// The value the filter gives for a sum of samples and a sum of weights.
int Quotient(double sum, double weights)
{
    return int(16384.24 / weights * sum);
}

} // namespace

TEST(DownSampler, WholePixelReductionsAverageTheirBlocks)
{
    const struct
    {
        int kx, ky;
    } cases[] = {{2, 2}, {3, 3}, {2, 1}, {1, 3}};
    for (const auto& c : cases)
    {
        auto source = MakeImage(12, 12, PixelFormat(PF_RGB48), Pattern);
        const int dw = 12 / c.kx, dh = 12 / c.ky;
        auto out = Reduce(*source, 12, 12, dw, dh);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x)
                for (int k = 0; k < 3; ++k)
                {
                    double sum = 0;
                    for (int j = 0; j < c.ky; ++j)
                        for (int i = 0; i < c.kx; ++i)
                            sum += Sample(*source, x * c.kx + i, y * c.ky + j, k);
                    ASSERT_EQ(Sample(*out, x, y, k), Quotient(sum, c.kx * c.ky * 16384.0))
                        << c.kx << "x" << c.ky << " at " << x << "," << y;
                }
    }
}

// 3 -> 2 on both axes: output pixel 0 covers source 0 whole and half of 1,
// output pixel 1 the other half of 1 and 2 whole; a row weight times a
// column weight is truncated to 14 bits, and so is each weighted sample.
TEST(DownSampler, PartlyCoveredPixelsAndRowsCountByTheirShare)
{
    auto source = MakeImage(3, 3, PixelFormat(PF_Gray16),
                            [](int x, int y, int) { return 1001 + 3000 * x + 20011 * y; });
    auto out = Reduce(*source, 3, 3, 2, 2);
    const int cover[2][3] = {{16384, 8192, 0}, {0, 8192, 16384}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
        {
            int64_t sum = 0, weights = 0;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i)
                {
                    const int64_t w = (int64_t(cover[x][i]) * cover[y][j]) >> 14;
                    sum += (w * Sample(*source, i, j, 0)) >> 14;
                    weights += w;
                }
            EXPECT_EQ(Sample(*out, x, y, 0), Quotient(double(sum), double(weights))) << x << "," << y;
        }

    // Any factor lands within two levels of the exact area mean.
    auto photo = MakeImage(73, 40, PixelFormat(PF_RGB48), Pattern);
    auto small = Reduce(*photo, 73, 40, 10, 7);
    const double sx = 7.3, sy = 40.0 / 7;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x)
            for (int k = 0; k < 3; ++k)
            {
                double sum = 0, area = 0;
                for (int j = int(y * sy); j < std::ceil((y + 1) * sy); ++j)
                    for (int i = int(x * sx); i < std::ceil((x + 1) * sx); ++i)
                    {
                        const double w = (std::min(i + 1.0, (x + 1) * sx) - std::max(double(i), x * sx)) *
                                         (std::min(j + 1.0, (y + 1) * sy) - std::max(double(j), y * sy));
                        sum += w * Sample(*photo, i, j, k);
                        area += w;
                    }
                EXPECT_NEAR(Sample(*small, x, y, k), sum / area, 2.0) << x << "," << y << "," << k;
            }
}

// Sums of 64 bits: a 256:1 reduction of white stays white and a 1024:1 one
// of a grey stays that grey (32-bit sums overflow beyond about 181:1).
TEST(DownSampler, LargeReductionsKeepTheirLevel)
{
    auto white = MakeImage(512, 256, PixelFormat(PF_RGB48), [](int, int, int) { return 65535; });
    auto out = Reduce(*white, 512, 256, 2, 1);
    for (int x = 0; x < 2; ++x)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(Sample(*out, x, 0, k), 65535);
    auto grey = MakeImage(1024, 1024, PixelFormat(PF_Gray16), [](int, int, int) { return 40000; });
    EXPECT_EQ(Sample(*Reduce(*grey, 1024, 1024, 1, 1), 0, 0, 0), 40000);
}

TEST(DownSampler, SourceAreaHoldsEveryTouchedPixel)
{
    FilterRun run(&CreateDownSampler, kDownSamplerDescriptor);
    std::unique_ptr<GfxFilter> filter(CreateDownSampler(&run.host, -1));
    SetScalerParams(run.Params(), 0, 0, 10, 10, 0, 0, 73, 73);
    IntRect rect(3, 0, 5, 1);
    filter->AdjustSourceRect(rect, 0);
    EXPECT_EQ(rect, IntRect(21, 0, 59 - 21, 8)); // 3 * 7.3 = 21.9 .. 8 * 7.3 = 58.4
    // an intermediate at (32, 32): destination coordinates include the offset
    SetScalerParams(run.Params(), 32, 32, 50, 50, 32, 32, 100, 100);
    rect = IntRect(32, 40, 10, 2);
    filter->AdjustSourceRect(rect, 0);
    EXPECT_EQ(rect, IntRect(32, 48, 20, 4));
}

// RunLines asks once per line, the filter once per source row: line 1 is
// aborted in its first row and never committed.
TEST(DownSampler, AbortedLineIsNotCommitted)
{
    auto source = MakeImage(8, 8, PixelFormat(PF_RGB48), Pattern);
    FilterRun run(&CreateDownSampler, kDownSamplerDescriptor);
    run.host.abortAfter = 4;
    Reduce(*source, 8, 8, 4, 4, &run);
    EXPECT_TRUE(run.filter->IsAborted());
    EXPECT_EQ(run.destination->rowWrites, (std::vector<int>{1, 0, 0, 0}));
}

TEST(DownSampler, SameBytesOnAnyNumberOfThreads)
{
    EnableThreadLocks();
    auto source = MakeImage(219, 160, PixelFormat(PF_RGB48), Pattern);
    std::unique_ptr<IxaImage> first;
    for (int threads : {1, 3, 8})
    {
        IxaImageAccessor in(source.get(), 0);
        gfxtest::TestManager manager(&CreateDownSampler, kDownSamplerDescriptor, &in);
        SetScalerParams(manager.GetHost()->GetParams(), 0, 0, 30, 22, 0, 0, 219, 160);
        manager.SetThreadCount(threads);
        auto out = std::make_unique<IxaImage>(30, 22, PixelFormat(PF_RGB48));
        IxaImageAccessor dest(out.get(), 1);
        ASSERT_TRUE(manager.Run(&dest, IntRect(0, 0, 30, 22))) << manager.GetRunError().c_str();
        if (!first)
            first = std::move(out);
        else
            EXPECT_EQ(std::memcmp(first->GetRow(0), out->GetRow(0), size_t(first->GetByteSize())), 0)
                << threads;
    }
}

TEST(DownSampler, RunWithoutSizeFails)
{
    auto source = MakeImage(8, 8, PixelFormat(PF_RGB48), Pattern);
    FilterRun run(&CreateDownSampler, kDownSamplerDescriptor);
    run.Run({source.get()}, IntRect(0, 0, 4, 4), 4, 4, PixelFormat(PF_RGB48));
    EXPECT_EQ(std::string(run.filter->GetError().c_str()),
              "The down-sampler has no source or destination size");
    EXPECT_EQ(run.destination->rowWrites, (std::vector<int>{0, 0, 0, 0}));
}
