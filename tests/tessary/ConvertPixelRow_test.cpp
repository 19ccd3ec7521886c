/*
 * Checks the pixel row converter against hand-worked rows, against conversions there and back, and
 * against Little CMS run directly on the same pixels. The source profile and the exposure are
 * settings that outlast a call, so the fixture clears both around each test. A profile that is set
 * counts only for calls whose last argument asks for it, which lets tests compare profiled and
 * plain rows side by side. Most tests go through Convert, which takes the target's starting bytes,
 * so samples the converter must leave alone can be checked too. Palette rows and ByteBuffer have
 * tests of their own.
 */
#include "tessary/ByteBuffer.h"
#include "tessary/ConvertPixelRow.h"
#include "tessary/IxaThreadLock.h"

#include "support/IccProfiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Copies the samples in the machine's own byte order; on a little-endian machine 0x12FF becomes
// the bytes FF 12. Tables that mix Words with plain byte lists count on that order.
Bytes Words(std::initializer_list<uint16_t> w)
{
    Bytes b(w.size() * 2);
    std::memcpy(b.data(), std::data(w), b.size());
    return b;
}

// The bits are copied unchanged, so NaN and the infinities reach the converter as they are.
Bytes Floats(std::initializer_list<float> f)
{
    Bytes b(f.size() * 4);
    std::memcpy(b.data(), std::data(f), b.size());
    return b;
}

Bytes SrgbBlob()
{
    return amtest::SrgbIccProfile();
}
Bytes AdobeCompatibleBlob()
{
    return amtest::AdobeCompatibleIccProfile();
}
Bytes GreyBlob(double gamma)
{
    return amtest::GreyIccProfile(gamma);
}

// What Little CMS itself gives for the blob into sRGB, with the flags the
// converter uses.
Bytes LcmsReference(const Bytes& blob, uint32_t inWord, uint32_t outWord, const Bytes& in, size_t outBytes)
{
    cmsHPROFILE src = cmsOpenProfileFromMem(blob.data(), static_cast<cmsUInt32Number>(blob.size()));
    cmsHPROFILE dst = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(src, inWord, dst, outWord, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_HIGHRESPRECALC);
    Bytes out(outBytes, 0);
    // If Little CMS refuses the pair, the result stays all zero and the caller's comparison has to
    // show it.
    if (t)
    {
        // The pixel count comes from the input size: TYPE_RGB_8 has one byte in each of three
        // channels, so 81 bytes are 27 pixels. T_BYTES is 0 for double samples, so such a word
        // would divide by zero here.
        const auto pixels = in.size() / (T_BYTES(inWord) * (T_CHANNELS(inWord) + T_EXTRA(inWord)));
        cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(pixels));
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(src);
    cmsCloseProfile(dst);
    return out;
}

// A row of every 8-bit RGB corner and some mid tones.
Bytes RgbTestRow()
{
    // Three levels in each channel give 27 pixels or 81 bytes, with blue changing fastest. One
    // test passes the 27 as a literal, so a change of the levels has to be carried over there.
    Bytes row;
    for (int r : {0, 128, 255})
        for (int g : {0, 64, 255})
            for (int b : {0, 200, 255})
                row.insert(row.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
    return row;
}

// Clearing before a test guards against what ran earlier, and clearing after it keeps a profile or
// exposure from reaching tests outside this fixture.
class ConvertPixelRowTest : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        // A null profile removes the current one, and -100 lies below the limit of -50 under which
        // floats are only clamped.
        SetSourceIccProfile(nullptr, 0);
        SetHdrExposure(-100);
    }

    // The target is taken by value: its bytes are the state before the call, and the changed copy
    // is returned. It must already have room for count pixels, because the converter gets a bare
    // pointer and no size. The order of the flags here differs from ConvertPixelRow, which takes
    // fallback before profile.
    static Bytes Convert(PixelFormat sf, const Bytes& src, PixelFormat df, Bytes dst, int64_t count,
                         bool keepDestAlpha = false, bool profile = false, bool fallback = true)
    {
        // A refusal is recorded as a failure but does not stop the test, so the caller then
        // compares the bytes as they were left.
        EXPECT_TRUE(ConvertPixelRow(sf, src.data(), dst.data(), df, keepDestAlpha, count, fallback, profile));
        return dst;
    }
};

// Marks a number as an lcms2 type word. Bare numbers such as 19 or 22 in these tests are the
// library's own layout codes, so the two must not be mixed up.
PixelFormat W(uint32_t word)
{
    return PixelFormat::FromLcmsType(word);
}

// One conversion with its full result. The size of initial is the size of the target, and expected
// must be just as long, since the two are compared whole.
struct RowCase
{
    const char* what;
    PixelFormat src, dst;
    Bytes in, initial, expected;
    int count;
    bool keepDestAlpha;
};

// Rows whose target has samples that must survive start from a value such as 0xEE or 0x12, so that
// writing zero or full alpha there would be noticed. Rows that expect opaque pixels start from
// another value than 0xFF for the same reason.
TEST_F(ConvertPixelRowTest, DirectPathsTable)
{
    constexpr uint32_t kGray8Rev = TYPE_GRAY_8_REV;
    // CMYK is converted by subtraction, not by multiplying: in the 16-bit row red is 0xFFFF -
    // 0x1000 - 0x0100 = 0xEEFF, and blue would fall below zero and is held at 0. The way back
    // takes black as the distance of the largest sample from full: 0xFFFF, 0, 0x8000 gives K = 0
    // and the inks 0, 0xFFFF, 0x7FFF. In the 565 row the bytes E0 07 form 0x07E0, the six green
    // bits all set, which must widen to 0xFF and not stop short of it.
    const RowCase cases[] = {
        {"20 to 25 widens by 257",
         20,
         25,
         {0x00, 0x80, 0xFF},
         Bytes(6),
         Words({0x0000, 0x8080, 0xFFFF}),
         1,
         false},
        {"25 to 20 keeps high bytes",
         25,
         20,
         Words({0x12FF, 0xAB01, 0xFFFF}),
         Bytes(3),
         {0x12, 0xAB, 0xFF},
         1,
         false},
        {"21 to 26 leaves the filler word",
         21,
         26,
         {1, 2, 3, 4},
         Bytes(8, 0xEE),
         {1, 1, 2, 2, 3, 3, 0xEE, 0xEE},
         1,
         false},
        {"21 to 20 drops the fourth byte",
         21,
         20,
         {1, 2, 3, 4, 5, 6, 7, 8},
         Bytes(6),
         {1, 2, 3, 5, 6, 7},
         2,
         false},
        {"22 to 27",
         22,
         27,
         {0x10, 0x20, 0x30, 0x40},
         Bytes(8),
         Words({0x1010, 0x2020, 0x3030, 0x4040}),
         1,
         false},
        {"CMYK K=255 is black",
         CmykPixelFormat8,
         W(TYPE_RGB_8),
         {0, 0, 0, 255},
         Bytes(3),
         {0, 0, 0},
         1,
         false},
        {"CMYK 0 is white",
         CmykPixelFormat8,
         W(TYPE_RGB_8),
         {0, 0, 0, 0},
         Bytes(3),
         {255, 255, 255},
         1,
         false},
        {"CMYK into BGRA is opaque",
         CmykPixelFormat8,
         W(TYPE_BGRA_8),
         {255, 0, 0, 0},
         Bytes(4),
         {255, 255, 0, 255},
         1,
         false},
        {"KYMC honours the order",
         W(TYPE_KYMC_8),
         W(TYPE_RGB_8),
         {0, 0, 0, 255},
         Bytes(3),
         {0, 255, 255},
         1,
         false},
        {"CMYK 16 into RGB 16", CmykPixelFormat16, W(TYPE_RGB_16), Words({0x1000, 0, 0xFFFF, 0x0100}),
         Bytes(6), Words({0xEEFF, 0xFEFF, 0}), 1, false},
        {"CMYK 8 into RGB 16",
         CmykPixelFormat8,
         W(TYPE_BGR_16),
         {0, 0, 255, 0},
         Bytes(6),
         Words({0, 0xFFFF, 0xFFFF}),
         1,
         false},
        {"RGB red into CMYK",
         W(TYPE_RGB_8),
         CmykPixelFormat8,
         {255, 0, 0},
         Bytes(4),
         {0, 255, 255, 0},
         1,
         false},
        {"RGB 16 into CMYK 16", W(TYPE_RGB_16), CmykPixelFormat16, Words({0xFFFF, 0, 0x8000}), Bytes(8),
         Words({0, 0xFFFF, 0x7FFF, 0}), 1, false},
        {"BGRA into CMYK keeps K from max",
         22,
         CmykPixelFormat8,
         {0, 0, 0, 9},
         Bytes(4),
         {0, 0, 0, 255},
         1,
         false},
        {"min-is-white grey inverts",
         W(kGray8Rev),
         W(TYPE_GRAY_8),
         {0, 0x30, 0xFF},
         Bytes(3),
         {0xFF, 0xCF, 0},
         3,
         false},
        {"min-is-white grey into 16 bits",
         W(kGray8Rev),
         W(TYPE_GRAY_16),
         {0, 0x30},
         Bytes(4),
         Words({0xFFFF, 0xCFCF}),
         2,
         false},
        {"grey 16 SE into 8 takes the first byte",
         W(TYPE_GRAY_16_SE),
         W(TYPE_GRAY_8),
         {0xAB, 0x01},
         Bytes(1),
         {0xAB},
         1,
         false},
        {"grey-alpha 8 into 22", 12, 22, {0x40, 0x80}, Bytes(4), {0x40, 0x40, 0x40, 0x80}, 1, false},
        {"grey-alpha 16 into 22",
         13,
         22,
         Words({0x4011, 0x80FF}),
         Bytes(4),
         {0x40, 0x40, 0x40, 0x80},
         1,
         false},
        {"grey-alpha 16 into 27", 13, 27, Words({0x4011, 0x80FF}), Bytes(8),
         Words({0x4011, 0x4011, 0x4011, 0x80FF}), 1, false},
        {"grey-alpha 16 into RGBA 16 replicates the grey", W(TYPE_GRAYA_16), W(TYPE_RGBA_16),
         Words({0x4011, 0x80FF}), Bytes(8), Words({0x4011, 0x4011, 0x4011, 0x80FF}), 1, false},
        {"grey into BGR", 10, 20, {0x37}, Bytes(3), {0x37, 0x37, 0x37}, 1, false},
        {"BGR into RGB", 20, 19, {1, 2, 3}, Bytes(3), {3, 2, 1}, 1, false},
        {"BGRA into BGR", 22, 20, {1, 2, 3, 4}, Bytes(3), {1, 2, 3}, 1, false},
        {"RGB into BGRA is opaque", 19, 22, {1, 2, 3}, Bytes(4, 0x12), {3, 2, 1, 0xFF}, 1, false},
        {"RGB into BGRA keeps alpha", 19, 22, {1, 2, 3}, Bytes(4, 0x12), {3, 2, 1, 0x12}, 1, true},
        {"RGBA into BGRA copies alpha even when kept",
         W(TYPE_RGBA_8),
         22,
         {1, 2, 3, 4},
         Bytes(4, 0x12),
         {3, 2, 1, 4},
         1,
         true},
        {"RGBA 16 into BGRA 8",
         W(TYPE_RGBA_16),
         22,
         Words({0x0100, 0x0200, 0x0300, 0x0400}),
         Bytes(4),
         {3, 2, 1, 4},
         1,
         false},
        {"32-bit RGB into ARGB is opaque", 21, 22, {1, 2, 3, 0}, Bytes(4), {1, 2, 3, 0xFF}, 1, false},
        {"32-bit RGB into ARGB keeps alpha", 21, 22, {1, 2, 3, 0}, Bytes(4, 0x33), {1, 2, 3, 0x33}, 1, true},
        {"565 into BGR", 18, 20, {0xE0, 0x07}, Bytes(3), {0, 0xFF, 0}, 1, false},
        {"plain BGR 16 into lcms RGB 16 keeps the order", 26, W(TYPE_RGB_16), Words({1, 2, 3, 4}), Bytes(6),
         Words({3, 2, 1}), 1, false},
    };
    // The whole target is compared, so a write into a filler or a kept alpha fails the row even
    // when the colours are right.
    for (const RowCase& c : cases)
    {
        const Bytes out = Convert(c.src, c.in, c.dst, c.initial, c.count, c.keepDestAlpha);
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

// Widening multiplies by 257 and narrowing keeps the high byte, so 0x9C becomes 0x9C9C and then
// 0x9C again. Each 8-bit value must therefore come back unchanged.
TEST_F(ConvertPixelRowTest, RoundTripsAreExact)
{
    // The array holds 256 pixels of three bytes, so the first layout of each pair must be one with
    // three bytes a pixel.
    Bytes all(256 * 3);
    for (int i = 0; i < 256 * 3; ++i)
        all[i] = static_cast<uint8_t>(i * 7 + i / 3);
    const std::pair<PixelFormat, PixelFormat> pairs[] = {
        {20, 25}, {19, W(TYPE_RGB_16)}, {20, 24}, {20, 19}, {19, CmykPixelFormat8}};
    for (const auto& [a, b] : pairs)
    {
        if (b == CmykPixelFormat8)
            continue; // naive CMYK is not invertible
        // The middle row is sized from the second layout, for example 1536 bytes for 16-bit RGB.
        Bytes mid(256 * b.GetBytesPerPixel()), back(all.size());
        ASSERT_TRUE(ConvertPixelRow(a, all.data(), mid.data(), b, false, 256, true, false));
        ASSERT_TRUE(ConvertPixelRow(b, mid.data(), back.data(), a, false, 256, true, false));
        EXPECT_EQ(back, all) << a.GetCode() << " via " << b.GetCode();
    }
    // The alpha bytes vary like the colours here, so a path that fills in opaque alpha instead of
    // copying it would fail.
    Bytes argb(256 * 4), wide(256 * 8), back(256 * 4);
    for (int i = 0; i < 256 * 4; ++i)
        argb[i] = static_cast<uint8_t>(i * 13);
    ASSERT_TRUE(ConvertPixelRow(22, argb.data(), wide.data(), W(TYPE_BGRA_16), false, 256, true, false));
    ASSERT_TRUE(ConvertPixelRow(W(TYPE_BGRA_16), wide.data(), back.data(), 22, false, 256, true, false));
    EXPECT_EQ(back, argb);
    // A ramp covers each grey level once. The way back ends in the lcms2 word for 8-bit grey and
    // not in layout 10, so both names of that layout are used.
    Bytes grey(256), grey16(512), greyBack(256);
    for (int i = 0; i < 256; ++i)
        grey[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(ConvertPixelRow(10, grey.data(), grey16.data(), 11, false, 256, true, false));
    ASSERT_TRUE(ConvertPixelRow(11, grey16.data(), greyBack.data(), W(TYPE_GRAY_8), false, 256, true, false));
    EXPECT_EQ(greyBack, grey);
}

// Layouts that exist only as lcms2 words reach the own 16-bit grey and ARGB64
// layouts with the same bytes as the lcms2 word of identical layout; the
// single-pixel converters cannot read such words and gave zero colour.
TEST_F(ConvertPixelRowTest, LcmsOnlyLayoutsReachOwnSixteenBitLayouts)
{
    // Each source array holds two pixels: six floats, eight ink bytes or two grey bytes. The
    // conversion below is always asked for two.
    const float rgbFloat[6] = {1.0f, 0.5f, 0.25f, 0.0f, 0.75f, 1.0f};
    const uint8_t cmyk[8] = {0, 255, 255, 0, 40, 0, 200, 10};
    const uint8_t greyRev[2] = {0, 200};
    struct Case
    {
        const char* what;
        uint32_t srcWord;
        const void* src;
        int ownDst;
        uint32_t twinWord;
    } cases[] = {
        {"float RGB to ARGB64", TYPE_RGB_FLT, rgbFloat, PF_ARGB64, TYPE_BGRA_16},
        {"CMYK to ARGB64", TYPE_CMYK_8, cmyk, PF_ARGB64, TYPE_BGRA_16},
        {"min-is-white grey to grey 16", TYPE_GRAY_8_REV, greyRev, PF_Gray16, TYPE_GRAY_16},
        {"CMYK to grey 16", TYPE_CMYK_8, cmyk, PF_Gray16, TYPE_GRAY_16},
    };
    for (const Case& c : cases)
    {
        // Sixteen bytes are two ARGB64 pixels. Two 16-bit grey pixels fill only four of them, and
        // the other twelve keep 0xEE in both rows, so comparing them whole also catches a write
        // past the end.
        Bytes viaOwn(16, 0xEE), viaTwin(16, 0xEE);
        ASSERT_TRUE(ConvertPixelRow(W(c.srcWord), c.src, viaOwn.data(), PixelFormat(c.ownDst), false, 2, true, false))
            << c.what;
        ASSERT_TRUE(ConvertPixelRow(W(c.srcWord), c.src, viaTwin.data(), W(c.twinWord), false, 2, true, false)) << c.what;
        EXPECT_EQ(viaOwn, viaTwin) << c.what;
        // and not the zero colour the per-pixel path produced
        EXPECT_NE(viaOwn, Bytes(16, 0xEE)) << c.what;
        // Alpha is left out of this search: three of the four ARGB64 samples are looked at, as an
        // opaque alpha alone would make a black pixel look coloured.
        bool anyColour = false;
        const int channels = c.ownDst == PF_ARGB64 ? 3 : 1, stride = c.ownDst == PF_ARGB64 ? 8 : 2;
        for (int px = 0; px < 2; ++px)
            for (int ch = 0; ch < channels; ++ch)
                anyColour |= viaOwn[px * stride + ch * 2] != 0 || viaOwn[px * stride + ch * 2 + 1] != 0;
        EXPECT_TRUE(anyColour) << c.what;
    }
}

// A refused call must return false and leave the target as it was, so a caller can still take
// another route with it.
TEST_F(ConvertPixelRowTest, PlainLayoutsWithoutFallbackAreLeftAlone)
{
    const Bytes in = {0xE0, 0x07};
    Bytes out(3, 0x5A);
    EXPECT_FALSE(ConvertPixelRow(18, in.data(), out.data(), 20, false, 1, false, false));
    EXPECT_EQ(out, Bytes(3, 0x5A));
    // A count of zero is reported as a refusal too, even with equal layouts and the fallback
    // allowed.
    EXPECT_FALSE(ConvertPixelRow(20, in.data(), out.data(), 20, false, 0, true, false));
    EXPECT_FALSE(ConvertPixelRow(PixelFormat(6), in.data(), out.data(), 20, false, 1, true, false));
}

TEST_F(ConvertPixelRowTest, IdenticalLayoutsCopyEvenWithAProfileSet)
{
    const Bytes blob = AdobeCompatibleBlob();
    ASSERT_TRUE(SetSourceIccProfile(blob.data(), blob.size()));
    ASSERT_TRUE(HasSourceIccProfile());
    const Bytes row = RgbTestRow();
    // Without the profile flag, equal layouts are a plain copy. With it the same call has to
    // change the row, so equal layouts alone are no reason to skip the transform.
    EXPECT_EQ(Convert(19, row, 19, Bytes(row.size()), 27), row);
    EXPECT_NE(Convert(19, row, 19, Bytes(row.size()), 27, false, true), row);
}

TEST_F(ConvertPixelRowTest, ProfilesMadeByLittleCmsMatchItsOwnResult)
{
    const Bytes row = RgbTestRow();
    const int n = static_cast<int>(row.size() / 3);
    for (const Bytes& blob : {SrgbBlob(), AdobeCompatibleBlob()})
    {
        // Each profile is tried with two targets, one wider and one with the channels swapped. The
        // second profile replaces the first between rounds, so a transform kept from the first
        // round would give the wrong colours.
        SetSourceIccProfile(blob.data(), blob.size());
        EXPECT_EQ(Convert(W(TYPE_RGB_8), row, W(TYPE_RGB_16), Bytes(n * 6), n, false, true),
                  LcmsReference(blob, TYPE_RGB_8, TYPE_RGB_16, row, n * 6));
        EXPECT_EQ(Convert(W(TYPE_RGB_8), row, W(TYPE_BGR_8), Bytes(n * 3), n, false, true),
                  LcmsReference(blob, TYPE_RGB_8, TYPE_BGR_8, row, n * 3));
    }
    // sRGB into sRGB is close to the identity, the Adobe primaries are not.
    const Bytes srgb = SrgbBlob(), adobe = AdobeCompatibleBlob();
    // The library's own code 19 is used on both sides here, so this also shows that equal layouts
    // with the flag are really transformed and still stay within 1 of the source.
    SetSourceIccProfile(srgb.data(), srgb.size());
    const Bytes viaSrgb = Convert(19, row, 19, Bytes(row.size()), n, false, true);
    for (size_t i = 0; i < row.size(); ++i)
        EXPECT_NEAR(viaSrgb[i], row[i], 1) << i;
    SetSourceIccProfile(adobe.data(), adobe.size());
    // Pure green in the wider primaries has no equal in sRGB: its red would be negative and ends
    // at 0, its green at 255.
    const Bytes green = {0, 255, 0};
    const Bytes viaAdobe = Convert(19, green, 19, Bytes(3), 1, false, true);
    EXPECT_EQ(viaAdobe[1], 255);
    EXPECT_EQ(viaAdobe[0], 0); // out of the sRGB gamut: clipped
    // The same pair without the profile must not reuse the profiled transform.
    Bytes plain(row.size() * 2);
    ASSERT_TRUE(ConvertPixelRow(19, row.data(), plain.data(), 24, false, n, true, false));
    // Two bytes are joined low byte first; a source value of 200 has to give 200 * 257 = 51400.
    for (int i = 0; i < n * 3; ++i)
        ASSERT_EQ(plain[2 * i] | plain[2 * i + 1] << 8, row[i] * 257) << i;
    // Asking for the profile again, right after the plain call, must bring back the profiled
    // result for the same pair of layouts.
    EXPECT_EQ(Convert(19, row, 24, Bytes(n * 6), n, false, true),
              LcmsReference(adobe, TYPE_RGB_8, TYPE_RGB_16, row, n * 6));
}

// The return value tells whether the setting changed, not whether a profile is held: removing one
// gives true, and removing it a second time gives false.
TEST_F(ConvertPixelRowTest, SettingTheSameProfileTwiceChangesNothing)
{
    const Bytes blob = AdobeCompatibleBlob();
    EXPECT_TRUE(SetSourceIccProfile(blob.data(), blob.size()));
    EXPECT_FALSE(SetSourceIccProfile(blob.data(), blob.size()));
    EXPECT_TRUE(SetSourceIccProfile(nullptr, 0));
    EXPECT_FALSE(HasSourceIccProfile());
    EXPECT_FALSE(SetSourceIccProfile(nullptr, 0));
}

TEST_F(ConvertPixelRowTest, ProfileFromADebianPackage)
{
    const std::filesystem::path path = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
    const std::string file = amtest::ReadFileBytes(path);
    // The file comes from a system package, so a machine without it skips the test and does not
    // fail it.
    if (file.empty())
        GTEST_SKIP() << path << " is missing (package icc-profiles-free)";
    const Bytes blob(file.begin(), file.end());
    ASSERT_TRUE(SetSourceIccProfile(blob.data(), blob.size()));
    ASSERT_TRUE(HasSourceIccProfile());
    const Bytes row = RgbTestRow();
    const int n = static_cast<int>(row.size() / 3);
    const Bytes expected = LcmsReference(blob, TYPE_RGB_8, TYPE_BGRA_8, row, n * 4);
    Bytes out = Convert(W(TYPE_RGB_8), row, 22, Bytes(n * 4), n, false, true);
    // Colour and alpha are checked apart, because the reference transform does not write the extra
    // channel and leaves its fourth byte at zero, while the converter has to make the pixel
    // opaque.
    for (int i = 0; i < n; ++i)
    {
        EXPECT_EQ(Bytes(out.begin() + 4 * i, out.begin() + 4 * i + 3),
                  Bytes(expected.begin() + 4 * i, expected.begin() + 4 * i + 3));
        EXPECT_EQ(out[4 * i + 3], 0xFF); // no source alpha: opaque
    }
}

TEST_F(ConvertPixelRowTest, RefusedOrBrokenProfilesFallBackToThePlainConversion)
{
    const Bytes row = RgbTestRow();
    const int n = static_cast<int>(row.size() / 3);
    // Taken while no profile is set; this is the result each failing profile below has to fall
    // back to.
    const Bytes plain = Convert(19, row, 25, Bytes(n * 6), n);
    // a grey profile does not fit RGB rows: Little CMS refuses the transform
    const Bytes grey = GreyBlob(2.2);
    // Setting the grey profile succeeds because it is a valid profile. That it does not fit shows
    // only when a transform for RGB rows is wanted, so the fallback has to happen during the
    // conversion.
    ASSERT_TRUE(SetSourceIccProfile(grey.data(), grey.size()));
    EXPECT_EQ(Convert(19, row, 25, Bytes(n * 6), n, false, true), plain);
    EXPECT_EQ(Convert(19, row, 19, Bytes(row.size()), n, false, true), row);
    // an RGB profile cannot feed a CMYK destination: the pixels still arrive, unprofiled
    const Bytes adobe = AdobeCompatibleBlob();
    ASSERT_TRUE(SetSourceIccProfile(adobe.data(), adobe.size()));
    const Bytes naiveCmyk = Convert(19, row, CmykPixelFormat8, Bytes(n * 4), n);
    // The target starts from 0xEE and not from zero, so a converter that gave up without writing
    // could not pass by chance.
    EXPECT_EQ(Convert(19, row, CmykPixelFormat8, Bytes(n * 4, 0xEE), n, false, true), naiveCmyk);
    // bytes that are no profile at all
    const Bytes junk(200, 0x41);
    // The call reports a change because the earlier profile is gone, yet no profile is held
    // afterwards. Callers that need to know whether one is in use have to ask HasSourceIccProfile.
    EXPECT_TRUE(SetSourceIccProfile(junk.data(), junk.size()));
    EXPECT_FALSE(HasSourceIccProfile());
    EXPECT_EQ(Convert(19, row, 25, Bytes(n * 6), n, false, true), plain);
}

TEST_F(ConvertPixelRowTest, GreyProfileIntoGreyRows)
{
    const Bytes grey = GreyBlob(1.0);
    ASSERT_TRUE(SetSourceIccProfile(grey.data(), grey.size()));
    Bytes ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp[i] = static_cast<uint8_t>(i);
    const Bytes out = Convert(10, ramp, W(TYPE_GRAY_16), Bytes(512), 256, false, true);
    // Joins two target bytes into one level, low byte first.
    const auto at = [&](int i) { return out[2 * i] | out[2 * i + 1] << 8; };
    EXPECT_LT(at(0), 600);
    EXPECT_GT(at(255), 65000);
    // The curve must never fall, which would reveal swapped bytes or a jump in the table.
    for (int i = 1; i < 256; ++i)
        ASSERT_GE(at(i), at(i - 1)) << i;
    // Level 64 is about a quarter of full light, which the sRGB curve turns into roughly 35000.
    // The plain widening gives only 16448, so the margin of 5000 tells the two apart without
    // fixing the exact value.
    EXPECT_GT(at(64), 64 * 257 + 5000); // linear light lifted by the sRGB curve
}

TEST_F(ConvertPixelRowTest, LabRowsUseTheLabProfile)
{
    // In 8-bit Lab a value of 128 stands for zero in a and b, so the two pixels are neutral at
    // full and at no lightness.
    const Bytes whiteBlack = {255, 128, 128, 0, 128, 128};
    // The second round repeats the Lab row after two other conversions, so a Lab transform that
    // was lost or replaced in between would show.
    for (int round = 0; round < 2; ++round)
    {
        // No source profile is set and the profile flag is off; Lab rows must find their colours
        // without either.
        const Bytes rgb = Convert(W(TYPE_Lab_8), whiteBlack, W(TYPE_RGB_8), Bytes(6), 2);
        EXPECT_GE(rgb[0], 250);
        EXPECT_GE(rgb[1], 250);
        EXPECT_GE(rgb[2], 250);
        EXPECT_LE(rgb[3], 5);
        EXPECT_LE(rgb[5], 5);
        Convert(20, {1, 2, 3}, 25, Bytes(6), 1); // another conversion in between
        const Bytes bgr = RgbTestRow();
        Convert(W(TYPE_BGR_8), bgr, W(TYPE_BGRA_8), Bytes(bgr.size() / 3 * 4), int(bgr.size() / 3));
    }
}

TEST_F(ConvertPixelRowTest, FloatSourcesAreClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Bytes in = Floats({0.5f, 2.f, nan, -1.f, inf, -inf});
    // Half of 65535 is 32767.5 and rounds up to 32768. Values above 1 and plus infinity end at
    // full, while negative values, minus infinity and NaN all end at 0.
    EXPECT_EQ(Convert(W(TYPE_RGB_FLT), in, W(TYPE_RGB_16), Bytes(12), 2),
              Words({32768, 65535, 0, 0, 65535, 0}));
    EXPECT_EQ(Convert(W(TYPE_RGB_FLT), in, W(TYPE_RGB_8), Bytes(6), 2), Bytes({128, 255, 0, 0, 255, 0}));
    // half floats: 0.5, 1.0, 0.25, alpha 1.0
    const Bytes half = Words({0x3800, 0x3C00, 0x3400, 0x3C00});
    // The rounding is the same for half floats: 0.25 of 65535 is 16383.75 and becomes 16384.
    EXPECT_EQ(Convert(W(TYPE_RGBA_HALF_FLT), half, W(TYPE_RGBA_16), Bytes(8), 1),
              Words({32768, 65535, 16384, 65535}));
    const Bytes rgba = Floats({0.25f, 0.5f, 1.f, 2.f});
    // Alpha is clamped like the colours, from 2 to 255, and the first three samples change places
    // for BGRA.
    EXPECT_EQ(Convert(W(TYPE_RGBA_FLT), rgba, 22, Bytes(4), 1), Bytes({255, 128, 64, 255}));
    EXPECT_EQ(Convert(W(TYPE_GRAY_FLT), Floats({0.5f, nan}), W(TYPE_GRAY_8), Bytes(2), 2), Bytes({128, 0}));
}

TEST_F(ConvertPixelRowTest, ExposureToneMapsFloatRgb)
{
    SetHdrExposure(0);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Bytes in = Floats({0.18f, 0.5f, 1.f, 4.f, 100.f, nan, -1.f, -inf, inf});
    // At exposure 0 the value 1 gives 164 and not 255, which leaves room for brighter light: 4
    // gives 236 and 100 reaches 255. NaN and negative values still have to end at 0 and plus
    // infinity at 255.
    EXPECT_EQ(Convert(W(TYPE_RGB_FLT), in, W(TYPE_RGB_8), Bytes(9), 3),
              Bytes({84, 129, 164, 236, 255, 0, 0, 0, 255}));
    EXPECT_EQ(Convert(W(TYPE_RGB_FLT), in, W(TYPE_BGR_8), Bytes(9), 3),
              Bytes({164, 129, 84, 0, 255, 236, 255, 0, 0}));
    // Colours of 1 all come out as 164, but alpha is only clamped: 2 gives 255, while -1 and NaN
    // give 0. Tone mapping the alpha as well would change how opaque a pixel is.
    const Bytes alpha = Floats({1.f, 1.f, 1.f, 2.f, 1.f, 1.f, 1.f, -1.f, 1.f, 1.f, 1.f, nan});
    EXPECT_EQ(Convert(W(TYPE_RGBA_FLT), alpha, W(TYPE_RGBA_8), Bytes(12), 3),
              Bytes({164, 164, 164, 255, 164, 164, 164, 0, 164, 164, 164, 0}));
    // A lower exposure darkens the picture: the value that gave 164 at 0 gives 97 at -2.
    SetHdrExposure(-2);
    EXPECT_EQ(Convert(W(TYPE_RGB_FLT), Floats({1.f, 1.f, 1.f}), W(TYPE_RGB_8), Bytes(3), 1),
              Bytes({97, 97, 97}));
    SetHdrExposure(-60); // not above -50: no exposure, plain clamping
    EXPECT_EQ(Convert(W(TYPE_RGB_FLT), Floats({1.f, 0.5f, 0.f}), W(TYPE_RGB_8), Bytes(3), 1),
              Bytes({255, 128, 0}));
}

TEST_F(ConvertPixelRowTest, PalettedRows)
{
    const uint32_t bw[2] = {0xFF000000, 0xFFFFFFFF};
    const Bytes bits = {0b00000010};
    Bytes out(6);
    // The lowest bit is the first pixel, so 0b00000010 reads as entry 0 and then entry 1, black
    // and white.
    ASSERT_TRUE(ConvertPalettedRow(bits.data(), out.data(), PF_Pal1, 20, false, false, 2, bw, 2));
    EXPECT_EQ(out, Bytes({0, 0, 0, 255, 255, 255}));

    const uint32_t pal[3] = {0xFF102030, 0xFF405060, 0x80708090};
    const Bytes nibbles = {0x21, 0x0F};
    Bytes argb(16);
    // The bytes 0x21 and 0x0F give the entries 1, 2, 15 and 0. Entries are 0xAARRGGBB and arrive
    // as B, G, R, A, so entry 2 keeps its alpha of 0x80. An entry past the end becomes opaque
    // black instead of reading beyond the three colours.
    ASSERT_TRUE(ConvertPalettedRow(nibbles.data(), argb.data(), PF_Pal4, 22, false, false, 4, pal, 3));
    const Bytes expected = {0x60, 0x50, 0x40, 0xFF, 0x90, 0x80, 0x70, 0x80,
                            0x00, 0x00, 0x00, 0xFF, 0x30, 0x20, 0x10, 0xFF};
    EXPECT_EQ(argb, expected); // low nibble first; index 15 is beyond the palette

    // a palette that stores 0 in every fourth byte has no transparency
    const uint32_t noAlpha[2] = {0x00102030, 0x00FFFFFF};
    const Bytes idx = {1, 0};
    ASSERT_TRUE(ConvertPalettedRow(idx.data(), argb.data(), PF_Pal8, 22, false, false, 2, noAlpha, 2));
    // The target is used again from the call before and only two pixels are written, so just its
    // first eight bytes count.
    EXPECT_EQ(Bytes(argb.begin(), argb.begin() + 8), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x30, 0x20, 0x10, 0xFF}));

    const Bytes grey = {0x40};
    // A source layout without a palette may come with a null palette and no entries; the grey
    // level is then spread over the three samples.
    ASSERT_TRUE(ConvertPalettedRow(grey.data(), out.data(), 10, 20, false, false, 1, nullptr, 0));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), Bytes({0x40, 0x40, 0x40}));
}

// Eight threads convert 40 profiled and 40 plain rows each, all with the one profile set by the
// main thread.
TEST_F(ConvertPixelRowTest, ConcurrentProfiledRowsMatchTheSingleThreadResult)
{
    // Locking is switched on before the first worker starts, since the workers share the profile
    // setting.
    EnableThreadLocks();
    const Bytes blob = AdobeCompatibleBlob();
    SetSourceIccProfile(blob.data(), blob.size());
    const Bytes row = RgbTestRow();
    const int n = static_cast<int>(row.size() / 3);
    // Both expected rows are made before the workers start, so they come from a single thread, and
    // the workers only read them.
    const Bytes profiled = Convert(19, row, 25, Bytes(n * 6), n, false, true);
    const Bytes plain = Convert(19, row, 22, Bytes(n * 4), n);
    std::vector<std::thread> threads;
    // Each worker adds to its own slot and the main thread reads the slots only after the joins,
    // so the counters need no lock.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 40; ++i)
                {
                    Bytes a(n * 6), b(n * 4);
                    // Profiled and plain calls take turns in each worker, so threads keep asking
                    // for different kinds of conversion at the same time.
                    ConvertPixelRow(19, row.data(), a.data(), 25, false, n, true, true);
                    ConvertPixelRow(19, row.data(), b.data(), 22, false, n, true, false);
                    // The return values are not looked at: a refused call leaves zeros in a fresh
                    // target, and that already differs from the expected row.
                    failures[t] += (a != profiled) + (b != plain);
                }
            });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// The capacities seen here are multiples of 256: a size of 300 takes 512 bytes and a size of 1000
// takes 1024.
TEST(ByteBufferTest, GrowthAndShrinking)
{
    ByteBuffer b;
    ASSERT_TRUE(b.SetSize(300));
    EXPECT_EQ(b.GetCapacity(), 512u);
    std::memset(b.GetData(), 7, 300);
    void* first = b.GetData();
    // 500 still fits the 512 bytes, so the block must stay where it is and pointers into it remain
    // good.
    ASSERT_TRUE(b.SetSize(500));
    EXPECT_EQ(b.GetData(), first);
    // With 4 as second argument the block really shrinks, from 512 to 256 bytes, and the bytes
    // within the new size must survive the move.
    ASSERT_TRUE(b.SetSize(10, 4));
    EXPECT_EQ(b.GetCapacity(), 256u);
    EXPECT_EQ(b.GetSize(), 10u);
    EXPECT_EQ(static_cast<uint8_t*>(b.GetData())[9], 7);
    // Growing from 256 to 1024 bytes has to carry the old contents along; byte 9 is the last one
    // of the earlier size.
    ASSERT_TRUE(b.SetSize(1000));
    EXPECT_EQ(b.GetCapacity(), 1024u);
    EXPECT_EQ(static_cast<uint8_t*>(b.GetData())[9], 7);

    uint8_t external[4] = {1, 2, 3, 4};
    b.AttachExternal(external, 4);
    EXPECT_TRUE(b.IsExternal());
    // A size within the attached four bytes keeps using the caller's memory.
    ASSERT_TRUE(b.SetSize(3));
    EXPECT_EQ(b.GetData(), external);
    // The three bytes in use have to be copied into the new block, so the last of them is still 3
    // afterwards.
    ASSERT_TRUE(b.SetSize(8)); // grows into an own block, the external one stays alive
    EXPECT_FALSE(b.IsExternal());
    EXPECT_EQ(static_cast<uint8_t*>(b.GetData())[2], 3);
    b.Release();
    EXPECT_EQ(b.GetData(), nullptr);
}

} // namespace

namespace
{

// What the converter's output profile is for a grey destination: the sRGB
// curve on a D65 white.
cmsHPROFILE GreyOutputProfile()
{
    // Curve type 4 takes the exponent, a, b, c and the break point in that order. From 0.04045 up
    // the result is (a * x + b) to the power 2.4, below it is c * x.
    const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    cmsHPROFILE p = cmsCreateGrayProfile(&d65, curve);
    // The profile has its own copy of the curve, so the curve is freed here; the profile itself is
    // left for the caller to close.
    cmsFreeToneCurve(curve);
    return p;
}

// cmsDoTransform of the blob into sRGB, or the grey output for a grey word.
Bytes LcmsTransform(const Bytes& blob, uint32_t inWord, uint32_t outWord, const Bytes& in, int count)
{
    cmsHPROFILE src = cmsOpenProfileFromMem(blob.data(), static_cast<cmsUInt32Number>(blob.size()));
    // An sRGB profile has three channels and cannot feed a one-channel word, so a grey target
    // needs an output profile of its own.
    cmsHPROFILE dst = T_COLORSPACE(outWord) == PT_GRAY ? GreyOutputProfile() : cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(src, inWord, dst, outWord, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_HIGHRESPRECALC);
    // The extra channel counts in the size although the transform does not write it: 37 pixels of
    // TYPE_BGRA_16 need 37 * 2 * 4 = 296 bytes, and their alpha stays 0.
    Bytes out(size_t(count) * T_BYTES(outWord) * (T_CHANNELS(outWord) + T_EXTRA(outWord)), 0);
    EXPECT_NE(t, nullptr);
    if (t)
    {
        cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(count));
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(src);
    cmsCloseProfile(dst);
    return out;
}

Bytes NoiseBytes(size_t n, uint32_t seed)
{
    Bytes b(n);
    // The low bits of such a generator repeat after a few steps, so the byte is taken from bits 16
    // to 23. The same seed always gives the same bytes.
    for (auto& v : b)
        v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    return b;
}

} // namespace

// With a source profile every layout goes through Little CMS, also the own
// layouts that have no lcms2 word: they take part as the byte-equal word
// (RGB32 and RGB64 with their fourth sample as filler), or through an 8-bit
// layout their pixels convert into (grey below 8 bits, packed RGB). Each is
// compared with cmsDoTransform of the same pixels.
TEST_F(ConvertPixelRowTest, EveryLayoutGoesThroughTheProfile)
{
    const Bytes rgb = AdobeCompatibleBlob(), grey = GreyBlob(1.8), cmyk = amtest::CmykIccProfile();
    // An odd count leaves the last byte of the narrow layouts only partly used: 37 pixels of 2
    // bits are 74 bits, two more than nine bytes hold.
    constexpr int n = 37;
    // One pair of layouts with a recipe for its reference: convert into inStage if there is one,
    // run Little CMS, convert out of outStage if there is one, then put the expected alpha in
    // place.
    struct Case
    {
        const char* what;
        PixelFormat src, dst;
        const Bytes* profile;
        uint32_t refIn, refOut; // the words cmsDoTransform reads and writes
        PixelFormat inStage;    // valid: the reference reads the source converted into it
        PixelFormat outStage;   // valid: the reference's output is converted into dst
        int alpha;              // sample index of the destination's alpha, -1 none
        int expectedAlpha;      // -1 the source's (index 1 or 3 of the source), -2 left alone, else this
    };
    // A default PixelFormat is not valid, which is how a row says that it needs no stage.
    const PixelFormat none;
    // The fourth sample of RGB32 and RGB64 is filler and not alpha. As a source it must not be
    // taken for transparency, so the target is opaque; as a destination it has to keep what was
    // there, hence the -2.
    const Case cases[] = {
        // own layouts as sources
        {"Gray16", PF_Gray16, W(TYPE_GRAY_16), &grey, TYPE_GRAY_16, TYPE_GRAY_16, none, none, -1, 0},
        {"GrayA8", PF_GrayA8, W(TYPE_GRAYA_8), &grey, TYPE_GRAYA_8, TYPE_GRAYA_8, none, none, 1, -1},
        {"GrayA16", PF_GrayA16, W(TYPE_GRAYA_16), &grey, TYPE_GRAYA_16, TYPE_GRAYA_16, none, none, 1, -1},
        {"ARGB64", PF_ARGB64, W(TYPE_BGRA_16), &rgb, TYPE_BGRA_16, TYPE_BGRA_16, none, none, 3, -1},
        {"RGB64", PF_RGB64, W(TYPE_BGRA_16), &rgb, TYPE_BGRA_16, TYPE_BGRA_16, none, none, 3, 65535},
        {"RGB32", PF_RGB32, W(TYPE_BGRA_8), &rgb, TYPE_BGRA_8, TYPE_BGRA_8, none, none, 3, 255},
        {"CMYK32", PF_CMYK32, W(TYPE_RGB_16), &cmyk, TYPE_CMYK_8, TYPE_RGB_16, none, none, -1, 0},
        {"CMYK64", PF_CMYK64, W(TYPE_RGB_16), &cmyk, TYPE_CMYK_16, TYPE_RGB_16, none, none, -1, 0},
        {"Gray2", PF_Gray2, W(TYPE_GRAY_16), &grey, TYPE_GRAY_8, TYPE_GRAY_16, PF_Gray8, none, -1, 0},
        {"Gray4", PF_Gray4, W(TYPE_GRAY_16), &grey, TYPE_GRAY_8, TYPE_GRAY_16, PF_Gray8, none, -1, 0},
        {"RGB565", PF_RGB565, W(TYPE_RGB_16), &rgb, TYPE_BGR_8, TYPE_RGB_16, PF_BGR24, none, -1, 0},
        {"ARGB4444", PF_ARGB4444, W(TYPE_BGRA_8), &rgb, TYPE_BGRA_8, TYPE_BGRA_8, PF_ARGB32, none, 3, -1},
        // own layouts as destinations
        {"into Gray16", W(TYPE_GRAY_8), PF_Gray16, &grey, TYPE_GRAY_8, TYPE_GRAY_16, none, none, -1, 0},
        {"into GrayA8", W(TYPE_GRAY_8), PF_GrayA8, &grey, TYPE_GRAY_8, TYPE_GRAYA_8, none, none, 1, 255},
        {"into GrayA16", W(TYPE_GRAY_16), PF_GrayA16, &grey, TYPE_GRAY_16, TYPE_GRAYA_16, none, none, 1,
         65535},
        {"into ARGB64", W(TYPE_RGB_8), PF_ARGB64, &rgb, TYPE_RGB_8, TYPE_BGRA_16, none, none, 3, 65535},
        {"into RGB64", W(TYPE_RGB_8), PF_RGB64, &rgb, TYPE_RGB_8, TYPE_BGRA_16, none, none, 3, -2},
        {"into RGB32", W(TYPE_RGB_16), PF_RGB32, &rgb, TYPE_RGB_16, TYPE_BGRA_8, none, none, 3, -2},
        {"into Gray2", W(TYPE_GRAY_8), PF_Gray2, &grey, TYPE_GRAY_8, TYPE_GRAY_8, none, PF_Gray8, -1, 0},
        {"into RGB555", W(TYPE_RGB_8), PF_RGB555, &rgb, TYPE_RGB_8, TYPE_BGR_8, none, PF_BGR24, -1, 0},
        // both own layouts without a word
        {"Gray16 into GrayA16", PF_Gray16, PF_GrayA16, &grey, TYPE_GRAY_16, TYPE_GRAYA_16, none, none, 1,
         65535},
        {"ARGB64 into GrayA16", PF_ARGB64, PF_GrayA16, &rgb, TYPE_BGRA_16, TYPE_GRAYA_16, none, none, 1, -1},
    };
    for (const Case& c : cases)
    {
        const int sb = c.src.GetBytesPerPixel(), db = c.dst.GetBytesPerPixel();
        // Row sizes are worked out from bits and rounded up, since a Gray2 pixel is smaller than a
        // byte: 74 bits take 10 bytes.
        const int srcBytes = (c.src.GetBitsPerPixel() * n + 7) / 8,
                  dstBytes = (c.dst.GetBitsPerPixel() * n + 7) / 8;
        const Bytes in = NoiseBytes(srcBytes, sb * 31 + db);
        // The target starts as noise and not as zeros, so a filler sample that gets overwritten is
        // noticed.
        const Bytes initial = NoiseBytes(dstBytes, 7);

        Bytes refIn = in;
        // This step is a plain conversion without the profile; only the transform that follows may
        // apply it, or the colours would be changed twice.
        if (c.inStage.IsValid())
            refIn = Convert(c.src, in, c.inStage, Bytes(size_t(c.inStage.GetBytesPerPixel()) * n), n);
        Bytes expected = LcmsTransform(*c.profile, c.refIn, c.refOut, refIn, n);
        // The stage is converted onto the same starting bytes as the tested call, so unused bits
        // at the end of a Gray2 row have the same history on both sides.
        if (c.outStage.IsValid())
            expected = Convert(c.outStage, expected, c.dst, initial, n);
        // The transform leaves alpha at zero, so the value the converter should give is written
        // over it here, pixel by pixel.
        if (c.alpha >= 0)
        {
            const int bytes = c.dst.GetBitsPerSample() / 8;
            for (int i = 0; i < n; ++i)
            {
                uint16_t a = 0;
                // Left alone means the sample from before the call, so it is taken from the noise
                // the target started with.
                if (c.expectedAlpha == -2)
                    std::memcpy(&a, &initial[size_t(i) * db + c.alpha * bytes], bytes);
                else if (c.expectedAlpha == -1)
                {
                    // the source's alpha at its own index and depth (of the stage it converts into)
                    const PixelFormat& read = c.inStage.IsValid() ? c.inStage : c.src;
                    const int sIndex = read.GetAlphaSample(), sBytes = read.GetBitsPerSample() / 8;
                    std::memcpy(&a, &refIn[size_t(i) * read.GetBytesPerPixel() + sIndex * sBytes], sBytes);
                    if (sBytes != bytes)
                        a = bytes == 2 ? uint16_t(a * 257) : uint16_t(a >> 8);
                }
                else
                    a = static_cast<uint16_t>(c.expectedAlpha);
                // Only the sample's own one or two bytes are copied; on a little-endian machine an
                // 8-bit value lies in the first byte of a.
                std::memcpy(&expected[size_t(i) * db + c.alpha * bytes], &a, bytes);
            }
        }

        // Set only once the reference is finished and removed again after the comparison, so
        // neither the stage conversions nor the next row can meet this profile.
        SetSourceIccProfile(c.profile->data(), c.profile->size());
        EXPECT_EQ(Convert(c.src, in, c.dst, initial, n, false, true), expected) << c.what;
        SetSourceIccProfile(nullptr, 0);
    }
}

// The case that showed the fault: 8-bit grey with a grey profile gave the
// profiled level into 8-bit grey but the plain x 257 into 16-bit grey.
TEST_F(ConvertPixelRowTest, GreyProfileReachesSixteenBitGrey)
{
    const Bytes grey = GreyBlob(1.0);
    ASSERT_TRUE(SetSourceIccProfile(grey.data(), grey.size()));
    const Bytes level = {100};
    // Source and target have the same layout, so a converter that only copied would give 100 here;
    // the linear level of 100 comes out near 168.
    const Bytes eight = Convert(PF_Gray8, level, PF_Gray8, Bytes(1), 1, false, true);
    const Bytes sixteen = Convert(PF_Gray8, level, PF_Gray16, Bytes(2), 1, false, true);
    EXPECT_GT(eight[0], 150); // linear light lifted by the sRGB curve
    // Dividing by 257 brings the 16-bit level back to the 0 to 255 scale. A plain widening would
    // give exactly 100 there and miss the profiled 8-bit level by far more than 1.
    EXPECT_NEAR((sixteen[0] | sixteen[1] << 8) / 257.0, eight[0], 1.0);
}
