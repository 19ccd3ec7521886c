// Blend and masked-blend filters over small images at 8 and 16 bits, in
// packed and other layouts, against the blend arithmetic per pixel.
#include "FilterRun.h"

#include "filters/BlendArithmetic.h"
#include "filters/BlendFilters.h"

#include <gtest/gtest.h>

namespace {

using gfxtest::FilterRun;
using gfxtest::MakeImage;
using gfxtest::Sample;

// Opacity runs from 0 to 256, where 256 is full weight rather than 255. That keeps the ends exact:
// 0 returns the base sample and 256 the blended one.
struct BlendCase
{
    int format;
    int mode;
    int opacity;
};

// The weight w is out of 65536 for 16-bit samples and out of 256 for 8-bit ones, and the shift
// truncates. The 16-bit branch needs int64_t because 65535 * 65536 does not fit in a 32-bit int;
// the 8-bit products stay at or below 255 * 256.
int Mixed(int base, int blended, int w, bool sixteen)
{
    return sixteen ? static_cast<int>((int64_t(base) * (65536 - w) + int64_t(blended) * w) >> 16)
                   : (base * (256 - w) + blended * w) >> 8;
}

TEST(Tav_Blend, EveryLayoutModeAndOpacityMatchesThePerPixelBlend)
{
    const BlendCase cases[] = {
        {PF_ARGB32, kBlendNormal, 256}, {PF_ARGB32, kBlendNormal, 0},     {PF_ARGB32, kBlendScreen, 100},
        {PF_ARGB64, kBlendMultiply, 256}, {PF_ARGB64, kBlendOverlay, 77}, {PF_BGR24, kBlendDifference, 200},
        {PF_GrayA16, kBlendNormal, 256}, {PF_GrayA16, kBlendHardLight, 30}, {PF_Gray8, kBlendGamma, 256},
        {PF_BGR48, kBlendSoftLight, 129},
    };
    for (const BlendCase& c : cases)
    {
        const PixelFormat format(c.format);
        const bool sixteen = format.GetBitsPerSample() == 16;
        const int full = sixteen ? 65535 : 255;
        // The factor full / 255 is 1 at 8 bits and 257 at 16 bits, so one formula spreads samples
        // over either range. The blend image uses other multipliers and an offset, which makes
        // swapped inputs show up in the result.
        auto base = MakeImage(9, 4, format, [&](int x, int y, int k) { return (x * 37 + y * 101 + k * 59) * (full / 255) % (full + 1); });
        auto blend = MakeImage(9, 4, format, [&](int x, int y, int k) { return (x * 83 + y * 17 + k * 29 + 7) * (full / 255) % (full + 1); });
        FilterRun run(&CreateTav_Blend, kTav_BlendDescriptor);
        run.SetInt("Blend Method", c.mode);
        run.SetInt("Opacity", c.opacity);
        // Columns 0 and 8 of the nine lie outside the rectangle, so the filter has to offset its
        // reads by rect.x instead of starting at the left edge.
        const IntRect rect(1, 0, 7, 4);
        auto out = run.Run({base.get(), blend.get()}, rect, 9, 4, format);
        ASSERT_TRUE(run.destination->EveryRowOnce(rect));
        const int samples = format.GetBytesPerPixel() / (sixteen ? 2 : 1);
        // Packed four-sample pixels blend alpha too; other layouts copy it from the base.
        const int blended = samples == 4 ? 4 : format.GetColorChannels();
        // Opacity is scaled to the 65536 base at 16 bits: 77 becomes 19712, and 256 becomes 65536,
        // which leaves the base no weight.
        const int w = sixteen ? c.opacity * 256 : c.opacity;
        for (int y = 0; y < 4; ++y)
            for (int x = rect.x; x < rect.x + rect.width; ++x)
                for (int k = 0; k < samples; ++k)
                {
                    // The base sample goes first into the channel functions and the blend sample
                    // second. The order matters for modes such as overlay and hard light, which
                    // are not symmetric.
                    const int a = Sample(*base, x, y, k), b = Sample(*blend, x, y, k);
                    const int expected =
                        k < blended ? Mixed(a, sixteen ? BlendChannel16(a, b, c.mode) : BlendChannel8(a, b, c.mode), w,
                                            sixteen)
                                    : a;
                    ASSERT_EQ(Sample(*out, x, y, k), expected)
                        << "format " << c.format << " mode " << c.mode << " at " << x << "," << y << " sample " << k;
                }
    }
}

// Both inputs have 8-bit samples while 16-bit output is requested. Multiplying by 257 maps 255 to
// 65535, so 200 must arrive as 51400. The base varies with x, so any part of it left in the result
// would show.
TEST(Tav_Blend, InputsAreConvertedToTheOutputFormat)
{
    auto base = MakeImage(4, 1, PixelFormat(PF_ARGB32), [](int x, int, int k) { return k == 3 ? 255 : 10 * x; });
    auto blend = MakeImage(4, 1, PixelFormat(PF_ARGB32), [](int, int, int k) { return k == 3 ? 255 : 200; });
    FilterRun run(&CreateTav_Blend, kTav_BlendDescriptor);
    auto out = run.Run({base.get(), blend.get()}, IntRect(0, 0, 4, 1), 4, 1, PixelFormat(PF_ARGB64));
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(Sample(*out, x, 0, 0), 200 * 257); // Normal at full opacity: the blend line, widened
}

TEST(Tav_BlendWithMask, PackedMaskWeightsAndInversion)
{
    const PixelFormat argb(PF_ARGB32);
    // With 0 in the first image and 255 in the second, each output sample is a direct reading of
    // the mask weight.
    auto one = MakeImage(3, 1, argb, [](int, int, int) { return 0; });
    auto two = MakeImage(3, 1, argb, [](int, int, int) { return 255; });
    const int maskBlue[3] = {0, 128, 255};
    // Only sample 0 carries the weight. The others hold 17, so taking the weight from one of them
    // would give 255 * 17 >> 8 = 16 everywhere.
    auto mask = MakeImage(3, 1, argb, [&](int x, int, int k) { return k == 0 ? maskBlue[x] : 17; });
    // Inversion turns 128 into 127, which gets no extra one in its weight, so the middle pixel
    // becomes 255 * 127 >> 8 = 126 instead of 128.
    for (bool invert : {false, true})
    {
        FilterRun run(&CreateTav_BlendWithMask, kTav_BlendWithMaskDescriptor);
        run.SetInt("Invert Mask", invert ? 1 : 0);
        auto out = run.Run({one.get(), two.get(), mask.get()}, IntRect(0, 0, 3, 1), 3, 1, argb);
        // 128 gives weight 129 in the packed path: 255 * 129 >> 8 = 128.
        const int expected[3] = {invert ? 255 : 0, invert ? 126 : 128, invert ? 0 : 255};
        for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(Sample(*out, x, 0, k), expected[x]) << invert << " " << x << " " << k;
    }
}

TEST(Tav_BlendWithMask, OtherLayoutsWeighEverySample)
{
    const PixelFormat rgb16(PF_BGR48);
    auto one = MakeImage(2, 1, rgb16, [](int, int, int k) { return 1000 * (k + 1); });
    auto two = MakeImage(2, 1, rgb16, [](int, int, int k) { return 60000 - k; });
    // Pixel 0 has mask samples 0, 65535, 0, so its middle sample must come from the second image
    // and its neighbours from the first. A single weight per pixel could not produce that.
    auto mask = MakeImage(2, 1, rgb16, [](int x, int, int k) { return x == 0 ? 65535 * (k % 2) : 32768; });
    FilterRun run(&CreateTav_BlendWithMask, kTav_BlendWithMaskDescriptor);
    auto out = run.Run({one.get(), two.get(), mask.get()}, IntRect(0, 0, 2, 1), 2, 1, rgb16);
    EXPECT_EQ(Sample(*out, 0, 0, 0), 1000);
    EXPECT_EQ(Sample(*out, 0, 0, 1), 59999);
    EXPECT_EQ(Sample(*out, 0, 0, 2), 3000);
    // Adding the top bit stretches 0..65535 to 0..65536, so a full mask is an exact replacement.
    // Here w is 32769, and the mix of 1000 and 60000 truncates to 30500.
    const int w = 32768 + (32768 >> 15);
    EXPECT_EQ(Sample(*out, 1, 0, 0), Mixed(1000, 60000, w, true));
}

} // namespace
