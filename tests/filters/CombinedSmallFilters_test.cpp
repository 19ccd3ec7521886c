// The Gaussian blur and the exposure fix run as combined filters over small
// images: the blur against the direct 2-D convolution, the exposure fix on a
// fixture whose shadows must brighten and whose highlights must not clip.
#include "FilterRun.h"

#include "filters/ConvolutionKernel.h"
#include "filters/FilterFixExposure.h"
#include "filters/GaussBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using gfxtest::FilterRun;
using gfxtest::MakeImage;
using gfxtest::Sample;

TEST(Tav_GaussBlur, MatchesTheDirectTwoDimensionalConvolution)
{
    const int w = 29, h = 23;
    // Blocks of 4 by 3 pixels alternate between 30 and 200, with up to 22 added per sample. The
    // steps give the blur strong edges, and the maximum of 222 stays clear of the 8-bit limit.
    auto image = MakeImage(w, h, PixelFormat(PF_BGR24), [](int x, int y, int k) {
        return ((x / 4 + y / 3) % 2 ? 200 : 30) + ((x * 31 + y * 17 + k * 7) % 23);
    });
    for (double radius : {2.5, 6.0})
    {
        FilterRun run(&CreateTav_GaussBlur, kTav_GaussBlurDescriptor);
        run.Set("Radius", radius);
        const IntRect rect(0, 0, w, h);
        auto out = run.Run({image.get()}, rect, w, h, PixelFormat(PF_BGR24));
        EXPECT_TRUE(run.destination->EveryRowOnce(rect));
        // The reference takes its weights from the same kernel function, so this test judges the
        // two passes and the edge handling, not the shape of the Gaussian.
        const std::vector<double> k = GaussianKernel(radius);
        const int half = static_cast<int>(k.size()) / 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                {
                    double sum = 0;
                    // The 2-D weight is the product of a row tap and a column tap, which is what
                    // makes the blur separable. Clamping repeats the border pixels: at x = 0 with
                    // half = 3, the taps -3 to 0 all read column 0.
                    for (int ty = -half; ty <= half; ++ty)
                        for (int tx = -half; tx <= half; ++tx)
                            sum += Sample(*image, std::clamp(x + tx, 0, w - 1), std::clamp(y + ty, 0, h - 1), c) *
                                   k[static_cast<size_t>(ty + half)] * k[static_cast<size_t>(tx + half)];
                    // The sum is an unrounded double while the filter delivers whole sample
                    // values, hence a tolerance instead of equality.
                    ASSERT_NEAR(Sample(*out, x, y, c), sum, 1.5) << radius << " at " << x << "," << y;
                }
    }
}

// At radius 0.1 the outer taps are practically zero, so the output must equal the input byte for
// byte. The uniform images then check that a real blur neither darkens nor brightens a flat area,
// including one at the top value 255.
TEST(Tav_GaussBlur, SmallestRadiusPassesTheImageAndUniformStaysUniform)
{
    auto image = MakeImage(12, 9, PixelFormat(PF_ARGB64), [](int x, int y, int k) { return (x * 5003 + y * 101 + k) & 0xFFFF; });
    FilterRun run(&CreateTav_GaussBlur, kTav_GaussBlurDescriptor);
    run.Set("Radius", 0.1);
    auto out = run.Run({image.get()}, IntRect(0, 0, 12, 9), 12, 9, PixelFormat(PF_ARGB64));
    // Each row is compared over its 12 pixels of 8 bytes, which leaves any padding between rows
    // out of the comparison.
    for (int y = 0; y < 9; ++y)
        EXPECT_EQ(std::memcmp(out->GetRow(y), image->GetRow(y), 12 * 8), 0) << y;
    for (int value : {255, 100})
    {
        auto flat = MakeImage(10, 10, PixelFormat(PF_ARGB32), [&](int, int, int) { return value; });
        FilterRun blur(&CreateTav_GaussBlur, kTav_GaussBlurDescriptor);
        blur.Set("Radius", 3.3);
        auto result = blur.Run({flat.get()}, IntRect(2, 2, 6, 6), 10, 10, PixelFormat(PF_ARGB32));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(Sample(*result, 4, 5, k), value);
    }
}

TEST(Tav_GaussBlur, SourceAreaAndKernelFollowTheRadius)
{
    gfxtest::TestHost host(kTav_GaussBlurDescriptor);
    std::unique_ptr<GfxFilter> filter(CreateTav_GaussBlur(&host, -1));
    auto* blur = static_cast<Tav_GaussBlur*>(filter.get());
    EXPECT_EQ(blur->GetKernel().size(), 7u); // default radius 2.5
    // Seven taps reach three pixels to each side, so the origin moves from 10 to 7 and the size
    // grows from 20 to 26.
    IntRect rect(10, 10, 20, 20);
    filter->AdjustSourceRect(rect, 0);
    EXPECT_EQ(rect, IntRect(7, 7, 26, 26));
    // The radius changes in the host's parameters without any call to the filter, so GetKernel has
    // to notice the change itself. The expected 121 taps, 60 to each side, show that the kernel
    // stops growing well before radius 100.
    host.GetParams().SetDouble(host.GetParams().FindParam("Radius"), 100);
    EXPECT_EQ(blur->GetKernel().size(), 121u); // rebuilt for the new radius
}

// A dark half and a bright half, with detail in both.
std::unique_ptr<IxaImage> ExposureFixture()
{
    return MakeImage(48, 16, PixelFormat(PF_ARGB64), [](int x, int y, int k) {
        if (k == 3)
            return 65535;
        // The detail takes values from 0 to 1200, so the bright half ends at 61200, below the
        // limit of 65535. One step in x adds 7, which is 2 modulo 5, so horizontal neighbours
        // within a half differ: in sample 0, (4,4) holds 3000 and (5,4) holds 3600.
        const int detail = ((x * 7 + y * 3 + k) % 5) * 300;
        return x < 24 ? 3000 + detail : 60000 + detail;
    });
}

TEST(FilterFixExposure, ShadowsBrightenAndHighlightsDoNotClip)
{
    auto image = ExposureFixture();
    FilterRun run(&CreateFilterFixExposure, kFilterFixExposureDescriptor);
    run.Set("Radius", 5);
    const IntRect rect(0, 0, 48, 16);
    auto out = run.Run({image.get()}, rect, 48, 16, PixelFormat(PF_ARGB64));
    EXPECT_TRUE(run.destination->EveryRowOnce(rect));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 48; ++x)
            for (int k = 0; k < 3; ++k)
            {
                const int before = Sample(*image, x, y, k), after = Sample(*out, x, y, k);
                // The step between the halves is at x = 24. Columns 16 to 31 are not judged,
                // because near the step a radius of 5 mixes dark and bright; column 15 reaches
                // only to 20, and column 32 back to 27.
                if (x < 16)
                {
                    EXPECT_GT(after, before) << x << " " << y; // deep in the shadows: lifted
                }
                if (x >= 32)
                {
                    EXPECT_LE(after, before) << x << " " << y; // highlights: never pushed up
                    EXPECT_LT(after, 65535) << x << " " << y;
                }
            }
    EXPECT_EQ(Sample(*out, 3, 3, 3), 65535); // alpha copied
    // The detail of the shadows survives the lift.
    EXPECT_NE(Sample(*out, 4, 4, 0), Sample(*out, 5, 4, 0));
}

// With both strengths at zero the correction should vanish. A difference of 2 out of 65535 is
// allowed for rounding on the way through the filter.
TEST(FilterFixExposure, NoBrightenAndNoDarkenIsNearlyTheIdentity)
{
    auto image = ExposureFixture();
    FilterRun run(&CreateFilterFixExposure, kFilterFixExposureDescriptor);
    run.Set("Brighten", 0);
    run.Set("Darken", 0);
    auto out = run.Run({image.get()}, IntRect(0, 0, 48, 16), 48, 16, PixelFormat(PF_ARGB64));
    for (int x = 0; x < 48; ++x)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Sample(*out, x, 7, k), Sample(*image, x, 7, k), 2) << x;
}

TEST(FilterFixExposure, SourceAreaGrowsByTheRadiusRoundedUp)
{
    gfxtest::TestHost host(kFilterFixExposureDescriptor);
    std::unique_ptr<GfxFilter> filter(CreateFilterFixExposure(&host, -1));
    for (double radius : {21.0, 20.5})
    {
        host.GetParams().SetDouble(host.GetParams().FindParam("Radius"), radius);
        // AdjustSourceRect changes the rectangle in place, so each radius needs a new one. Radius
        // 20.5 counts as 21, giving 100 - 21 = 79 and 10 + 42 = 52, the same area as radius 21.
        IntRect rect(100, 50, 10, 5);
        filter->AdjustSourceRect(rect, 0);
        EXPECT_EQ(rect, IntRect(79, 29, 52, 47)) << radius;
    }
}

} // namespace
