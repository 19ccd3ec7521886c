// Grey-scale line kernels: every type at 8, 16 bits and float.
#include "filters/GrayScaleKernel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Holds the expected grey values for one conversion type, which the first test runs through the 8-
// and 16-bit line kernels. A conversion reduces a pixel to one value, by average, extreme or
// chosen sample, and writes it to each sample of the output pixel. The other tests cover float
// precision, pixels with fewer samples than the type asks for, and working in place.
struct GrayCase
{
    int type;
    int first, second; // 8-bit pixels (10, 200, 31, 255) and (1, 2, 3, 4)
    int wide;          // 16-bit pixel (2570, 51400, 7967, 65535)
};

TEST(GrayScaleKernel, EveryTypeOnArgbPixelsIncludingAlpha)
{
    // Alpha counts here: (10 + 200 + 31 + 255) / 4 = 124. Integer averages truncate, so 10 / 4
    // gives 2.
    const GrayCase cases[] = {
        {kGrayAverage, 124, 2, 31868}, {kGrayMin, 10, 1, 2570},  {kGrayMax, 255, 4, 65535},
        {kGrayB, 10, 1, 2570},         {kGrayG, 200, 2, 51400},  {kGrayR, 31, 3, 7967},
        {kGrayA, 255, 4, 65535},       {99, 124, 2, 31868}, // unknown type: the average
    };
    for (const GrayCase& c : cases)
    {
        const uint8_t px8[8] = {10, 200, 31, 255, 1, 2, 3, 4};
        uint8_t out8[8];
        GrayScaleLine8(c.type, 4, px8, out8, 2);
        for (int j = 0; j < 4; ++j)
        {
            EXPECT_EQ(out8[j], c.first) << "type " << c.type;
            EXPECT_EQ(out8[4 + j], c.second) << "type " << c.type;
        }
        const uint16_t px16[4] = {2570, 51400, 7967, 65535};
        uint16_t out16[4];
        GrayScaleLine16(c.type, 4, px16, out16, 1);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(out16[j], c.wide) << "type " << c.type;
    }
}

TEST(GrayScaleKernel, FloatAverageIsNotTruncated)
{
    const float px[3] = {0.1f, 0.2f, 0.4f};
    float out[3];
    GrayScaleLineFloat(kGrayAverage, 3, px, out, 1);
    EXPECT_FLOAT_EQ(out[0], (0.1f + 0.2f + 0.4f) / 3);
    EXPECT_FLOAT_EQ(out[2], out[0]);
}

TEST(GrayScaleKernel, SampleBeyondThePixelTakesItsLastSampleAndInPlaceWorks)
{
    // The fourth sample is requested but there are only two, so the second is used: 90, then 250.
    uint8_t grey[4] = {40, 90, 60, 250}; // two grey+alpha pixels
    GrayScaleLine8(kGrayA, 2, grey, grey, 2);
    EXPECT_EQ(grey[0], 90);
    EXPECT_EQ(grey[1], 90);
    EXPECT_EQ(grey[2], 250);
    uint8_t one[1] = {77};
    GrayScaleLine8(kGrayR, 1, one, one, 1);
    EXPECT_EQ(one[0], 77);
}

} // namespace
