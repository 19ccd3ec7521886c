/*
 * Pins down how pixel formats are described and how single pixel values are converted between
 * them. A PixelFormat is either a small own number or an lcms2 type word, and the first tests
 * check that both kinds answer the same queries, compare equal where they mean the same layout,
 * and yield sensible working formats. The converter tests then pass such formats, often as bare
 * integers, to functions that go through 32-bit or 64-bit ARGB. Most cases sit in tables, so a new
 * format usually means a new row in several of them.
 */
#include "tessary/PixelFormat.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{

// One row of expected answers for an own format. An lcmsWord of 0 means that the format has no
// lcms2 counterpart, which is what IsPlain reports.
struct OwnRowCase
{
    int number, bpp, bps, spp, channels;
    bool alpha;
    int model;
    const char* longName;
    const char* shortName;
    uint32_t lcmsWord;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OwnRowCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const OwnRowCase& c, std::ostream* os)
{
    *os << "format " << c.number;
}

class OwnFormatTable : public ::testing::TestWithParam<OwnRowCase>
{
};

TEST_P(OwnFormatTable, QueriesAndNamesMatchTheTable)
{
    const OwnRowCase& c = GetParam();
    const PixelFormat f(c.number);
    EXPECT_TRUE(f.IsValid());
    EXPECT_EQ(f.GetBitsPerPixel(), c.bpp);
    EXPECT_EQ(f.GetBitsPerSample(), c.bps);
    // Rounds up to whole bytes, so the 1, 2 and 4 bit formats report 1.
    EXPECT_EQ(f.GetBytesPerPixel(), (c.bpp + 7) / 8);
    EXPECT_EQ(f.GetSamplesPerPixel(), c.spp);
    EXPECT_EQ(f.GetColorChannels(), c.channels);
    EXPECT_EQ(f.HasAlpha(), c.alpha);
    EXPECT_EQ(f.GetColorModel(true), c.model);
    // For own formats the flag makes no difference: format 22 reports its alpha model either way.
    // Formats built from an lcms2 word do drop the alpha here.
    EXPECT_EQ(f.GetColorModel(false), c.model);
    EXPECT_EQ(f.IsPaletted(), c.number >= 2 && c.number <= 5);
    EXPECT_EQ(f.GetName(true), c.longName);
    EXPECT_EQ(f.GetName(false), c.shortName);
    EXPECT_EQ(f.GetLcmsType(), c.lcmsWord);
    EXPECT_EQ(f.IsPlain(), c.lcmsWord == 0);
    EXPECT_EQ(f.GetCode(), c.number);
    EXPECT_FALSE(f.IsLcmsOnly());
}

// Covers 2 to 28 without 6, which is unassigned. Short names are not unique: 16 and 18 are both
// RGB/5, and 18 reports 5 bits per sample although its green field has 6.
INSTANTIATE_TEST_SUITE_P(
    AllOwnNumbers, OwnFormatTable,
    ::testing::Values(OwnRowCase{2, 1, 1, 1, 1, false, 1, "2 colors paletted", "2 colors", 0},
                      OwnRowCase{3, 2, 2, 1, 1, false, 1, "4 colors paletted", "4 colors", 0},
                      OwnRowCase{4, 4, 4, 1, 1, false, 1, "16 colors paletted", "16 colors", 0},
                      OwnRowCase{5, 8, 8, 1, 1, false, 1, "256 colors paletted", "256 colors", 0},
                      OwnRowCase{7, 1, 1, 1, 1, false, 2, "1 bit grayscale", "Gray/1", 0},
                      OwnRowCase{8, 2, 2, 1, 1, false, 2, "2 bit grayscale", "Gray/2", 0},
                      OwnRowCase{9, 4, 4, 1, 1, false, 2, "4 bit grayscale", "Gray/4", 0},
                      OwnRowCase{10, 8, 8, 1, 1, false, 2, "8 bit grayscale", "Gray/8", 0x30009},
                      OwnRowCase{11, 16, 16, 1, 1, false, 2, "16 bit grayscale", "Gray/16", 0},
                      OwnRowCase{12, 16, 8, 2, 1, true, 3, "8 bit alpha-grayscale", "GrayA/8", 0},
                      OwnRowCase{13, 32, 16, 2, 1, true, 3, "16 bit alpha-grayscale", "GrayA/16", 0},
                      OwnRowCase{14, 16, 4, 3, 3, false, 4, "12 bit RGB (444)", "RGB/4", 0},
                      OwnRowCase{15, 16, 4, 4, 3, true, 6, "16 bit ARGB (4444)", "16 bit ARGB (4444)", 0},
                      OwnRowCase{16, 16, 5, 3, 3, false, 4, "15 bit RGB (555)", "RGB/5", 0},
                      OwnRowCase{17, 16, 5, 4, 3, true, 6, "16 bit ARGB (1555)", "16 bit ARGB (1555)", 0},
                      OwnRowCase{18, 16, 5, 3, 3, false, 4, "16 bit RGB (565)", "RGB/5", 0},
                      OwnRowCase{19, 24, 8, 3, 3, false, 5, "24 bit BGR", "RGB/8", 0x40019},
                      OwnRowCase{20, 24, 8, 3, 3, false, 4, "24 bit RGB", "RGB/8", 0x40419},
                      OwnRowCase{21, 32, 8, 3, 3, false, 4, "32 bit RGB", "RGB/8", 0},
                      OwnRowCase{22, 32, 8, 4, 3, true, 6, "32 bit ARGB", "RGBA/8", 0x44499},
                      OwnRowCase{23, 32, 8, 4, 4, false, 7, "32 bit CMYK", "CMYK/8", 0},
                      OwnRowCase{24, 48, 16, 3, 3, false, 5, "48 bit BGR", "RGB/16", 0x4001A},
                      OwnRowCase{25, 48, 16, 3, 3, false, 4, "48 bit RGB", "RGB/16", 0x4041A},
                      OwnRowCase{26, 64, 16, 3, 3, false, 4, "64 bit RGB", "RGB/16", 0},
                      OwnRowCase{27, 64, 16, 4, 3, true, 6, "64 bit ARGB", "RGBA/16", 0},
                      OwnRowCase{28, 64, 16, 4, 4, false, 7, "64 bit CMYK", "CMYK/16", 0}));

// The default format is number 0. It is invalid, yet still counts as plain because it has no lcms2
// word.
TEST(PixelFormatTest, UnassignedNumbersAreInvalid)
{
    for (int n : {0, 1, 6, 29})
    {
        const PixelFormat f(n);
        EXPECT_FALSE(f.IsValid()) << n;
        EXPECT_EQ(f.GetBitsPerPixel(), 0) << n;
    }
    EXPECT_FALSE(PixelFormat::FromLcmsType(0x40018).IsValid()); // sample size 0
    EXPECT_TRUE(PixelFormat::FromLcmsType(lcmsword::RGB_8).IsValid());
    EXPECT_EQ(PixelFormat().GetCode(), 0);
    EXPECT_TRUE(PixelFormat().IsPlain());
}

// Two formats are equal if their lcms2 words agree, even when one was made from a number and the
// other from a word. GetCode still tells them apart, 22 against 0x44499, so equal formats can have
// different codes and a code is no substitute for the comparison.
TEST(PixelFormatTest, CodesAndEquality)
{
    const PixelFormat own22(22), word22 = PixelFormat::FromLcmsType(0x44499), own21(21);
    EXPECT_FALSE(own22.IsPlain());
    EXPECT_EQ(own22, word22);
    EXPECT_EQ(word22, own22);
    EXPECT_EQ(own22.GetCode(), 22);
    EXPECT_EQ(word22.GetCode(), 0x44499);
    // The integer constructor takes either kind: a value this large is read as an lcms2 word, not
    // as an own number.
    EXPECT_EQ(PixelFormat(0x44499), word22);
    EXPECT_EQ(PixelFormat(0x44499).GetFormatNumber(), PF_LcmsOnly);

    EXPECT_TRUE(own21.IsPlain());
    EXPECT_TRUE(own21 == 21);
    // 21 has no word to compare, so it matches by number only and differs from 22 despite the same
    // 32-bit size.
    EXPECT_FALSE(own21 == own22);
    EXPECT_FALSE(word22 == own21);
    EXPECT_TRUE(own22 == 22);
    EXPECT_FALSE(word22 == 22); // an lcms2-only descriptor never equals a number
    EXPECT_TRUE(word22 != 29);
    EXPECT_NE(PixelFormat(19), PixelFormat(20));
}

// No table row backs these formats, so the answers are worked out from the fields of the word.
// RGBA_16 has 3 colour channels plus 1 extra, making 4 samples of 16 bits, 64 bits or 8 bytes in
// all.
TEST(PixelFormatTest, LcmsOnlyQueriesComeFromTheWord)
{
    const PixelFormat rgba16 = PixelFormat::FromLcmsType(lcmsword::RGBA_16);
    EXPECT_EQ(rgba16.GetBitsPerPixel(), 64);
    EXPECT_EQ(rgba16.GetBitsPerSample(), 16);
    EXPECT_EQ(rgba16.GetBytesPerPixel(), 8);
    EXPECT_EQ(rgba16.GetSamplesPerPixel(), 4);
    EXPECT_EQ(rgba16.GetColorChannels(), 3);
    EXPECT_TRUE(rgba16.HasAlpha());
    EXPECT_EQ(rgba16.GetColorModel(true), CM_RGBAlpha);
    // Passing false asks for the model without alpha, so RGBA comes back as plain RGB.
    EXPECT_EQ(rgba16.GetColorModel(false), CM_RGB);

    const PixelFormat graya = PixelFormat::FromLcmsType(lcmsword::GRAYA_8);
    EXPECT_EQ(graya.GetColorModel(true), CM_GrayAlpha);
    EXPECT_EQ(graya.GetColorModel(false), CM_Gray);
    EXPECT_EQ(PixelFormat::FromLcmsType(lcmsword::CMYK_16).GetColorModel(), CM_CMYK);
    EXPECT_EQ(PixelFormat::FromLcmsType(0x50019).GetColorModel(), CM_CMYK); // CMY
    EXPECT_EQ(PixelFormat::FromLcmsType(lcmsword::Lab_8).GetColorModel(), CM_Lab);
    EXPECT_EQ(PixelFormat::FromLcmsType(0x90019).GetColorModel(), CM_Unknown); // XYZ
    EXPECT_TRUE(PixelFormat::FromLcmsType(lcmsword::RGBA_FLT).IsFloat());
    // A float sample takes 4 bytes, hence 32 bits.
    EXPECT_EQ(PixelFormat::FromLcmsType(lcmsword::RGBA_FLT).GetBitsPerSample(), 32);
}

// The short name gives only the model, alpha and depth; the long one also shows the sample order,
// the number of extra channels and a /SE suffix for swapped bytes.
struct NameCase
{
    uint32_t word;
    const char* shortName;
    const char* longName;
};

TEST(PixelFormatTest, LcmsNames)
{
    const NameCase cases[] = {
        {lcmsword::BGRA_8, "RGBA/8", "BGRA/8"},
        {lcmsword::BGRA_16, "RGBA/16", "BGRA/16"},
        {lcmsword::ARGB_8, "RGBA/8", "ARGB/8"},
        {0x40499, "RGBA/8", "ABGR/8"}, // do-swap only
        {lcmsword::BGR_8, "RGB/8", "BGR/8"},
        {lcmsword::RGB_16 | (1u << 11), "RGB/16", "RGB/16/SE"},
        {0x4011A, "RGBA/16", "RGB2/16"}, // two extra channels
        {lcmsword::CMYK_8, "CMYK/8", "CMYK/8"},
        {lcmsword::KYMC_8, "CMYK/8", "KYMC/8"},
        {0x50019, "CMY/8", "CMY/8"},
        {0x70019, "RGB/8", "RGB/8"},
        {0x80019, "YUV/8", "YUV/8"},
        {0x90019, "XYZ/8", "XYZ/8"},
        {lcmsword::Lab_16, "Lab/16", "Lab/16"},
        {lcmsword::GRAY_8, "Gray/8", "Gray/8"},
        {0xC0019, "Unknown/8", "Unknown/8"},
        {lcmsword::RGBA_FLT, "RGBA/32", "RGBA/32"},
    };
    for (const NameCase& c : cases)
    {
        const PixelFormat f = PixelFormat::FromLcmsType(c.word);
        // std::hex affects only the word printed on failure, which is easier to compare with the
        // table in that base.
        EXPECT_EQ(f.GetName(false), c.shortName) << std::hex << c.word;
        EXPECT_EQ(f.GetName(true), c.longName) << std::hex << c.word;
    }
}

// The pairs that match are own formats of one layout in which the alpha bits are merely unused: 21
// with 22, 26 with 27, 14 with 15, 16 with 17. Grey with alpha does not match plain grey, 20 and
// 21 differ in pixel size, and two lcms2 formats that differ by an extra channel do not match
// either.
TEST(PixelFormatTest, MatchesIgnoringAlpha)
{
    struct Case
    {
        PixelFormat a, b;
        bool match;
    };
    const Case cases[] = {
        {21, 22, true},
        {22, 21, true},
        {26, 27, true},
        {27, 26, true},
        {14, 15, true},
        {16, 17, true},
        {17, 16, true},
        {12, 11, false},
        {12, 12, true},
        {13, 11, false},
        {18, 16, false},
        {20, 21, false},
        {22, PixelFormat::FromLcmsType(0x44499), true},
        {PixelFormat::FromLcmsType(lcmsword::RGBA_8), PixelFormat::FromLcmsType(lcmsword::RGB_8), false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.a.MatchesIgnoringAlpha(c.b), c.match) << c.a.GetCode() << " vs " << c.b.GetCode();
        // The free function must give the same answer as the method.
        EXPECT_EQ(PixelFormatsMatchIgnoringAlpha(c.a, c.b), c.match);
    }
}

TEST(PixelFormatTest, FromBitsPerPixel)
{
    // Each row holds the depth, the number expected without alpha and the number expected with it.
    // Where a depth offers no alpha format, such as 24, both are the same, and an unsupported
    // depth such as 12 gives 0.
    const int expected[][3] = {{1, 7, 7},    {2, 8, 8},    {4, 9, 9},    {8, 10, 10},  {16, 16, 17},
                               {24, 20, 20}, {32, 21, 22}, {48, 25, 25}, {64, 26, 27}, {12, 0, 0}};
    for (const auto& e : expected)
    {
        EXPECT_EQ(PixelFormat::FromBitsPerPixel(e[0], false).GetCode(), e[1]) << e[0];
        EXPECT_EQ(PixelFormat::FromBitsPerPixel(e[0], true).GetCode(), e[2]) << e[0];
    }
}

// A working format keeps the model and alpha of its source but takes on the requested sample
// depth: 17, which has a 1-bit alpha, becomes 22 at 8 bits, while 14 has none and becomes 20.
// Paletted 5 has no working format and gives 0, and a depth of 32 returns the source as it was.
TEST(PixelFormatTest, WorkingFormat)
{
    struct Case
    {
        PixelFormat source;
        int bits;
        PixelFormat expected;
    };
    const Case cases[] = {
        {10, 16, PixelFormat::FromLcmsType(lcmsword::GRAY_16)},
        {10, 8, 10},
        {19, 16, 24}, // lcms2-only RGB_16 equals own 24
        {21, 16, 25},
        {21, 8, 20},
        {14, 8, 20},
        {12, 16, 13},
        {13, 8, 12},
        {27, 16, 27},
        {17, 8, 22},
        {7, 16, 11},
        {23, 16, 28},
        {5, 16, 0},
        {PixelFormat::FromLcmsType(lcmsword::CMYK_8), 16, PixelFormat::FromLcmsType(lcmsword::CMYK_16)},
        {22, 32, 22},
        // Float sources work as integer samples, never as half floats.
        {PixelFormat::FromLcmsType(lcmsword::RGBA_FLT), 16, PixelFormat::FromLcmsType(lcmsword::RGBA_16)},
        {PixelFormat::FromLcmsType(lcmsword::RGBA_FLT), 8, PixelFormat::FromLcmsType(lcmsword::RGBA_8)},
    };
    for (const Case& c : cases)
    {
        const PixelFormat w = c.source.GetWorkingFormat(c.bits);
        // This uses the format's own equality, so a result held as an lcms2 word passes against an
        // own number with the same word, as in the row for 19.
        EXPECT_EQ(w, c.expected) << c.source.GetCode() << " @" << c.bits << " gave " << std::hex
                                 << w.GetCode();
        EXPECT_FALSE(w.IsFloat());
    }
    // Format 10 has an lcms2 word, so its 16-bit version is the lcms2 GRAY_16. Own 11 has no word
    // and does not equal it, while 1-bit format 7, itself without a word, does lead to 11.
    EXPECT_TRUE(PixelFormat(10).GetWorkingFormat(16).IsLcmsOnly());
    EXPECT_FALSE(PixelFormat(10).GetWorkingFormat(16) == 11);
}

// Both scores run from 3 for an exact match down to 0 for no match, and both depend on direction.
// A format may offer more than is asked, so RGB can serve as grey with 1, but grey without alpha
// scores 0 for grey with alpha.
TEST(PixelFormatTest, ModelMatchAndMatchLevel)
{
    EXPECT_EQ(PixelFormat(20).ModelMatch(CM_RGB), 3);
    EXPECT_EQ(PixelFormat(20).ModelMatch(CM_RGBOrdered), 2);
    EXPECT_EQ(PixelFormat(20).ModelMatch(CM_Gray), 1);
    EXPECT_EQ(PixelFormat(20).ModelMatch(CM_Paletted), 1);
    EXPECT_EQ(PixelFormat(20).ModelMatch(CM_CMYK), 0);
    EXPECT_EQ(PixelFormat(22).ModelMatch(CM_RGBOrdered), 1);
    EXPECT_EQ(PixelFormat(22).ModelMatch(CM_CMYK), 0);
    EXPECT_EQ(PixelFormat(12).ModelMatch(CM_Gray), 1);
    EXPECT_EQ(PixelFormat(5).ModelMatch(CM_Gray), 1);
    EXPECT_EQ(PixelFormat(5).ModelMatch(CM_RGB), 0);
    EXPECT_EQ(PixelFormat(10).ModelMatch(CM_GrayAlpha), 0);

    EXPECT_EQ(PixelFormat(20).MatchLevel(20), 3);
    EXPECT_EQ(PixelFormat(20).MatchLevel(19), 2); // same depth, other order
    // Having more than requested still counts: 25 can stand in for 20 because it has 16 bits per
    // sample against 8. The reverse would lose precision and scores 0.
    EXPECT_EQ(PixelFormat(25).MatchLevel(20), 1); // deeper
    EXPECT_EQ(PixelFormat(20).MatchLevel(25), 0); // fewer bits per sample
    EXPECT_EQ(PixelFormat(20).MatchLevel(22), 0); // fewer samples
    EXPECT_EQ(PixelFormat(22).MatchLevel(20), 1);
    EXPECT_EQ(PixelFormat(22).MatchLevel(10), 1);
    EXPECT_EQ(PixelFormat(23).MatchLevel(20), 0);
    // The table gives 27 no lcms2 word, yet it reaches the top level against BGRA_16, which has
    // the same samples in the same order.
    EXPECT_EQ(PixelFormat(27).MatchLevel(PixelFormat::FromLcmsType(lcmsword::BGRA_16)), 3);
}

// --- single-pixel converters -------------------------------------------------

struct ToArgbCase
{
    PixelFormat format;
    uint32_t value, argb;
};

// Narrow samples are widened so that their maximum becomes 255: the 2-bit grey 2 turns into 0xAA
// and the 4-bit 8 into 0x88. Wider ones keep their high byte, 0xABCD giving 0xAB. Formats without
// alpha come out opaque, and the top byte of 21 is ignored.
TEST(PixelConvertTest, PixelToARGB32Table)
{
    // Multi-byte values are given with the first sample in the lowest byte. RGB_8 therefore holds
    // red 0x11, green 0x22, blue 0x33 as 0x332211, while BGR_8 holds the same colour as 0x112233.
    const ToArgbCase cases[] = {
        {7, 1, 0xFFFFFFFF},
        {7, 0, 0xFF000000},
        {2, 1, 0xFFFFFFFF},
        {8, 2, 0xFFAAAAAA},
        {3, 3, 0xFFFFFFFF},
        {9, 0xF, 0xFFFFFFFF},
        {4, 0x8, 0xFF888888},
        {10, 0x7F, 0xFF7F7F7F},
        {5, 0xFF, 0xFFFFFFFF},
        {11, 0xABCD, 0xFFABABAB},
        {12, 0x8040, 0x80404040},
        {13, 0x8899AABB, 0x88AAAAAA},
        {14, 0xF80, 0xFFFF8800},
        {15, 0x7F80, 0x77FF8800},
        {16, 0x7C00, 0xFFFF0000},
        {16, 0x03E0, 0xFF00FF00},
        {17, 0x801F, 0xFF0000FF},
        {17, 0x001F, 0x000000FF},
        {18, 0x07E0, 0xFF00FF00},
        {18, 0xF800, 0xFFFF0000},
        {19, 0x332211, 0xFF112233},
        {20, 0x112233, 0xFF112233},
        {21, 0x55112233, 0xFF112233},
        {22, 0x55112233, 0x55112233},
        {PixelFormat::FromLcmsType(lcmsword::BGRA_8), 0x55112233, 0x55112233},
        {PixelFormat::FromLcmsType(lcmsword::RGB_8), 0x332211, 0xFF112233},
        {PixelFormat::FromLcmsType(lcmsword::BGR_8), 0x112233, 0xFF112233},
        {PixelFormat::FromLcmsType(lcmsword::RGBA_8), 0x55332211, 0x55112233},
        {PixelFormat::FromLcmsType(lcmsword::ARGB_8), 0x33221155, 0x55112233},
        {PixelFormat::FromLcmsType(lcmsword::GRAY_8), 0x40, 0xFF404040},
        {23, 0xFF000000, 0xFF000000}, // K = 255
        {23, 0x00000000, 0xFFFFFFFF},
        {23, 0x000000FF, 0xFF00FFFF}, // full cyan
        {PixelFormat::FromLcmsType(lcmsword::CMYK_8), 0x00FF0000, 0xFFFFFF00},
        {PixelFormat::FromLcmsType(lcmsword::KYMC_8), 0xFF000000, 0xFF00FFFF}, // C is the last byte
        {24, 0x1234, 0}, // deeper than 32 bits: no rule here
        {28, 0x1234, 0},
    };
    for (const ToArgbCase& c : cases)
        EXPECT_EQ(PixelToARGB32(c.value, c.format), c.argb)
            << c.format.GetCode() << " value " << std::hex << c.value;
}

// Targets without an alpha field drop it, but 21 still carries the source's 0x55 in its spare
// byte. Grey with 16-bit samples repeats each byte, so alpha 0x40 becomes 0x4040. A target deeper
// than 32 bits, such as 27, gives 0.
TEST(PixelConvertTest, ARGB32ToPixelTable)
{
    const ToArgbCase cases[] = {
        {7, 1, 0xFFFFFFFF},
        {7, 0, 0xFF7F7F7F},
        {8, 3, 0xFFFFFFFF},
        {9, 15, 0xFFFFFFFF},
        {10, 255, 0xFFFFFFFF},
        {10, 0x80, 0xFF808080},
        {5, 255, 0xFFFFFFFF},
        {11, 65535, 0xFFFFFFFF},
        {11, 0, 0xFF000000},
        {12, 0x40FF, 0x40FFFFFF},
        {13, 0x4040FFFF, 0x40FFFFFF},
        {14, 0xF80, 0xFFFF8800},
        {15, 0x7F80, 0x77FF8800},
        {16, 0x7C00, 0xFFFF0000},
        {17, 0x801F, 0xFF0000FF},
        {18, 0x07E0, 0xFF00FF00},
        {19, 0x332211, 0xFF112233},
        {20, 0x112233, 0xFF112233},
        {21, 0x55112233, 0x55112233},
        {22, 0x55112233, 0x55112233},
        {23, 0xFF000000, 0xFF000000},
        {23, 0x00FFFF00, 0xFFFF0000}, // red: M = Y = 255
        {PixelFormat::FromLcmsType(lcmsword::RGBA_8), 0x55332211, 0x55112233},
        {27, 0, 0x12345678},
    };
    for (const ToArgbCase& c : cases)
        EXPECT_EQ(ARGB32ToPixel(c.argb, c.format), c.value)
            << c.format.GetCode() << " argb " << std::hex << c.argb;
}

// The colours tried are all opaque because 19 and 20 store no alpha and read back as 0xFF; a lower
// alpha could not survive the trip.
TEST(PixelConvertTest, ArgbRoundTripsAreExactForEightBitLayouts)
{
    const PixelFormat exact[] = {20,
                                 22,
                                 19,
                                 PixelFormat::FromLcmsType(lcmsword::RGBA_8),
                                 PixelFormat::FromLcmsType(lcmsword::ARGB_8),
                                 PixelFormat::FromLcmsType(lcmsword::BGRA_8)};
    for (const PixelFormat& f : exact)
        for (uint32_t argb : {0xFF000000u, 0xFFFFFFFFu, 0xFF123456u, 0xFFFEDCBAu, 0xFF01FF7Fu})
        {
            const uint32_t back = PixelToARGB32(ARGB32ToPixel(argb, f), f);
            EXPECT_EQ(back, argb) << f.GetCode() << " " << std::hex << argb;
        }
    // Packed layouts keep their high bits.
    for (uint32_t raw = 0; raw < 0x10000; raw += 7)
    {
        // Bit 15 of format 16 is unused and comes back as 0, hence the mask. Format 17 uses that
        // bit for alpha and must return it.
        EXPECT_EQ(ARGB32ToPixel(PixelToARGB32(raw, 16), 16), raw & 0x7FFF);
        EXPECT_EQ(ARGB32ToPixel(PixelToARGB32(raw, 17), 17), raw);
        EXPECT_EQ(ARGB32ToPixel(PixelToARGB32(raw, 18), 18), raw);
        EXPECT_EQ(ARGB32ToPixel(PixelToARGB32(raw, 15), 15), raw);
    }
    // Equal red, green and blue must give back exactly that grey, so the weights used to form grey
    // may not round any of the 256 levels up or down.
    for (uint32_t level = 0; level < 256; ++level)
        EXPECT_EQ(ARGB32ToPixel(PixelToARGB32(level, 10), 10), level);
}

// K is 255 minus the largest channel, and the inks are plain differences from that channel, not
// scaled by it. For 0xFF804020 that gives K 255 - 128 = 0x7F and M 0x80 - 0x40 = 0x40. K lands in
// the top byte and C in the lowest; alpha is dropped.
TEST(PixelConvertTest, CmykFromArgb)
{
    EXPECT_EQ(ARGB32ToCMYK32(0xFF000000), 0xFF000000u);
    EXPECT_EQ(ARGB32ToCMYK32(0xFFFFFFFF), 0x00000000u);
    EXPECT_EQ(ARGB32ToCMYK32(0xFF804020), 0x7F604000u); // m = 0x80: C 0, M 0x40, Y 0x60, K 0x7F
}

// Values are 64 bits wide whatever the format; smaller pixels sit in the low bits.
struct Convert64Case
{
    uint64_t value;
    PixelFormat from, to;
    uint64_t expected;
};

// Format 27, 64-bit ARGB, is the hub, so the rows test one way out of it and one way in. Narrowing
// keeps the high byte, 0x1111 to 0x11, and widening repeats it, 0x11 to 0x1111. An invalid target
// gives 0, while a source without a rule gives opaque black.
TEST(PixelConvertTest, ConvertPixel64Table)
{
    const uint64_t white64 = 0xFFFFFFFFFFFFFFFFull;
    // For 16-bit CMYK the inks are inverted around 65535: C = 0x1000 with no K gives red 0xFFFF -
    // 0x1000 = 0xEFFF. Formats 21 and 26 have unused top bits, which are ignored when read, and 26
    // gets zeros there when written.
    const Convert64Case cases[] = {
        // targets, from white ARGB64
        {white64, 27, 7, 1},
        {white64, 27, 8, 3},
        {white64, 27, 9, 15}, // a 4-bit grey of white is 15, not 7
        {white64, 27, 4, 15},
        {white64, 27, 10, 255},
        {white64, 27, 11, 65535},
        {white64, 27, 12, 0xFFFF},
        {white64, 27, 13, 0xFFFFFFFF},
        {white64, 27, 14, 0xFFF},
        {white64, 27, 15, 0xFFFF},
        {white64, 27, 16, 0x7FFF},
        {white64, 27, 17, 0xFFFF},
        {white64, 27, 18, 0xFFFF},
        {0x1111222233334444ull, 27, 19, 0x443322},
        {0x1111222233334444ull, 27, 20, 0x223344},
        {0x1111222233334444ull, 27, 22, 0x11223344},
        {0x1111222233334444ull, 27, 24, 0x444433332222ull},
        {0x1111222233334444ull, 27, 25, 0x222233334444ull},
        {0x1111222233334444ull, 27, 26, 0x222233334444ull},
        {0xFFFF000000000000ull, 27, 28, 0xFFFF000000000000ull},
        {0xFFFFFFFF00000000ull, 27, 28, 0x0000FFFFFFFF0000ull}, // red
        {0x1111222233334444ull, 27, PixelFormat::FromLcmsType(lcmsword::BGRA_16), 0x1111222233334444ull},
        {0x1111222233334444ull, 27, PixelFormat::FromLcmsType(lcmsword::RGBA_16), 0x1111444433332222ull},
        {0x1234, 27, 6, 0},
        // sources, into 27
        {1, 7, 27, white64},
        {2, 8, 27, 0xFFFFAAAAAAAAAAAAull},
        {8, 9, 27, 0xFFFF888888888888ull},
        {0x80, 10, 27, 0xFFFF808080808080ull},
        {0x1234, 11, 27, 0xFFFF123412341234ull},
        {0x8040, 12, 27, 0x8080404040404040ull},
        {0x11112222, 13, 27, 0x1111222222222222ull},
        {0xF00, 14, 27, 0xFFFFFFFF00000000ull},
        {0x7C00, 16, 27, 0xFFFFFFFF00000000ull},
        {0x8000, 17, 27, 0xFFFF000000000000ull},
        {0x07E0, 18, 27, 0xFFFF0000FFFF0000ull}, // 6-bit green fills 16 bits and stays in its field
        {0xF800, 18, 27, 0xFFFFFFFF00000000ull},
        {0x332211, 19, 27, 0xFFFF111122223333ull},
        {0x112233, 20, 27, 0xFFFF111122223333ull},
        {0x55112233, 21, 27, 0xFFFF111122223333ull},
        {0x55112233, 22, 27, 0x5555111122223333ull},
        {0xFF000000, 23, 27, 0xFFFF000000000000ull},
        {0x333322221111ull, 24, 27, 0xFFFF111122223333ull},
        {0x111122223333ull, 25, 27, 0xFFFF111122223333ull},
        {0x9999111122223333ull, 26, 27, 0xFFFF111122223333ull},
        {0xFFFF000000000000ull, 28, 27, 0xFFFF000000000000ull},
        {0x0000000000000000ull, 28, 27, white64},
        {0x0000000000001000ull, 28, 27, 0xFFFFEFFFFFFFFFFFull},
        // KYMC: the C sample is the last word, not a byte-swapped word
        {0x1000000000000000ull, PixelFormat::FromLcmsType(lcmsword::KYMC_16), 27, 0xFFFFEFFFFFFFFFFFull},
        {0x1234, PixelFormat::FromLcmsType(0x90019), 27, 0xFFFF000000000000ull}, // no rule: opaque black
        // 1-bit to 1-bit of another kind goes through the hub
        {1, 2, 7, 1},
    };
    for (const Convert64Case& c : cases)
        EXPECT_EQ(ConvertPixel64(c.value, c.from, c.to), c.expected)
            << c.from.GetCode() << "->" << c.to.GetCode() << " value " << std::hex << c.value;
}

// Equal formats return the value untouched, including bits above the pixel: even 1-bit format 7
// gives back all 64. Going through the hub would clear them.
TEST(PixelConvertTest, ConvertPixel64EqualFormatsKeepEveryBit)
{
    for (int n : {7, 10, 19, 21, 24, 26, 28})
        EXPECT_EQ(ConvertPixel64(0xDEADBEEFCAFEF00Dull, n, n), 0xDEADBEEFCAFEF00Dull) << n;
    // Equality by lcms2 word is enough for this shortcut, so 22 and 0x44499 need no conversion.
    EXPECT_EQ(ConvertPixel64(0xDEADBEEFull, 22, PixelFormat::FromLcmsType(0x44499)), 0xDEADBEEFull);
}

TEST(PixelConvertTest, SixteenBitRoundTripsAreExact)
{
    // Each value has alpha 0xFFFF, since 24, 25 and 26 store none and read back as opaque. The low
    // bits vary, so a path that passed through 8 bits would show up.
    const uint64_t values[] = {0xFFFF000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0xFFFF123456789ABCull,
                               0xFFFF0001FFFE8000ull};
    for (int n : {24, 25, 26, 27})
        for (uint64_t v : values)
            EXPECT_EQ(ConvertPixel64(ConvertPixel64(v, 27, n), n, 27), v) << n << " " << std::hex << v;
    // The odd step varies the low bits of the grey levels; a multiple of 256 would miss a lost low
    // byte.
    for (uint64_t g = 0; g < 65536; g += 251)
        EXPECT_EQ(ConvertPixel64(ConvertPixel64(g, 11, 27), 27, 11), g);
    for (uint64_t v = 0; v < 0x10000; v += 13)
        EXPECT_EQ(ConvertPixel64(ConvertPixel64(v, 18, 27), 27, 18), v);
}

// The result packs alpha, hue, saturation and value from the top word down. Hue spans the circle
// in 16 bits, so green, a third of the way round, is 65535 / 3 = 21845 and blue is twice that,
// 43690.
TEST(PixelConvertTest, HsvPrimariesAndGrey)
{
    EXPECT_EQ(RGB64ToHSV64(0xFFFFFFFF00000000ull), 0xFFFF0000FFFFFFFFull); // red: hue 0, alpha kept
    // The expected value is 0xFFFFFFFF: alpha and hue 0, saturation and value full. Alpha 0 does
    // not blank the colour.
    EXPECT_EQ(RGB64ToHSV64(0x0000FFFF00000000ull), 0x000000000000FFFFull | 0xFFFFull << 16);
    EXPECT_EQ((RGB64ToHSV64(0xFFFF0000FFFF0000ull) >> 32) & 0xFFFF, 21845u); // green
    EXPECT_EQ((RGB64ToHSV64(0xFFFF00000000FFFFull) >> 32) & 0xFFFF, 43690u); // blue
    EXPECT_EQ(RGB64ToHSV64(0xFFFF800080008000ull), 0xFFFF000000008000ull);   // grey: S = 0
    EXPECT_EQ(HSV64ToRGB64(0xFFFF00000000FFFFull) & 0xFFFFFFFFFFFFull,
              0x0000FFFFFFFFFFFFull | 0); // S 0: white
    // With saturation 0 each colour channel takes the value, 0x8000, and alpha passes through.
    EXPECT_EQ(HSV64ToRGB64(0x1234000000008000ull), 0x1234800080008000ull);
}

TEST(PixelConvertTest, HsvRoundTripStaysClose)
{
    // 4369 is 65535 / 15, so each channel takes 16 evenly spaced levels including both ends, 4096
    // colours in all.
    for (uint64_t r = 0; r <= 65535; r += 4369)
        for (uint64_t g = 0; g <= 65535; g += 4369)
            for (uint64_t b = 0; b <= 65535; b += 4369)
            {
                const uint64_t rgb = 0xABCD000000000000ull | (r << 32) | (g << 16) | b;
                const uint64_t hsv = RGB64ToHSV64(rgb);
                ASSERT_EQ(hsv >> 48, 0xABCDu);
                const uint64_t back = HSV64ToRGB64(hsv);
                ASSERT_EQ(back >> 48, 0xABCDu);
                // A sixth of the hue circle has about 65536 / 6 = 10923 steps for a channel to
                // cross its full range, roughly 6 units per step, which is why up to 8 is allowed.
                for (int ch = 0; ch < 3; ++ch)
                {
                    // Signed types are needed here, since the unsigned difference would wrap when
                    // the returned sample is larger.
                    const int64_t a = (rgb >> (16 * ch)) & 0xFFFF, z = (back >> (16 * ch)) & 0xFFFF;
                    // the hue keeps 16 bits; six sectors cost about three of them
                    ASSERT_LE(std::abs(a - z), 8) << std::hex << rgb << " -> " << hsv << " -> " << back;
                }
            }
}

// The weight runs to 256 for 32-bit pixels and 65536 for 64-bit ones, one more than the largest
// sample, so both ends return an input exactly. Alpha is blended like the colours. At half weight,
// 0xFE over 0 gives 0x7F.
TEST(PixelConvertTest, Blending)
{
    EXPECT_EQ(BlendARGB32(0x11223344, 0xFFEEDDCC, 0), 0x11223344u);
    EXPECT_EQ(BlendARGB32(0x11223344, 0xFFEEDDCC, 256), 0xFFEEDDCCu);
    EXPECT_EQ(BlendARGB32(0x00000000, 0xFEFEFEFE, 128), 0x7F7F7F7Fu);
    EXPECT_EQ(BlendARGB64(0x1111222233334444ull, 0xFFFFEEEEDDDDCCCCull, 0), 0x1111222233334444ull);
    EXPECT_EQ(BlendARGB64(0x1111222233334444ull, 0xFFFFEEEEDDDDCCCCull, 65536), 0xFFFFEEEEDDDDCCCCull);
    EXPECT_EQ(BlendARGB64(0, 0xFFFEFFFEFFFEFFFEull, 32768), 0x7FFF7FFF7FFF7FFFull);
}

} // namespace

// Where a layout keeps its alpha: the resamplers weight colour by it.
TEST(PixelFormatTest, AlphaSampleIndex)
{
    constexpr uint32_t kAbgr8 = 0x40499; // TYPE_ABGR_8: swap without swap-first puts the extra sample first
    const struct
    {
        PixelFormat format;
        int index;
    } cases[] = {
        {PixelFormat(PF_GrayA8), 1},
        {PixelFormat(PF_GrayA16), 1},
        {PixelFormat(PF_ARGB32), 3},
        {PixelFormat(PF_ARGB64), 3},
        {PixelFormat(PF_ARGB4444), -1},
        {PixelFormat(PF_ARGB1555), -1},
        {PixelFormat(PF_RGB24), -1},
        {PixelFormat(PF_RGB64), -1},
        {PixelFormat::FromLcmsType(lcmsword::RGBA_16), 3},
        {PixelFormat::FromLcmsType(lcmsword::ARGB_8), 0},
        {PixelFormat::FromLcmsType(lcmsword::BGRA_16), 3},
        {PixelFormat::FromLcmsType(lcmsword::GRAYA_16), 1},
        {PixelFormat::FromLcmsType(kAbgr8), 0},
        {PixelFormat::FromLcmsType(lcmsword::CMYK_8), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.format.GetAlphaSample(), c.index) << c.format.GetName(true);
}
