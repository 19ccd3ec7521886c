// The one-dimensional convolution filter along rows and columns, with its
// input area and the image edges.
#include "FilterRun.h"

#include "filters/Convolution1D.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using gfxtest::FilterRun;
using gfxtest::MakeImage;
using gfxtest::Sample;

// A convolution with a fixed uneven kernel; the direction comes from the test.
class TestConvolution : public Tav_Convolution1D
{
public:
    using Tav_Convolution1D::Tav_Convolution1D;
    // The base class calls this hook when it needs the kernel. Counting the calls lets a test see
    // whether the kernel was built on demand.
    void BuildKernel() override
    {
        ++builds;
        m_kernel = kernel;
    }
    // Static, so that the reference sum can read the weights without access to the filter instance
    // that FilterRun creates. The taps add up to 1 and reach two pixels to each side.
    static inline std::vector<double> kernel{0.1, 0.2, 0.4, 0.2, 0.1};
    int builds = 0;
};

// The factory signature has no room for a direction, so it travels through this global. Set it
// before constructing the FilterRun.
int gDirection = 0;
GfxFilter* CreateTestConvolution(GfxFilterHost* host, int part)
{
    auto* filter = new TestConvolution(host, part);
    filter->SetDirection(gDirection);
    return filter;
}

// Five taps add two pixels at each end along the filter's own axis: 10 becomes 8 and 30 becomes
// 34, with the other axis untouched. The filter left without SetDirection must behave as
// horizontal.
TEST(Tav_Convolution1D, InputAreaGrowsInItsOwnDirectionOnly)
{
    gfxtest::TestHost host;
    TestConvolution horizontal(&host, -1), vertical(&host, -1);
    vertical.SetDirection(Tav_Convolution1D::kVertical);
    IntRect h(10, 20, 30, 40), v(10, 20, 30, 40);
    horizontal.AdjustSourceRect(h, 0);
    vertical.AdjustSourceRect(v, 0);
    EXPECT_EQ(h, IntRect(8, 20, 34, 40));
    EXPECT_EQ(v, IntRect(10, 18, 30, 44));
    EXPECT_EQ(horizontal.builds, 1);
}

TEST(Tav_Convolution1D, RowsAndColumnsAgainstTheDirectSumWithClampedEdges)
{
    const int w = 11, h = 7;
    auto image = MakeImage(w, h, PixelFormat(PF_ARGB64), [](int x, int y, int k) { return (x * 5003 + y * 7001 + k * 999) & 0xFFFF; });
    for (int direction : {0, 1})
    {
        gDirection = direction;
        FilterRun run(&CreateTestConvolution, "");
        const IntRect rect(0, 0, w, h);
        auto out = run.Run({image.get()}, rect, w, h, PixelFormat(PF_ARGB64));
        EXPECT_TRUE(run.destination->EveryRowOnce(rect));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 4; ++k)
                {
                    double sum = 0;
                    for (int t = 0; t < 5; ++t)
                    {
                        const int sx = direction == 0 ? std::clamp(x + t - 2, 0, w - 1) : x;
                        const int sy = direction == 1 ? std::clamp(y + t - 2, 0, h - 1) : y;
                        sum += Sample(*image, sx, sy, k) * TestConvolution::kernel[static_cast<size_t>(t)];
                    }
                    // The factor lifts the top of the range by 0.99 before truncation, so a
                    // full-scale sum that lands slightly under 65535 is not cut to 65534. The
                    // minimum guards against sums above the range.
                    ASSERT_EQ(Sample(*out, x, y, k), std::min(65535, static_cast<int>(sum * (65535.99 / 65535))))
                        << direction << " " << x << " " << y << " " << k;
                }
    }
}

} // namespace
