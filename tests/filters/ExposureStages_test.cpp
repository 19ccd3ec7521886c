// The stages of the exposure fix run as filters: brightness, curve, overlay.
#include "FilterRun.h"

#include "filters/BlendArithmetic.h"
#include "filters/ExposureFilters.h"

#include <gtest/gtest.h>

namespace {

using gfxtest::FilterRun;
using gfxtest::MakeImage;
using gfxtest::Sample;

// Runs three exposure filters through the test host, so parameters, input order and pixel formats
// are exercised as well as the arithmetic. Images are generated from a function of column, row and
// sample, and output samples are read back one by one. The expected values come from hand
// calculation or from the blend function.
TEST(Tav_ExtractBrightnessFilter, GreyPixelKeepsItsValueAndAlphaIsLeftOut)
{
    // Alpha is 0 throughout, so averaging it in would pull pixel 1 down from 78 to 58. The
    // output's own alpha is overwritten with the brightness too.
    auto image = MakeImage(3, 1, PixelFormat(PF_ARGB32), [](int x, int, int k) {
        const int grey[3] = {0, 77, 255};
        return k == 3 ? 0 : x == 1 && k == 0 ? 80 : grey[x]; // pixel 1: (80, 77, 77)
    });
    FilterRun run(&CreateTav_ExtractBrightnessFilter, kTav_ExtractBrightnessFilterDescriptor);
    auto out = run.Run({image.get()}, IntRect(0, 0, 3, 1), 3, 1, PixelFormat(PF_ARGB32));
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(Sample(*out, 0, 0, k), 0);
        EXPECT_EQ(Sample(*out, 1, 0, k), 78); // 234 / 3
        EXPECT_EQ(Sample(*out, 2, 0, k), 255);
    }
}

TEST(Tav_FixExposureCurve, EndPointsThroughTheFilter)
{
    // The two pixels hold 0 and 65535, the first and last entries of a 16-bit table.
    auto ends = MakeImage(2, 1, PixelFormat(PF_Gray16), [](int x, int, int) { return x * 65535; });
    FilterRun run(&CreateTav_FixExposureCurve, kTav_FixExposureCurveDescriptor);
    run.SetInt("Brighten", 100);
    run.SetInt("Darken", 100);
    auto out = run.Run({ends.get()}, IntRect(0, 0, 2, 1), 2, 1, PixelFormat(PF_Gray16));
    EXPECT_EQ(Sample(*out, 0, 0, 0), 65535);
    EXPECT_EQ(Sample(*out, 1, 0, 0), 0);
    // The same runner is used again with new settings and an 8-bit format, so the second result
    // must not depend on the first run's curve.
    run.SetInt("Brighten", 0);
    run.SetInt("Darken", 0);
    auto flat = MakeImage(2, 1, PixelFormat(PF_Gray8), [](int x, int, int) { return x * 255; });
    out = run.Run({flat.get()}, IntRect(0, 0, 2, 1), 2, 1, PixelFormat(PF_Gray8));
    EXPECT_EQ(Sample(*out, 0, 0, 0), 128);
    EXPECT_EQ(Sample(*out, 1, 0, 0), 128);
}

TEST(Tav_BrightnessOverlayFilter, OverlaysTheFirstOverlaySampleOnEachColourSample)
{
    // The largest colour value is 9000 * (3 + 2) = 45000, which fits 16 bits without wrapping.
    auto background = MakeImage(4, 1, PixelFormat(PF_ARGB64), [](int x, int, int k) { return k == 3 ? 1234 : 9000 * (x + k); });
    // Samples other than the first hold 7, so reading the wrong overlay sample shows up as a
    // mismatch.
    auto overlay = MakeImage(4, 1, PixelFormat(PF_ARGB64), [](int x, int, int k) { return k == 0 ? 16000 * x + 100 : 7; });
    FilterRun run(&CreateTav_BrightnessOverlayFilter, kTav_BrightnessOverlayFilterDescriptor);
    EXPECT_EQ(run.host.GetInfo()->GetInputCount(), 2);
    // Input order matters: the background comes first and supplies alpha, the overlay second.
    auto out = run.Run({background.get(), overlay.get()}, IntRect(0, 0, 4, 1), 4, 1, PixelFormat(PF_ARGB64));
    for (int x = 0; x < 4; ++x)
    {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(Sample(*out, x, 0, k), BlendChannel16(9000 * (x + k), 16000 * x + 100, kBlendOverlay));
        EXPECT_EQ(Sample(*out, x, 0, 3), 1234);
    }
}

} // namespace
