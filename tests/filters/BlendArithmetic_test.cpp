// Blend modes against their formulas written out sample by sample, at 8 and
// 16 bits, and the mixing line routines against per-pixel references.
#include "filters/BlendArithmetic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The mode table written out directly, one switch, full scale F.
int64_t Reference(int64_t a, int64_t b, int mode, bool sixteen)
{
    // F is full scale, H the half point and F2 the square of F: 255 * 255 = 65025 and 65535 *
    // 65535 = 4294836225. The latter does not fit a signed 32-bit integer, so everything here is
    // computed in 64 bits.
    const int64_t F = sixteen ? 65535 : 255;
    const int64_t H = sixteen ? 32768 : 128;
    const int64_t F2 = sixteen ? 4294836225LL : 65025;
    int64_t r = 0;
    switch (mode)
    {
    case 0: r = b; break;
    case 1: r = std::min(a, b); break;
    case 2: r = std::max(a, b); break;
    case 3: r = a + b; break;
    case 4: r = a - b; break;
    // Integer division drops the fraction, and the tested code must do the same: 100 and 200 give
    // 20000 / 255 = 78.
    case 5: r = a * b / F; break;
    case 6: r = F - (F - a) * (F - b) / F; break;
    case 7: r = a + b - 2 * a * b / F; break;
    case 8: r = std::llabs(a - b); break;
    case 9: r = F - std::llabs(F - a - b); break;
    // The test for b == F comes first because it would make the divisor zero. When F - b is less
    // than a, the quotient would pass full scale, so the answer is F. With a = b = 100 at 8 bits
    // it is 25500 / 155 = 164.
    case 10: r = (b == F || F - b < a) ? F : a * F / (F - b); break;
    // The mirror image of the mode above: b == 0 would divide by zero, and F - a > b would take
    // the result below zero.
    case 11: r = (b == 0 || F - a > b) ? 0 : F - (F - a) * F / b; break;
    case 12: r = a < H ? 2 * a * b / F : F - (F - b) * (2 * F - 2 * a) / F; break;
    // The two quotients are truncated separately before the subtraction; joining them into one
    // division would change some results by one.
    case 13: r = a * (a + 2 * b) / F - 2 * a * a * b / F2; break;
    case 14:
        // This mode works on scales of 256 and 65536 instead of F, so that shifts can divide. The
        // 16-bit form has the same shape with each shift doubled: 8 becomes 16, 15 becomes 31 and
        // 16 becomes 32. At 8 bits, a = 255 and b = 0 give 65025 * 128 >> 8 = 32512, then 128 *
        // 32512 >> 15 = 127.
        if (!sixteen)
            r = b >= 128 ? (((65536 - (256 - a) * (256 - a)) * (b - 128) + (256 - b) * a * 512) >> 16) + b - 128
                         : (a * b * 256 + (128 - b) * ((a * a * (b + 128)) >> 8)) >> 15;
        else
        {
            const int64_t N = 65536, h = 32768;
            r = b >= h ? (((N * N - (N - a) * (N - a)) * (b - h) + (N - b) * a * 2 * N) >> 32) + b - h
                       : (a * b * N + (h - b) * ((a * a * (b + h)) >> 16)) >> 31;
        }
        break;
    // The same two formulas as in mode 12, but here b chooses between them and not a. For a = 100
    // and b = 200 at 8 bits, mode 12 takes the first and gives 156, while this one takes the
    // second and gives 189.
    case 15: r = b < H ? 2 * a * b / F : F - (F - b) * (2 * F - 2 * a) / F; break;
    case 16:
        // The blend sample sets the exponent: at the half point it is exp(0) = 1 and a is
        // unchanged, 100 / 255 * 255.4 = 100.16, cut to 100. The extra 0.4 keeps a tiny floating
        // point error from pulling an exact result down to the next lower integer. At 16 bits the
        // distance from the half point is divided by 256 to keep the same curve.
        r = sixteen ? static_cast<int64_t>(std::pow(a / 65535.0, std::exp((32768 - b) * 0.02 / 256)) * 65535.4)
                    : static_cast<int64_t>(std::pow(a / 255.0, std::exp((128 - b) * 0.02)) * 255.4);
        break;
    default: r = 0;
    }
    // Some modes leave the range and rely on this limit: 200 + 100 = 300 becomes 255, and 100 -
    // 200 = -100 becomes 0.
    return std::clamp<int64_t>(r, 0, F);
}

// 16-bit sample values that hit every branch: the ends, both sides of the
// half point, and values whose products do not divide evenly.
std::vector<int> Samples16()
{
    return {0, 1, 257, 9999, 25600, 32767, 32768, 32769, 40000, 65279, 65534, 65535};
}

TEST(BlendChannel, EveryModeMatchesItsFormulaAt16Bits)
{
    for (int mode = 0; mode < kBlendModeCount; ++mode)
    {
        // Twelve values for a and for b make 144 pairs a mode; trying all 16-bit pairs would take
        // over four billion.
        for (int a : Samples16())
            for (int b : Samples16())
                ASSERT_EQ(BlendChannel16(a, b, mode), Reference(a, b, mode, true))
                    << "mode " << mode << " a " << a << " b " << b;
    }
}

TEST(BlendChannel, ExhaustiveEightBitAgreesWithFormula)
{
    for (int mode = 0; mode < kBlendModeCount; ++mode)
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b)
                ASSERT_EQ(BlendChannel8(a, b, mode), Reference(a, b, mode, false))
                    << "mode " << mode << " a " << a << " b " << b;
}

// Expected values written as plain numbers, independent of the reference function, so a mistake
// made both there and in the tested code still shows.
struct PinnedCase
{
    const char* what;
    bool sixteen;
    int a, b, mode, expected;
};

TEST(BlendChannel, PinnedPoints)
{
    // The last two rows pin what happens outside the table: a mode equal to the count and a
    // negative mode both give 0, not one of the inputs.
    const PinnedCase cases[] = {
        {"screen of black", false, 0, 0, kBlendScreen, 0},
        {"screen of black", true, 0, 0, kBlendScreen, 0},
        {"screen of white", false, 255, 17, kBlendScreen, 255},
        {"screen of white", true, 65535, 17, kBlendScreen, 65535},
        {"dodge with full blend", false, 3, 255, kBlendColorDodge, 255},
        {"burn with zero blend", false, 250, 0, kBlendColorBurn, 0},
        {"add saturates", false, 200, 100, kBlendAdd, 255},
        {"add saturates", true, 60000, 10000, kBlendAdd, 65535},
        {"subtract floors", false, 100, 200, kBlendSubtract, 0},
        {"subtract floors", true, 100, 200, kBlendSubtract, 0},
        {"neutral gamma", false, 100, 128, kBlendGamma, 100},
        {"medium light white", false, 255, 255, kBlendMediumLight, 255},
        {"medium light dark blend", false, 255, 0, kBlendMediumLight, 127},
        {"mode past the table", false, 100, 100, kBlendModeCount, 0},
        {"negative mode", true, 100, 100, -1, 0},
    };
    for (const PinnedCase& c : cases)
        EXPECT_EQ(c.sixteen ? BlendChannel16(c.a, c.b, c.mode) : BlendChannel8(c.a, c.b, c.mode), c.expected)
            << c.what;
}

TEST(BlendChannel, SixteenBitGammaFollowsTheEightBitCurve)
{
    for (int b8 : {0, 64, 128, 200, 255})
        for (int a8 : {10, 100, 180, 250})
        {
            const double curve8 = BlendChannel8(a8, b8, kBlendGamma) / 255.0;
            // The two samples are widened differently. The base uses 257, which takes 255 to
            // 65535, full scale to full scale. The blend uses 256, which takes 128 to 32768, so
            // the neutral point of the exponent stays neutral. The curves may differ by one 8-bit
            // step.
            const double curve16 = BlendChannel16(a8 * 257, b8 * 256, kBlendGamma) / 65535.0;
            EXPECT_NEAR(curve16, curve8, 1.0 / 255) << a8 << " " << b8;
        }
}

TEST(BlendPixel, PackedPixelsBlendEveryChannelIncludingAlpha)
{
    const uint32_t base = 0x80FF4010, blend = 0x40208090;
    const uint32_t out = BlendPixelARGB32(base, blend, kBlendMultiply);
    // Runs over all four bytes, alpha included. At k = 3 the alpha values 0x80 and 0x40 are
    // multiplied like a colour: 128 * 64 / 255 = 32.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ((out >> (8 * k)) & 0xFF,
                  uint32_t(Reference((base >> (8 * k)) & 0xFF, (blend >> (8 * k)) & 0xFF, kBlendMultiply, false)));
    const uint64_t base64 = 0x8000FFFF40001000ull, blend64 = 0x4000200080009000ull;
    const uint64_t out64 = BlendPixelARGB64(base64, blend64, kBlendOverlay);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ((out64 >> (16 * k)) & 0xFFFF,
                  uint64_t(Reference((base64 >> (16 * k)) & 0xFFFF, (blend64 >> (16 * k)) & 0xFFFF, kBlendOverlay,
                                     true)));
}

// Lines with neighbouring values that differ, so a wrong index shows.
template <typename T> std::vector<T> Ramp(int n, int step, int offset, int full)
{
    std::vector<T> v(static_cast<std::size_t>(n));
    // Taken modulo full + 1, so full scale itself can occur and the values wrap around instead of
    // being cut: with step 17 and offset 3 at 8 bits, the line begins 3, 20, 37.
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<T>((offset + i * step) % (full + 1));
    return v;
}

int64_t MixRef(int64_t base, int64_t blended, int64_t w, bool sixteen)
{
    // The two weights add up to a power of two, 256 or 65536, so w = 0 returns the base exactly
    // and the full weight returns the blended sample exactly. In between, the shift rounds down:
    // 16 and 255 at 128 give 34688 >> 8 = 135.
    return sixteen ? (base * (65536 - w) + blended * w) >> 16 : (base * (256 - w) + blended * w) >> 8;
}

// Opacity is one weight for the whole line, PixelMask has one for each pixel and ChannelMask one
// for each sample. They also differ in scale: a pixel mask value is used as it stands, while a
// channel mask value is stretched so that its maximum becomes full weight.
enum class Weighting
{
    Opacity,
    PixelMask,
    ChannelMask
};

struct LineCase
{
    // A pixel has s samples, of which the first c are blended. The remaining ones, such as an
    // alpha, are copied unblended, so c must not exceed s.
    int s, c;
    // Chooses the line from which the samples after the first c are copied.
    bool copyFromBlend;
    int mode;
    int opacity; // 8-bit scale; the 16-bit runs use opacity * 256
    Weighting weighting;
};

class BlendLine : public ::testing::TestWithParam<LineCase>
{
};

template <typename T>
void CheckLine(const LineCase& lc, bool sixteen)
{
    const int full = sixteen ? 65535 : 255;
    const int count = 13;
    const int n = count * lc.s;
    const std::vector<T> base = Ramp<T>(n, sixteen ? 4099 : 17, 3, full);
    const std::vector<T> blend = Ramp<T>(n, sixteen ? 7919 : 29, 101, full);
    const std::vector<T> pixelMask = Ramp<T>(count, sixteen ? 5003 : 23, 0, full);
    const std::vector<T> channelMask = Ramp<T>(n, sixteen ? 6007 : 31, 255, full);
    // Filled with a fixed pattern, so that a sample the routine forgets to write does not pass by
    // chance as a zero.
    std::vector<T> out(static_cast<std::size_t>(n), T(0x5A));
    // Full weight is 256 at 8 bits and 65536 at 16, hence the factor: an opacity of 100 becomes
    // 25600.
    const int opacity = sixteen ? lc.opacity * 256 : lc.opacity;

    // Decided at compile time: the branch for the other sample size is discarded, since its calls
    // would not accept pointers to T. The flag passed as sixteen has to agree with T.
    if constexpr (sizeof(T) == 1)
    {
        if (lc.weighting == Weighting::Opacity)
            BlendLineOpacity8(lc.s, lc.c, lc.copyFromBlend, base.data(), blend.data(), out.data(), count, lc.mode,
                              opacity);
        else if (lc.weighting == Weighting::PixelMask)
            BlendLineMasked8(lc.s, lc.c, lc.copyFromBlend, base.data(), blend.data(), out.data(), count, lc.mode,
                             pixelMask.data());
        else
            BlendLineChannelMask8(lc.s, lc.c, lc.copyFromBlend, base.data(), blend.data(), out.data(), count,
                                  lc.mode, channelMask.data());
    }
    else
    {
        if (lc.weighting == Weighting::Opacity)
            BlendLineOpacity16(lc.s, lc.c, lc.copyFromBlend, base.data(), blend.data(), out.data(), count, lc.mode,
                               opacity);
        else if (lc.weighting == Weighting::PixelMask)
            BlendLineMasked16(lc.s, lc.c, lc.copyFromBlend, base.data(), blend.data(), out.data(), count, lc.mode,
                              pixelMask.data());
        else
            BlendLineChannelMask16(lc.s, lc.c, lc.copyFromBlend, base.data(), blend.data(), out.data(), count,
                                   lc.mode, channelMask.data());
    }

    for (int i = 0; i < count; ++i)
        for (int j = 0; j < lc.s; ++j)
        {
            const std::size_t k = static_cast<std::size_t>(i * lc.s + j);
            int64_t expected;
            if (j >= lc.c)
                expected = lc.copyFromBlend ? blend[k] : base[k];
            else
            {
                int64_t w = opacity;
                // The pixel mask goes in unscaled, so 255 weighs 255 of 256. The channel mask is
                // stretched: at 8 bits 255 becomes 256 and 128 becomes 128; at 16 bits the top bit
                // is added, so 65535 becomes 65536 and 32767 stays as it is.
                if (lc.weighting == Weighting::PixelMask)
                    w = pixelMask[static_cast<std::size_t>(i)];
                else if (lc.weighting == Weighting::ChannelMask)
                    w = sixteen ? channelMask[k] + (channelMask[k] >> 15) : channelMask[k] * 256 / 255;
                expected = MixRef(base[k], Reference(base[k], blend[k], lc.mode, sixteen), w, sixteen);
            }
            ASSERT_EQ(int64_t(out[k]), expected) << "pixel " << i << " sample " << j << (sixteen ? " 16" : " 8");
        }
}

TEST_P(BlendLine, MatchesPerPixelReference)
{
    CheckLine<uint8_t>(GetParam(), false);
    CheckLine<uint16_t>(GetParam(), true);
}

// The opacity in the rows that use a mask has no effect. The second row, with opacity 0 and
// copyFromBlend set, separates the two rules: its colours come from the base while its fourth
// sample comes from the blend line.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BlendLine,
    ::testing::Values(LineCase{4, 3, false, kBlendNormal, 256, Weighting::Opacity},
                      LineCase{4, 3, true, kBlendNormal, 0, Weighting::Opacity},
                      LineCase{3, 3, false, kBlendMultiply, 100, Weighting::Opacity},
                      LineCase{2, 1, false, kBlendScreen, 200, Weighting::Opacity},
                      LineCase{2, 1, true, kBlendOverlay, 256, Weighting::PixelMask},
                      LineCase{1, 1, false, kBlendColorDodge, 0, Weighting::PixelMask},
                      LineCase{4, 3, false, kBlendSoftLight, 0, Weighting::ChannelMask},
                      LineCase{4, 4, false, kBlendMediumLight, 0, Weighting::ChannelMask},
                      LineCase{3, 3, true, kBlendGamma, 77, Weighting::Opacity},
                      LineCase{5, 2, true, kBlendDifference, 129, Weighting::ChannelMask}));

TEST(BlendLineOpacityPacked, OpacityEndsAndMixing)
{
    const uint32_t base[3] = {0x11223344, 0xFF000000, 0x00FFFFFF};
    const uint32_t blend[3] = {0x88776655, 0x00FF00FF, 0x80808080};
    uint32_t out[3];
    // The packed routine has no channel count and mixes all four bytes, so with the normal mode
    // 256 must reproduce the blend line and 0 the base line, alpha included.
    BlendLineOpacityARGB32(base, blend, out, 3, kBlendNormal, 256);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 3), std::vector<uint32_t>(blend, blend + 3));
    BlendLineOpacityARGB32(base, blend, out, 3, kBlendNormal, 0);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 3), std::vector<uint32_t>(base, base + 3));
    BlendLineOpacityARGB32(base, blend, out, 3, kBlendScreen, 100);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k)
        {
            const int64_t a = (base[i] >> (8 * k)) & 0xFF, b = (blend[i] >> (8 * k)) & 0xFF;
            EXPECT_EQ(int64_t((out[i] >> (8 * k)) & 0xFF), MixRef(a, Reference(a, b, kBlendScreen, false), 100, false));
        }

    const uint64_t base64[2] = {0x1111222233334444ull, 0xFFFF000000000000ull};
    const uint64_t blend64[2] = {0x8888777766665555ull, 0x0000FFFF0000FFFFull};
    uint64_t out64[2];
    // The weight is on the scale of 65536. In the top channel of the second pixel the darker value
    // is 0, so the result is 65535 * 35536 >> 16 = 35535.
    BlendLineOpacityARGB64(base64, blend64, out64, 2, kBlendDarken, 30000);
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k)
        {
            const int64_t a = (base64[i] >> (16 * k)) & 0xFFFF, b = (blend64[i] >> (16 * k)) & 0xFFFF;
            EXPECT_EQ(int64_t((out64[i] >> (16 * k)) & 0xFFFF),
                      MixRef(a, Reference(a, b, kBlendDarken, true), 30000, true));
        }
}

TEST(BlendLineOpacityPacked, InPlaceOnTheBaseLine)
{
    uint32_t line[2] = {0x10203040, 0x50607080};
    const uint32_t blend[2] = {0xFFFFFFFF, 0x00000000};
    // Weight 0 writes the line back unchanged. The next call depends on that, as it starts from
    // what this one left in the same buffer.
    BlendLineOpacityARGB32(line, blend, line, 2, kBlendNormal, 0);
    EXPECT_EQ(line[0], 0x10203040u);
    BlendLineOpacityARGB32(line, blend, line, 2, kBlendNormal, 128);
    EXPECT_EQ(line[0], 0x878F979Fu); // (0x10 * 128 + 0xFF * 128) >> 8 = 0x87 ...
    EXPECT_EQ(line[1], 0x28303840u);
}

TEST(BlendLineMasks, FullMaskGivesTheBlendedSampleAndHalfMaskRounding)
{
    // With a base of 0 and a blend of 255 the output is 255 * weight >> 8, so it reveals the
    // weight made from the mask.
    const uint8_t base[2] = {0, 0};
    const uint8_t blend[2] = {255, 255};
    const uint8_t mask[2] = {255, 128};
    uint8_t out[2];
    BlendLineChannelMask8(1, 1, false, base, blend, out, 2, kBlendNormal, mask);
    EXPECT_EQ(out[0], 255); // 255 -> weight 256
    EXPECT_EQ(out[1], 127); // 128 -> weight 128 in the per-sample path: 255 * 128 >> 8
    // The mask value 65535 has its top bit added and becomes 65536. Without that step the result
    // would be 65535 * 65535 >> 16 = 65534, one short of full scale.
    const uint16_t base16[1] = {0}, blend16[1] = {65535}, mask16[1] = {65535};
    uint16_t out16[1];
    BlendLineChannelMask16(1, 1, false, base16, blend16, out16, 1, kBlendNormal, mask16);
    EXPECT_EQ(out16[0], 65535);
}

TEST(BlendLineMasks, GreyAlphaSixteenBitBlendsGreyAndKeepsBaseAlpha)
{
    const uint16_t base[4] = {1000, 11111, 60000, 22222};
    const uint16_t blend[4] = {50000, 33333, 100, 44444};
    uint16_t out[4];
    // Two samples a pixel with one blended: at full weight the grey values come from the blend
    // line, while the second samples, 11111 and 22222, are copied from the base because
    // copyFromBlend is false.
    BlendLineOpacity16(2, 1, false, base, blend, out, 2, kBlendNormal, 65536);
    EXPECT_EQ(out[0], 50000);
    EXPECT_EQ(out[1], 11111);
    EXPECT_EQ(out[2], 100);
    EXPECT_EQ(out[3], 22222);
}

} // namespace
