/*
 * Checks how IxaImage copies, blends, stretches and scales pixels between layouts. Expected values
 * come from literal constants, from slow per-pixel references computed in the tests, or from
 * comparing two routes that must agree. Positions use two fixed-point scales: sampling and
 * stretching count 65536 per pixel, area averaging 1024. Clipping runs through all three groups,
 * since a target cut at its left or top edge must move the source start by the matching amount.
 */
#include "tessary/IxaImage.h"

#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <climits>

#include <memory>

namespace
{

// The two layouts share their byte order, so whole rows match, including the fourth byte that
// PF_RGB32 does not use as alpha.
TEST(IxaImageBlitTest, MatchingLayoutsCopyRowsByteForByte)
{
    auto src = amtest::MakePatternImage(9, 4, PF_ARGB32);
    IxaImage dst(9, 4, PF_RGB32);
    src->BlitTo(dst, 0, 0);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(amtest::RowBytes(*src, y), amtest::RowBytes(dst, y));
}

TEST(IxaImageBlitTest, Argb32IntoRgb24Reorders)
{
    // PF_RGB24 stores red first in memory, so 0x80112233 becomes the bytes 11 22 33 and its alpha
    // is dropped.
    IxaImage src(2, 1, PF_ARGB32), dst(2, 1, PF_RGB24);
    src.SetPixel(0, 0, 0x80112233);
    src.SetPixel(1, 0, 0xFF445566);
    src.BlitTo(dst, 0, 0);
    const uint8_t expected[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    EXPECT_EQ(amtest::RowBytes(dst, 0), std::vector<uint8_t>(expected, expected + 6));
}

// Draws one pixel c over d and returns the result. Both images are PF_ARGB32, so the source has an
// alpha channel and BF_SourceAlpha takes effect.
uint32_t BlitOne(uint32_t c, uint32_t d, int flags)
{
    IxaImage src(1, 1, PF_ARGB32), dst(1, 1, PF_ARGB32);
    src.SetPixel(0, 0, c);
    dst.SetPixel(0, 0, d);
    src.BlitTo(dst, 0, 0, flags);
    return dst.GetPixel(0, 0);
}

// In the mode 1 case with weight 192, each colour byte is 0x80 * 192 >> 8 = 0x60, plus the
// target's 0x10 makes 0x70. That mode writes 0 to the alpha byte.
TEST(IxaImageBlitTest, BlendLoops)
{
    // transparency 128, mode 0, no source alpha: the even mix of every byte
    EXPECT_EQ(BlitOne(0xFFFFFFFF, 0x00000000, BlitTransparency(128)), 0x7F7F7F7Fu);
    // Transparency 128 leaves the source a weight of 128 of 256, so every byte, alpha included, is
    // halved.
    EXPECT_EQ(BlitOne(0x80402010, 0x00000000, BlitTransparency(128)), 0x40201008u);
    // mode 1 with source alpha 255 over transparency 64: w = 256 * 192 >> 8 = 192
    EXPECT_EQ(BlitOne(0xFF808080, 0xFF101010, BM_AddClamp | BF_SourceAlpha | BlitTransparency(64)),
              0x00707070u);
    // alpha-0 source pixels are skipped
    EXPECT_EQ(BlitOne(0x00FFFFFF, 0xFF123456, BF_SourceAlpha), 0xFF123456u);
    EXPECT_EQ(BlitOne(0x00FFFFFF, 0xFF123456, BF_SourceAlpha | BM_AddClamp), 0xFF123456u);
    // mode 0 with alpha keeps the target alpha
    EXPECT_EQ(BlitOne(0x7FFFFFFF, 0x40000000, BF_SourceAlpha), 0x407F7F7Fu);
    // 0x80 + 0xA0 = 0x120 exceeds a byte and is clamped to 0xFF rather than wrapping to 0x20.
    EXPECT_EQ(BlitOne(0xFF808080, 0xFFA0A0A0, BM_AddClamp), 0x00FFFFFFu);
    // Transparency 256 leaves the source a weight of 0, so the target is unchanged.
    EXPECT_EQ(BlitOne(0xFFFFFFFF, 0xFF000000, BlitTransparency(256)), 0xFF000000u);
    // source alpha without an alpha channel in the source is not effective
    IxaImage src(1, 1, PF_RGB32), dst(1, 1, PF_ARGB32);
    // The request for source alpha falls back to a plain copy, which also overwrites the target's
    // top byte with 0.
    src.SetPixel(0, 0, 0x00FFFFFF);
    dst.SetPixel(0, 0, 0xFF000000);
    src.BlitTo(dst, 0, 0, BF_SourceAlpha);
    EXPECT_EQ(dst.GetPixel(0, 0), 0x00FFFFFFu);
}

TEST(IxaImageBlitTest, ClippedToBothImages)
{
    auto src = amtest::MakePatternImage(6, 6, PF_ARGB32);
    IxaImage dst(4, 4, PF_ARGB32);
    dst.Fill(0);
    // target x -2 shifts the source start by two columns
    src->Blit(IntRect(0, 0, 6, 6), dst, -2, -1);
    // Target (0, 0) takes source (0 + 2, 0 + 1), and (3, 3) takes (5, 4).
    EXPECT_EQ(dst.GetPixel(0, 0), src->GetPixel(2, 1));
    EXPECT_EQ(dst.GetPixel(3, 3), src->GetPixel(5, 4));
    // a source rectangle reaching outside the source is cut to it
    dst.Fill(0);
    src->Blit(IntRect(4, -3, 10, 10), dst, 0, 0);
    // The rectangle is cut to columns 4 and 5 and rows from 0. The three rows lost at the top push
    // the drawing down, so source row 0 lands on target row 3, and the pixels around it keep their
    // 0.
    EXPECT_EQ(dst.GetPixel(0, 3), src->GetPixel(4, 0));
    EXPECT_EQ(dst.GetPixel(1, 3), src->GetPixel(5, 0));
    EXPECT_EQ(dst.GetPixel(2, 3), 0u);
    EXPECT_EQ(dst.GetPixel(0, 2), 0u);
    src->Blit(IntRect(-100, -100, 50, 50), dst, 0, 0); // nothing left
    // Here the target position is wholly outside, so the call has nothing to draw.
    src->Blit(IntRect(0, 0, 6, 6), dst, 10, 10);
}

// A layout to start from and return to (a), and the layout passed through on the way (b).
struct RoundTrip
{
    int a, b;
};

TEST(IxaImageBlitTest, RoundTripsThroughDeeperLayoutsAreExact)
{
    const RoundTrip cases[] = {{22, 27}, {20, 25}, {19, 24}, {21, 26}, {10, 11},
                               {20, 19}, {16, 20}, {18, 22}, {12, 22}};
    for (const RoundTrip& c : cases)
    {
        auto src = amtest::MakePatternImage(13, 3, c.a);
        IxaImage mid(13, 3, c.b), back(13, 3, c.a);
        src->BlitTo(mid, 0, 0);
        mid.BlitTo(back, 0, 0);
        if (c.a == 21 || c.a == 16)
        {
            // the ignored bits do not survive; compare the colours
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(back.GetPixelARGB32(x, 1), src->GetPixelARGB32(x, 1)) << c.a << "->" << c.b;
            // A byte comparison would fail on the ignored bits, so these layouts skip it.
            continue;
        }
        EXPECT_TRUE(amtest::ImagesEqual(*src, back)) << c.a << " -> " << c.b;
    }
}

TEST(IxaImageBlitTest, SixteenBitIntoEightBitTakesHighBytes)
{
    IxaImage src(1, 1, PF_ARGB64), dst(1, 1, PF_BGR24);
    // The channels 0xABCD, 0x56EF and 0x9A00 keep their high bytes AB, 56 and 9A; the alpha has no
    // place in the target.
    src.SetPixel64(0, 0, 0x1234ABCD56EF9A00ull);
    src.BlitTo(dst, 0, 0);
    EXPECT_EQ(dst.GetPixel(0, 0), 0xAB569Au);
    IxaImage blended(1, 1, PF_ARGB32);
    blended.SetPixel(0, 0, 0xFF000000);
    src.BlitTo(blended, 0, 0, BF_SourceAlpha); // drawn in 16 bits, then stored
    EXPECT_NE(blended.GetPixel(0, 0), 0xFF000000u);
}

// --- stretching ---------------------------------------------------------------

TEST(IxaImageStretchTest, NearestDoublesPixels)
{
    IxaImage src(2, 1, PF_Gray8), dst(4, 1, PF_Gray8);
    src.SetPixel(0, 0, 10);
    src.SetPixel(1, 0, 20);
    src.StretchTo(dst, 0, 0, 4, 1);
    EXPECT_EQ(dst.GetPixel(0, 0), 10u);
    EXPECT_EQ(dst.GetPixel(1, 0), 10u);
    EXPECT_EQ(dst.GetPixel(2, 0), 20u);
    EXPECT_EQ(dst.GetPixel(3, 0), 20u);
}

TEST(IxaImageStretchTest, WideSourcesStepInSixtyFourBits)
{
    // In 16.16 form the last sample position is 36000 * 65536, above INT32_MAX. Each pixel stores
    // its own column, so a wrapped position would show as a wrong value.
    IxaImage src(40000, 1, PF_Gray16), dst(10, 1, PF_Gray16);
    for (int x = 0; x < 40000; ++x)
        src.SetPixel(x, 0, static_cast<uint32_t>(x));
    src.StretchTo(dst, 0, 0, 10, 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(dst.GetPixel(i, 0), static_cast<uint32_t>(4000 * i));
}

TEST(IxaImageStretchTest, NearestPicksThePixelAtEachSixteenSixteenStep)
{
    // The slow image is the reference. Its step is truncated before being multiplied by the pixel
    // index: 7 * 65536 / 17 = 26985, and column 5 reads 5 * 26985 >> 16 = 2. The fast path has to
    // round the same way.
    for (int fmt : {22, 20, 27, 10})
    {
        auto src = amtest::MakePatternImage(7, 5, fmt);
        IxaImage fast(17, 11, fmt), slow(17, 11, fmt);
        src->StretchTo(fast, 0, 0, 17, 11);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 17; ++x)
                slow.SetPixel64(x, y,
                                src->GetPixel64(x * (7 * 65536 / 17) >> 16, y * (5 * 65536 / 11) >> 16));
        EXPECT_TRUE(amtest::ImagesEqual(slow, fast)) << fmt;
    }
}

TEST(IxaImageStretchTest, ClippedTargetsShiftTheSource)
{
    auto src = amtest::MakePatternImage(4, 4, PF_ARGB32);
    IxaImage dst(4, 4, PF_ARGB32);
    src->StretchTo(dst, -4, 0, 8, 4); // two target pixels per source pixel
    // Four clipped target columns stand for two source columns, so target 0 reads source 2 and
    // target 3 reads (4 + 3) / 2 = 3.
    EXPECT_EQ(dst.GetPixel(0, 0), src->GetPixel(2, 0));
    EXPECT_EQ(dst.GetPixel(3, 0), src->GetPixel(3, 0));
    // a source rectangle beyond the source clamps its reads
    src->StretchBlit(FloatRect(2.f, 0.f, 8.f, 4.f), dst, 0, 0, 4, 4);
    // The source spans 8 columns from 2 over 4 target pixels, a step of 2, so the last pixel asks
    // for column 8 and gets the edge column 3.
    EXPECT_EQ(dst.GetPixel(3, 0), src->GetPixel(3, 0));
}

// Distances are 16.16 and 16384 stands for weight 1. B-spline weights are truncated: 2/3 gives
// 10922 and 1/6 gives 2730. The cubic kernel goes negative between 1 and 2 pixels. The nearest
// kernel includes +0x8000 but excludes -0x8000, so a point half way between two pixels picks
// exactly one.
TEST(IxaImageStretchTest, KernelWeights)
{
    struct Case
    {
        int flags;
        int32_t distance;
        int weight;
    };
    const Case cases[] = {
        {BF_KernelLinear, 0, 16384},       {BF_KernelLinear, 0x8000, 8192},
        {BF_KernelLinear, -0x8000, 8192},  {BF_KernelLinear, 0x10000, 0},
        {BF_KernelBSpline, 0, 10922},      {BF_KernelBSpline, 0x10000, 2730},
        {BF_KernelBSpline, 0x20000, 0},    {0xE0, 0, 10922},
        {BF_KernelCubic, 0, 16384},        {BF_KernelCubic, 0x10000, 0},
        {BF_KernelCubic, -0x20000, 0},     {BF_KernelCubic, 0x8000, 9216},
        {BF_KernelCubic, 0x18000, -1024},  {BF_KernelNearest, -0x7FFF, 16384},
        {BF_KernelNearest, 0x8000, 16384}, {BF_KernelNearest, -0x8000, 0},
        {BF_KernelNearest, 0x8001, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SamplingKernelWeight(c.distance, c.flags), c.weight) << c.flags << " at " << c.distance;
}

TEST(IxaImageStretchTest, FilteredSamples)
{
    IxaImage img(4, 4, PF_ARGB32);
    img.Fill(0xFF808080);
    img.SetPixel(1, 1, 0xFFFFFFFF);
    // at a pixel centre the linear and Lagrange kernels return the pixel itself
    EXPECT_EQ(img.SampleARGB32(1 << 16, 1 << 16, BF_KernelLinear), 0xFFFFFFFFu);
    EXPECT_EQ(img.SampleARGB32(1 << 16, 1 << 16, BF_KernelCubic), 0xFFFFFFFFu);
    // half way between 0xFF and 0x80 horizontally: 191.5 rounds to 192
    EXPECT_EQ(img.SampleARGB32(0x18000, 1 << 16, BF_KernelLinear) & 0xFF, 0xC0u);
    // a constant image stays exactly constant at any position, white included
    IxaImage flat16(5, 5, PF_ARGB64);
    IxaImage flat8(5, 5, PF_ARGB32);
    for (uint32_t colour : {0xFF404040u, 0xFFFFFFFFu})
    {
        flat16.Fill(colour);
        flat8.Fill(colour);
        const uint64_t expected16 = flat16.GetPixel64(2, 2);
        // Truncated weights need not add up to 1: at a centre the B-spline gives 10922 + 2 * 2730
        // = 16382 instead of 16384. Without correction, flat colours could drift darker.
        for (int flags : {BF_KernelLinear, BF_KernelCubic, BF_KernelBSpline})
            for (int64_t pos : {int64_t(0x23456), int64_t(0x1ABCD), int64_t(0x28000), int64_t(0x20001)})
            {
                EXPECT_EQ(flat16.Sample(pos, 0x1ABCD, flags), expected16) << flags << " " << pos;
                EXPECT_EQ(flat8.SampleARGB32(pos, 0x1ABCD, flags), colour) << flags << " " << pos;
            }
    }
    IxaImage dst(8, 8, PF_ARGB32);
    img.StretchTo(dst, 0, 0, 8, 8, BF_KernelBSpline);
    // At double size the bright pixel (1, 1) covers the target around (2, 2), so the smoothed
    // value must lie above the 0x80 background.
    EXPECT_GT(dst.GetPixel(2, 2) & 0xFF, 0x80u);
}

// --- scaling ------------------------------------------------------------------

TEST(IxaImageScaleTest, SameSizeIsOneBlit)
{
    auto src = amtest::MakePatternImage(100, 100, PF_ARGB32);
    IxaImage dst(100, 100, PF_ARGB32);
    dst.Fill(0);
    // XOR over zeros gives the source, while a second pass would cancel it back to zero. Equality
    // therefore proves that each pixel was drawn once.
    src->ScaleTo(dst, 0, 0, 100, 100, BM_Xor);
    EXPECT_TRUE(amtest::ImagesEqual(*src, dst));
}

TEST(IxaImageScaleTest, TargetsAtTheEndsOfTheCoordinateRangeDrawNothing)
{
    auto src = amtest::MakePatternImage(30, 30, PF_ARGB32);
    // Adding the target size to INT_MAX, or negating INT_MIN, overflows an int. Each drawing path
    // has to clip such positions without wrapping into the visible area.
    const int origins[][2] = {{INT_MIN, 0}, {0, INT_MIN}, {INT_MIN, INT_MIN}, {INT_MAX, 0}, {0, INT_MAX}};
    for (const auto& at : origins)
    {
        IxaImage dst(10, 10, PF_ARGB32);
        dst.Fill(0);
        src->ScaleTo(dst, at[0], at[1], 10, 10);   // the area path
        src->ScaleTo(dst, at[0], at[1], 15, 15);   // the 2:1 path
        src->StretchTo(dst, at[0], at[1], 60, 60); // enlarging
        src->BlitTo(dst, at[0], at[1]);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(dst.GetPixel(x, y), 0u) << at[0] << "," << at[1];
    }
}

// Reference for the block reductions: averages each of the four bytes on its own over a bw by bh
// block, dropping the fraction. Carrying bytes separately keeps one channel from spilling into the
// next.
uint32_t BlockAverage(const IxaImage& src, int x0, int y0, int bw, int bh)
{
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k)
    {
        uint32_t sum = 0;
        for (int y = y0; y < y0 + bh; ++y)
            for (int x = x0; x < x0 + bw; ++x)
                sum += (src.GetPixel(x, y) >> (8 * k)) & 0xFF;
        out |= (sum / (bw * bh)) << (8 * k);
    }
    return out;
}

// Source width and height, then target width and height. The source must be a whole multiple of
// the target in each direction, because the test derives the block size by integer division.
struct Reduction
{
    int sw, sh, tw, th;
};

TEST(IxaImageScaleTest, ExactReductionsAverageBlocks)
{
    // The blocks are 2x2, 3x3, 8x8, 8x2 and 3x2, so both square and uneven reductions are covered.
    const Reduction cases[] = {
        {200, 100, 100, 50}, {300, 300, 100, 100}, {800, 80, 100, 10}, {64, 32, 8, 16}, {90, 60, 30, 30}};
    for (const Reduction& c : cases)
    {
        auto src = amtest::MakePatternImage(c.sw, c.sh, PF_ARGB32);
        IxaImage dst(c.tw, c.th, PF_ARGB32);
        src->ScaleTo(dst, 0, 0, c.tw, c.th);
        const int bw = c.sw / c.tw, bh = c.sh / c.th;
        for (int y = 0; y < c.th; ++y)
            for (int x = 0; x < c.tw; ++x)
                ASSERT_EQ(dst.GetPixel(x, y), BlockAverage(*src, x * bw, y * bh, bw, bh))
                    << c.sw << "x" << c.sh << " at " << x << "," << y;
    }
}

TEST(IxaImageScaleTest, BlockPathAndAreaPathAgree)
{
    auto src = amtest::MakePatternImage(64, 64, PF_ARGB32);
    IxaImage fast(16, 16, PF_ARGB32), clipped(20, 20, PF_ARGB32);
    src->ScaleTo(fast, 0, 0, 16, 16);
    clipped.Fill(0);
    src->ScaleTo(clipped, 8, 8, 16, 16); // reaches outside: the area path, clipped
    // Starting at 8 in a 20-pixel target leaves 12 of the 16 columns and rows visible, and these
    // must equal the unclipped result.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(clipped.GetPixel(8 + x, 8 + y), fast.GetPixel(x, y));
}

TEST(IxaImageScaleTest, MixedDirectionsAndDeepLayouts)
{
    auto src = amtest::MakePatternImage(200, 50, PF_ARGB64);
    IxaImage dst(100, 100, PF_ARGB64);
    src->ScaleTo(dst, 0, 0, 100, 100);
    // each target pixel covers two source columns and half a row
    for (int x : {0, 37, 99})
    {
        // The width is halved and the height doubled, so target rows 20 and 21 both lie inside
        // source row 10 and differ in nothing: each is the mean of the same two columns.
        const uint64_t a = src->GetPixelARGB64(2 * x, 10), b = src->GetPixelARGB64(2 * x + 1, 10);
        const uint64_t avg = ((a & 0xFFFF) + (b & 0xFFFF)) / 2;
        EXPECT_EQ(dst.GetPixelARGB64(x, 20) & 0xFFFF, avg);
        EXPECT_EQ(dst.GetPixelARGB64(x, 21) & 0xFFFF, avg);
    }
}

TEST(IxaImageScaleTest, EnlargingBothWaysStretches)
{
    IxaImage src(2, 2, PF_ARGB32), dst(4, 4, PF_ARGB32);
    src.SetPixel(1, 1, 0xFFFFFFFF);
    src.ScaleTo(dst, 0, 0, 4, 4);
    EXPECT_EQ(dst.GetPixel(3, 3), 0xFFFFFFFFu);
    EXPECT_EQ(dst.GetPixel(2, 2), 0xFFFFFFFFu);
    // Target (1, 1) falls in source (0, 0), which the test never set, so it is compared with the
    // source instead of a constant.
    EXPECT_EQ(dst.GetPixel(1, 1), src.GetPixel(0, 0));
}

TEST(IxaImageScaleTest, AreaAverages)
{
    IxaImage img(2, 1, PF_ARGB32);
    img.SetPixel(0, 0, 0xFF000000);
    img.SetPixel(1, 0, 0xFFFEFEFE);
    EXPECT_EQ(img.AreaAverageARGB32(0, 0, 1024, 1024), 0xFF000000u);
    EXPECT_EQ(img.AreaAverageARGB32(1024, 0, 1024, 1024), 0xFFFEFEFEu);
    // Starting half a pixel in, the area covers half of each pixel: (0x00 + 0xFE) / 2 = 0x7F.
    EXPECT_EQ(img.AreaAverageARGB32(512, 0, 1024, 1024), 0xFF7F7F7Fu);
    // The vertical range 256 to 556 stays inside the single row, so the average does not change.
    EXPECT_EQ(img.AreaAverageARGB32(512, 256, 1024, 300), 0xFF7F7F7Fu);
    // An empty area yields 0 and must not divide by its zero weight.
    EXPECT_EQ(img.AreaAverageARGB32(0, 0, 0, 1024), 0u);
    uint64_t sums[4] = {0, 0, 0, 0};
    // The span covers 768 units of the black pixel and 256 of the bright one. The call returns the
    // total weight, 1024, and leaves weighted sums for the caller to divide.
    EXPECT_EQ(img.AreaSumRowARGB32(256, 1024, 0, sums), 1024);
    EXPECT_EQ(sums[0], 0xFEu * 256);
    IxaImage deep(2, 1, PF_ARGB64);
    // Widening to 16 bits repeats the byte, 0xFE to 0xFEFE, so the half-and-half average is
    // 0x7F7F.
    img.BlitTo(deep, 0, 0);
    EXPECT_EQ(deep.AreaAverage64(512, 0, 1024, 1024), 0xFFFF7F7F7F7F7F7Full);
}

} // namespace
