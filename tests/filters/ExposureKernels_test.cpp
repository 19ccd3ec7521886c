// Brightness extraction and brightness overlay against their formulas.
#include "filters/ExposureKernels.h"

#include "filters/BlendArithmetic.h"

#include <gtest/gtest.h>

namespace {

// Runs the brightness and overlay line kernels on one or two pixels at 8 and 16 bits. Brightness
// is the rounded mean of the colour samples, written to each sample of the output pixel. The
// overlay results are compared with the single-sample blend function, so these tests cover which
// samples are paired, not the blend formula.
TEST(ExtractBrightness, AverageOfColourSamplesRoundedHalfUp)
{
    // Counting alpha would give 316 / 4 = 79 for the first pixel instead of 20.
    const uint8_t argb[8] = {10, 20, 31, 255, 7, 7, 7, 0}; // (61 / 3 = 20.33), grey 7
    uint8_t out[8];
    ExtractBrightnessLine8(4, 3, argb, out, 2);
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_EQ(out[j], 20);
        EXPECT_EQ(out[4 + j], 7); // a grey pixel's brightness is its value
    }
    const uint16_t rgb[3] = {1, 2, 2}; // 5 / 3 = 1.67 -> 2
    uint16_t out16[3];
    ExtractBrightnessLine16(3, 3, rgb, out16, 1);
    EXPECT_EQ(out16[0], 2);
    const uint16_t half[2] = {3, 4}; // 3.5 rounds up
    uint16_t outHalf[2];
    ExtractBrightnessLine16(2, 2, half, outHalf, 1);
    EXPECT_EQ(outHalf[0], 4);
}

TEST(BrightnessOverlay, OverlayOfEachColourSampleWithTheFirstOverlaySample)
{
    const uint8_t background[8] = {0, 100, 127, 200, 128, 255, 60, 77};
    // Only 200 and 128 should take part; the other values would change the result if a later
    // overlay sample were read.
    const uint8_t overlay[8] = {200, 1, 2, 3, 128, 9, 9, 9};
    uint8_t out[8];
    BrightnessOverlayLine8(4, 3, background, overlay, out, 2);
    for (int i = 0; i < 2; ++i)
    {
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(out[4 * i + j], BlendChannel8(background[4 * i + j], overlay[4 * i], kBlendOverlay));
        EXPECT_EQ(out[4 * i + 3], background[4 * i + 3]);
    }
    // A curve value of one half leaves samples nearly unchanged: 2C * 128 / 255 below 128.
    EXPECT_EQ(out[4 + 0], 255 - (255 - 128) * (510 - 256) / 255);
    // One colour sample of two, written back onto the background: the second sample must survive
    // as alpha.
    uint16_t bg16[2] = {40000, 1234}, ov16[2] = {65535, 0};
    BrightnessOverlayLine16(2, 1, bg16, ov16, bg16, 1);
    EXPECT_EQ(bg16[0], BlendChannel16(40000, 65535, kBlendOverlay));
    EXPECT_EQ(bg16[1], 1234);
}

} // namespace
