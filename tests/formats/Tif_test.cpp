// The TIFF decoder: probe, the decoding table against the bytes the file was
// made of, the RGBA raster, resolution (tags, zero denominators, Photoshop
// resources), ICC profile and damaged files.
#include "formats/TifCodec.h"

#include "CodecProfiles.h"
#include "CodecTestUtil.h"
#include "MessageRecorder.h"
#include "TiffFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using fmttest::Be16;
using fmttest::Be32;
using fmttest::MessageRecorder;
using fmttest::PhotoshopResource;
using fmttest::StoredRows;
using fmttest::TiffOptions;

// Each call builds a fresh TifDecoder, so no decoder object is shared between two files. Tests
// that read line by line or in another pixel format build the decoder themselves instead.
fmttest::DecodeResult Decode(const std::string& bytes)
{
    return fmttest::DecodeBytes(new TifDecoder(), bytes);
}

TEST(TifCodec, NamesAndEncoderFormats)
{
    std::unique_ptr<FormatCodec> codec(TifCodec::New());
    EXPECT_STREQ(codec->GetDescription().c_str(), "TIFF - Tagged Image File Format");
    EXPECT_STREQ(codec->GetExtensions().c_str(), "tif;tiff");
    std::unique_ptr<FormatEncoder> encoder(codec->NewEncoder());
    // The encoder's list is compared by index, so the order of these codes counts as well as their
    // presence. Many of them return as decoded formats in the layout table below, such as 10 for
    // 8-bit grey and 19 for 8-bit RGB.
    const uint32_t expected[] = {10, 19,      22,      0x60021, 0x600A1, 23,      11,      24,
                                 27, 0x60022, 0x600A2, 28,      0xA0019, 0xA001A, 0xA0099, 0xA009A};
    // Fatal on a mismatch, because the loop below indexes sixteen entries.
    ASSERT_EQ(encoder->GetPixelFormatCount(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(uint32_t(encoder->GetPixelFormats()[i].GetCode()), expected[i]) << i;
    EXPECT_TRUE(encoder->SupportsLargeImages());
    // 19 is what 8-bit RGB decodes to and 22 what 8-bit RGBA decodes to, so JPEG compression is
    // accepted for the first and refused for the layout with a fourth channel.
    EXPECT_TRUE(TifEncoder::SupportsJpegCompression(19));
    EXPECT_FALSE(TifEncoder::SupportsJpegCompression(22));
}

TEST(TifDecoder, ProbeAcceptsClassicTiffOnly)
{
    MessageRecorder messages;
    // The explicit length 4 matters: built from the literal alone, the string would end at the
    // zero byte. "II" files store the number 42 as 2A 00, "MM" files as 00 2A.
    EXPECT_TRUE(fmttest::Probes(new TifDecoder(), std::string("II\x2A\0", 4)));
    EXPECT_TRUE(fmttest::Probes(new TifDecoder(), std::string("MM\0\x2A", 4)));
    // 0x2B is 43, the version number of BigTIFF, which the probe must turn down.
    EXPECT_FALSE(fmttest::Probes(new TifDecoder(), std::string("II\x2B\0", 4)));
    // Read as big-endian, 2A 00 is 0x2A00 and not 42, so the byte order mark and the version have
    // to agree.
    EXPECT_FALSE(fmttest::Probes(new TifDecoder(), std::string("MM\x2A\0", 4)));
    // A probe that says no must stay silent. This has to be checked before the ReadHeaderOf calls
    // below, which do report errors into the same recorder.
    EXPECT_TRUE(messages.errors.empty());
    hv::ImageInfo info;
    EXPECT_FALSE(fmttest::ReadHeaderOf(new TifDecoder(), std::string("II\x2B\0", 4),
                                       FormatDecoder::kCheckSignature, info));
    EXPECT_FALSE(fmttest::ReadHeaderOf(new TifDecoder(), "II", FormatDecoder::kCheckSignature, info));
    // One message for each failed header read, in call order: four bytes with a wrong version,
    // then a file that ends after two bytes.
    ASSERT_EQ(messages.errors.size(), 2u);
    EXPECT_EQ(messages.errors[0], "Unknown header");
    EXPECT_EQ(messages.errors[1], "File truncated");
}

// What a stored row decodes to.
using RowRule = std::vector<uint8_t> (*)(const std::vector<uint8_t>& stored, uint32_t width);

// For layouts whose stored bytes are already the decoded bytes. The width is ignored, but the
// signature has to match RowRule.
std::vector<uint8_t> Same(const std::vector<uint8_t>& s, uint32_t)
{
    return s;
}

// Packed pixels: the order inside each byte reversed, complemented for min-is-white.
template <int Bits, bool Invert> std::vector<uint8_t> Reversed(const std::vector<uint8_t>& s, uint32_t)
{
    std::vector<uint8_t> out(s.size());
    for (size_t i = 0; i < s.size(); ++i)
    {
        // Takes pixels from the high end of the stored byte and puts them in from the low end.
        // With Bits = 4, 0x12 gives 1 for p = 0 and 2 for p = 1, so the result is 0x21; with Bits
        // = 1, 0x80 becomes 0x01.
        for (int p = 0; p < 8 / Bits; ++p)
        {
            const int value = (s[i] >> (8 - Bits * (p + 1))) & ((1 << Bits) - 1);
            out[i] = uint8_t(out[i] | (value << (Bits * p)));
        }
        // Complementing the whole byte also flips the padding after the last pixel, which does no
        // harm because the test masks those bits before comparing.
        if (Invert)
            out[i] = uint8_t(~out[i]);
    }
    return out;
}

// Keeps the first Keep of every Stride samples (of SampleBytes each); swaps
// red and blue when Swap; inverts the first sample when Invert.
template <int Stride, int Keep, int SampleBytes, bool Swap, bool Invert>
std::vector<uint8_t> Samples(const std::vector<uint8_t>& s, uint32_t width)
{
    std::vector<uint8_t> out;
    for (uint32_t x = 0; x < width; ++x)
    {
        // Copies the kept samples of pixel x and leaves the rest of its stride behind. With Stride
        // 5, Keep 3 and one byte per sample, pixel 2 is bytes 10 to 12, and the extra samples in
        // bytes 13 and 14 are dropped.
        std::vector<uint8_t> pixel(s.begin() + x * Stride * SampleBytes,
                                   s.begin() + (x * Stride + Keep) * SampleBytes);
        // Exchanges the first and third samples byte by byte, so Keep must be at least 3. With
        // two-byte samples, bytes 0 and 1 trade places with bytes 4 and 5, and the order inside a
        // sample stays as it was.
        if (Swap)
            for (int b = 0; b < SampleBytes; ++b)
                std::swap(pixel[b], pixel[2 * SampleBytes + b]);
        // Just the first sample is complemented, so alpha survives: a min-is-white grey and alpha
        // pair {10, 200} becomes {245, 200}. Complementing a 16-bit sample bytewise equals
        // complementing its value, in either byte order.
        if (Invert)
            for (int b = 0; b < SampleBytes; ++b)
                pixel[b] = uint8_t(~pixel[b]);
        out.insert(out.end(), pixel.begin(), pixel.end());
    }
    return out;
}

// Lab: a and b (the high byte of each) have their sign bit flipped.
template <int Samples_, int SampleBytes>
std::vector<uint8_t> Lab(const std::vector<uint8_t>& s, uint32_t width)
{
    std::vector<uint8_t> out = s;
    // The stored a and b are signed, and flipping the top bit adds 128: 0 becomes 0x80 and -1
    // (0xFF) becomes 0x7F. The high byte is taken as the last byte of the sample, which is right
    // for a little-endian host. For 16-bit Lab, a of pixel 1 has its high byte at (3 + 1) * 2 + 1
    // = 9.
    for (uint32_t x = 0; x < width; ++x)
        for (int c = 1; c <= 2; ++c)
            out[(x * Samples_ + c) * SampleBytes + SampleBytes - 1] ^= 0x80;
    return out;
}

// Integers wider than 16 bits (host byte order): the high 16 bits of each of
// the Samples_ samples, inverted when Invert.
template <int Samples_, int SampleBytes, bool Invert>
std::vector<uint8_t> HighHalves(const std::vector<uint8_t>& s, uint32_t width)
{
    std::vector<uint8_t> out;
    // On a little-endian host the last two bytes of a sample are its high half: bytes 1 and 2 of a
    // 24-bit sample, 2 and 3 of a 32-bit one. 0x1234ABCD is stored as CD AB 34 12 and yields 34
    // 12, that is 0x1234. The low part is cut off, not rounded.
    for (uint32_t i = 0; i < width * Samples_; ++i)
        for (int b = SampleBytes - 2; b < SampleBytes; ++b)
            out.push_back(uint8_t(Invert ? ~s[i * SampleBytes + b] : s[i * SampleBytes + b]));
    return out;
}

// One row of the decoding table: how the file is stored, and which format, bytes and alpha kind
// must come out. The table fills it by position, so the order of the fields must not change.
struct LayoutCase
{
    // Serves as the gtest parameter name too, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    uint16_t photometric, samplesPerPixel, bits;
    // The ExtraSamples values given to the file writer. Empty declares none, even where
    // samplesPerPixel exceeds the colour channels, as in RgbaUndeclared8.
    std::vector<uint16_t> extra;
    uint32_t format;
    // Computes the expected row from the stored one, independently of the decoder.
    RowRule rule;
    // 255 is expected where the layout has no extra sample. Otherwise the table expects 0 for
    // unspecified, 1 for associated and 2 for unassociated alpha, the same numbers as libtiff's
    // EXTRASAMPLE constants.
    int alphaKind = 255;
};

class TifLayouts : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(TifLayouts, DecodeToTheTablesFormat)
{
    const LayoutCase& c = GetParam();
    // An odd width makes the packed rows end inside a byte: 11 pixels take 11 bits at depth 1 and
    // 44 bits at depth 4.
    const uint32_t width = 11, height = 6;
    TiffOptions o;
    o.photometric = c.photometric;
    o.samplesPerPixel = c.samplesPerPixel;
    o.bitsPerSample = c.bits;
    o.extraSamples = c.extra;
    // Rows are padded to whole bytes, so the bit count is rounded up: 11 one-bit pixels need (11 +
    // 7) / 8 = 2 bytes.
    const size_t rowBytes = (size_t(width) * c.samplesPerPixel * c.bits + 7) / 8;
    const auto stored = StoredRows(height, rowBytes, c.photometric * 31u + c.bits);
    // The same stored rows go into a little-endian and a big-endian file, and one expected result
    // serves both, so the file's byte order must not show in the decoded pixels.
    for (bool big : {false, true})
    {
        o.bigEndian = big;
        const fmttest::DecodeResult r = Decode(fmttest::MakeTiffFile(width, height, stored, o));
        // Fatal, because the checks below read the decoded image row by row.
        ASSERT_TRUE(r.opened && r.allRows) << c.name;
        EXPECT_EQ(uint32_t(r.info.GetPixelFormat().GetCode()), c.format) << c.name;
        EXPECT_EQ(r.info.GetAlphaKind(), c.alphaKind) << c.name;
        for (uint32_t y = 0; y < height; ++y)
        {
            std::vector<uint8_t> expected = c.rule(stored[y], width);
            std::vector<uint8_t> got = fmttest::RowOf(r.image, y);
            // Samples per pixel are left out of this sum, which holds because the table's layouts
            // below 8 bits have one sample per pixel.
            if ((width * c.bits) % 8 && c.bits < 8)
            {
                const int used = (width * c.bits) % 8; // the bits after the last pixel are no pixels
                // Reversed puts the first pixel in the low bits, so the valid bits of the last
                // byte are the low ones. At depth 1, 11 % 8 leaves 3 bits and the mask 0x07; at
                // depth 4, 44 % 8 leaves 4 and the mask 0x0F.
                expected.back() &= uint8_t((1 << used) - 1);
                got.back() &= uint8_t((1 << used) - 1);
            }
            EXPECT_EQ(got, expected) << c.name << " row " << y << (big ? " big-endian" : "");
        }
    }
}

// Min-is-white is resolved in two ways. Grey8MinIsWhite keeps its bytes and gets a format code of
// its own, while the 1, 16 and 32-bit greys and grey with alpha share the code of their
// min-is-black twins and are complemented. RGBA comes out with red and blue exchanged, plain RGB
// in file order. Samples of 24 and 32 bits end in the 16-bit formats, and surplus samples of grey
// and RGB are dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, TifLayouts,
    ::testing::Values(
        LayoutCase{"Grey1", PHOTOMETRIC_MINISBLACK, 1, 1, {}, 7, Reversed<1, false>},
        LayoutCase{"Grey1MinIsWhite", PHOTOMETRIC_MINISWHITE, 1, 1, {}, 7, Reversed<1, true>},
        LayoutCase{"Grey4", PHOTOMETRIC_MINISBLACK, 1, 4, {}, 9, Reversed<4, false>},
        LayoutCase{"Grey8", PHOTOMETRIC_MINISBLACK, 1, 8, {}, 10, Same},
        LayoutCase{"Grey8MinIsWhite", PHOTOMETRIC_MINISWHITE, 1, 8, {}, 0x32009, Same},
        LayoutCase{"GreyAlpha8", PHOTOMETRIC_MINISBLACK, 2, 8, {EXTRASAMPLE_ASSOCALPHA}, 12, Same, 1},
        LayoutCase{"GreyAlpha8MinIsWhite",
                   PHOTOMETRIC_MINISWHITE,
                   2,
                   8,
                   {EXTRASAMPLE_UNASSALPHA},
                   12,
                   Samples<2, 2, 1, false, true>,
                   2},
        LayoutCase{
            "GreyTwoExtra8", PHOTOMETRIC_MINISBLACK, 3, 8, {0, 0}, 10, Samples<3, 1, 1, false, false>, 0},
        LayoutCase{"Grey16", PHOTOMETRIC_MINISBLACK, 1, 16, {}, 11, Same},
        LayoutCase{"Grey16MinIsWhite", PHOTOMETRIC_MINISWHITE, 1, 16, {}, 11, Samples<1, 1, 2, false, true>},
        LayoutCase{"GreyAlpha16", PHOTOMETRIC_MINISBLACK, 2, 16, {EXTRASAMPLE_UNASSALPHA}, 13, Same, 2},
        LayoutCase{"Grey32", PHOTOMETRIC_MINISBLACK, 1, 32, {}, 11, HighHalves<1, 4, false>},
        LayoutCase{"Grey32MinIsWhite", PHOTOMETRIC_MINISWHITE, 1, 32, {}, 11, HighHalves<1, 4, true>},
        LayoutCase{"Rgb8", PHOTOMETRIC_RGB, 3, 8, {}, 19, Same},
        LayoutCase{
            "Rgba8", PHOTOMETRIC_RGB, 4, 8, {EXTRASAMPLE_UNASSALPHA}, 22, Samples<4, 4, 1, true, false>, 2},
        // libtiff declares the undeclared fourth sample an unspecified extra one.
        LayoutCase{"RgbaUndeclared8", PHOTOMETRIC_RGB, 4, 8, {}, 22, Samples<4, 4, 1, true, false>, 0},
        LayoutCase{"RgbTwoExtra8", PHOTOMETRIC_RGB, 5, 8, {0, 0}, 19, Samples<5, 3, 1, false, false>, 0},
        LayoutCase{"Rgb16", PHOTOMETRIC_RGB, 3, 16, {}, 24, Same},
        LayoutCase{"Rgb24", PHOTOMETRIC_RGB, 3, 24, {}, 24, HighHalves<3, 3, false>},
        LayoutCase{"Rgb32", PHOTOMETRIC_RGB, 3, 32, {}, 24, HighHalves<3, 4, false>},
        LayoutCase{
            "Rgba16", PHOTOMETRIC_RGB, 4, 16, {EXTRASAMPLE_ASSOCALPHA}, 27, Samples<4, 4, 2, true, false>, 1},
        LayoutCase{"Cmyk8", PHOTOMETRIC_SEPARATED, 4, 8, {}, 0x60021, Same},
        LayoutCase{"CmykExtra8", PHOTOMETRIC_SEPARATED, 5, 8, {EXTRASAMPLE_UNSPECIFIED}, 0x600A1, Same, 0},
        LayoutCase{"Cmyk16", PHOTOMETRIC_SEPARATED, 4, 16, {}, 0x60022, Same},
        LayoutCase{"CmykExtra16", PHOTOMETRIC_SEPARATED, 5, 16, {EXTRASAMPLE_UNASSALPHA}, 0x600A2, Same, 2},
        LayoutCase{"Lab8", PHOTOMETRIC_CIELAB, 3, 8, {}, 0xA0019, Lab<3, 1>},
        LayoutCase{"Lab16", PHOTOMETRIC_CIELAB, 3, 16, {}, 0xA001A, Lab<3, 2>},
        LayoutCase{"LabAlpha8", PHOTOMETRIC_CIELAB, 4, 8, {EXTRASAMPLE_UNASSALPHA}, 0xA0099, Lab<4, 1>, 2}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

TEST(TifDecoder, FloatGreyHoldsFractionsOfWhite)
{
    // Covers both ends of the range, values beyond them, a NaN and two fractions that show the
    // rounding.
    const float values[] = {0.0f, 0.5f, 1.0f, 2.0f, -1.0f, NAN, 0.25f};
    std::vector<uint8_t> row(sizeof values);
    std::memcpy(row.data(), values, sizeof values);
    TiffOptions o;
    o.photometric = PHOTOMETRIC_MINISBLACK;
    o.samplesPerPixel = 1;
    o.bitsPerSample = 32;
    o.sampleFormat = SAMPLEFORMAT_IEEEFP;
    const fmttest::DecodeResult r = Decode(fmttest::MakeTiffFile(7, 1, {row}, o));
    ASSERT_TRUE(r.allRows);
    EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 11);
    std::vector<uint16_t> got(7);
    std::memcpy(got.data(), r.image.Row(0), 14);
    // Fractions are scaled by 65535 and rounded: 0.5 gives 32767.5 and so 32768, 0.25 gives
    // 16383.75 and so 16384. 2.0 is clamped to white, and both -1.0 and NaN become black.
    EXPECT_EQ(got, std::vector<uint16_t>({0, 32768, 65535, 65535, 0, 0, 16384}));
}

TEST(TifDecoder, FloatRgbStaysFloat)
{
    // 1.5 and -0.5 lie outside the range from black to white on purpose. Unlike float grey, float
    // RGB has to come back byte for byte, so any clamping or scaling would fail the comparison of
    // rows.
    const float values[] = {0.1f, 0.2f, 0.3f, 1.5f, -0.5f, 0.75f};
    std::vector<uint8_t> row(sizeof values);
    std::memcpy(row.data(), values, sizeof values);
    TiffOptions o;
    o.bitsPerSample = 32;
    o.sampleFormat = SAMPLEFORMAT_IEEEFP;
    const fmttest::DecodeResult r = Decode(fmttest::MakeTiffFile(2, 1, {row}, o));
    ASSERT_TRUE(r.allRows);
    EXPECT_TRUE(r.info.GetPixelFormat().IsFloat());
    EXPECT_EQ(r.info.GetPixelFormat().GetLcmsType(), 0x44001Cu);
    EXPECT_EQ(fmttest::RowOf(r.image, 0), row);
}

// Wide integer samples read through the driver into the 16-bit working formats.
TEST(TifDecoder, WideIntegersReadIntoSixteenBitWorkingFormats)
{
    // The low halves are filled so that rounding would show: 0x7FFFFFFF must become 0x7FFF and not
    // 0x8000.
    const uint32_t grey[] = {0, 0xFFFFFFFFu, 0x80000000u, 0x1234ABCDu};
    const uint32_t rgb[] = {0x00010000u, 0xFFFF0000u, 0x7FFFFFFFu, 0xABCD0123u, 0, 0xFFFFFFFFu};
    struct Case
    {
        uint16_t photometric, samples;
        // Points at one of the arrays above, which must hold width * samples values.
        const uint32_t* values;
        uint32_t width;
        PixelFormat wanted;
        std::vector<uint16_t> expected; // the line's samples in memory order
    } cases[] = {
        {PHOTOMETRIC_MINISBLACK, 1, grey, 4, PF_Gray16, {0, 0xFFFF, 0x8000, 0x1234}},
        {PHOTOMETRIC_MINISWHITE, 1, grey, 4, PF_Gray16, {0xFFFF, 0, 0x7FFF, 0xEDCB}},
        // Blue, green, red, alpha.
        {PHOTOMETRIC_RGB, 3, rgb, 2, PF_ARGB64, {0x7FFF, 0xFFFF, 0x0001, 0xFFFF, 0xFFFF, 0, 0xABCD, 0xFFFF}},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> row(size_t(c.width) * c.samples * 4);
        std::memcpy(row.data(), c.values, row.size());
        TiffOptions o;
        o.photometric = c.photometric;
        o.samplesPerPixel = c.samples;
        o.bitsPerSample = 32;
        for (bool big : {false, true})
        {
            o.bigEndian = big;
            const std::string bytes = fmttest::MakeTiffFile(c.width, 1, {row}, o);
            TifDecoder decoder;
            IxaFilePtr file(MemFile::NewReadOnly(bytes.data(), bytes.size()));
            decoder.AttachFile(file.get());
            ASSERT_TRUE(decoder.Open()) << c.photometric;
            // The line is asked for in the working format instead of the decoder's own, so
            // ReadLine has to convert as well as narrow the samples. For min-is-white, 0x1234ABCD
            // is inverted to 0xEDCB5432 and read as 0xEDCB.
            ImageLine line(c.width, c.wanted);
            ASSERT_TRUE(decoder.ReadLine(line)) << c.photometric;
            std::vector<uint16_t> got(c.expected.size());
            std::memcpy(got.data(), line.GetData(), got.size() * 2);
            EXPECT_EQ(got, c.expected) << c.photometric << (big ? " big-endian" : "");
            // The file was declared after the decoder and is therefore destroyed before it, so the
            // decoder is closed while its file still exists.
            decoder.Close();
        }
    }
}

TEST(TifDecoder, RgbaRasterForPaletteTiledAndPlanarFiles)
{
    // TIFF tile sides are multiples of 16, so a 21 by 18 image cannot be made of whole tiles and
    // the decoder has to trim the last column and row of them.
    const uint32_t width = 21, height = 18;
    const auto rgb = StoredRows(height, width * 3, 5);
    TiffOptions tiled;
    tiled.tiled = true;
    TiffOptions planar;
    planar.planar = true;
    TiffOptions palette;
    palette.photometric = PHOTOMETRIC_PALETTE;
    palette.samplesPerPixel = 1;
    // A TIFF colour map holds all the reds, then all the greens, then all the blues, as 16-bit
    // values. Multiplying by 257 spreads 0..255 over 0..65535 with the 8-bit value in both bytes,
    // so reducing the entry to 8 bits gives it back exactly.
    for (int i = 0; i < 256; ++i)
        palette.colorMap.push_back(uint16_t(i * 257));
    for (int i = 0; i < 256; ++i)
        palette.colorMap.push_back(uint16_t((255 - i) * 257));
    for (int i = 0; i < 256; ++i)
        palette.colorMap.push_back(uint16_t((i * 3 % 256) * 257));
    const auto indices = StoredRows(height, width, 9);

    // Tiling and separate planes change just the storage, so both files must give back the very
    // rows they were made from.
    for (const TiffOptions* o : {&tiled, &planar})
    {
        const fmttest::DecodeResult r = Decode(fmttest::MakeTiffFile(width, height, rgb, *o));
        ASSERT_TRUE(r.allRows);
        EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 19);
        for (uint32_t y = 0; y < height; ++y)
            EXPECT_EQ(fmttest::RowOf(r.image, y), rgb[y]) << "row " << y << " comes top first";
    }
    const fmttest::DecodeResult r = Decode(fmttest::MakeTiffFile(width, height, indices, palette));
    ASSERT_TRUE(r.allRows);
    EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 19);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            // The three ramps differ, so exchanged channels would show: index 100 must give red
            // 100, green 155 and blue 300 % 256 = 44.
            const int i = indices[y][x];
            EXPECT_EQ(std::vector<uint8_t>(r.image.Row(y) + 3 * x, r.image.Row(y) + 3 * x + 3),
                      std::vector<uint8_t>({uint8_t(i), uint8_t(255 - i), uint8_t(i * 3 % 256)}));
        }
}

// A small file of repeated tiles that claims a large image: read one row of
// tiles at a time, it opens within a decode limit that the whole image fits
// but a whole-image RGBA raster would not. Rows keep the file's order
// whatever the Orientation field says, as in the line-by-line path.
TEST(TifDecoder, TiledFilesAreReadOneRowOfTilesAtATime)
{
    const uint32_t side = 12000, tileSide = 256;
    std::vector<uint8_t> a(tileSide * tileSide * 3), b(a.size());
    // Tile a has its row number in all three channels, while b counts down and adds 0, 1 or 2 by
    // channel. The channels of b therefore differ within a pixel, so no pixel of b can pass for
    // one of a, and a few bytes are enough to tell tile and row.
    for (size_t i = 0; i < a.size(); ++i)
    {
        const uint32_t row = uint32_t(i / (tileSide * 3));
        a[i] = uint8_t(row);
        b[i] = uint8_t(255 - row + i % 3);
    }
    // The limit is 432,000,000 bytes for the RGB image plus 1 MiB. A raster with four bytes per
    // pixel would need 576,000,000 and be refused. The call hands back the former limit, which is
    // restored at the end.
    const uint64_t limit = SetDecodeByteLimit(uint64_t(side) * side * 3 + (uint64_t(1) << 20));
    for (uint16_t orientation : {ORIENTATION_TOPLEFT, ORIENTATION_BOTLEFT})
    {
        SCOPED_TRACE(testing::Message() << "orientation " << orientation);
        const std::string file = fmttest::MakeRepeatedTileTiff(side, side, tileSide, a, b, orientation);
        ASSERT_FALSE(file.empty());
        EXPECT_LT(file.size(), 4u << 20); // for a 432 MB image
        IxaFilePtr stream(MemFile::NewReadOnly(file.data(), file.size()));
        TifDecoder decoder;
        decoder.AttachFile(stream.get());
        ASSERT_TRUE(decoder.Open());
        EXPECT_EQ(decoder.GetInfo()->GetPixelFormat().GetCode(), 19);
        ImageLine line(side, 19);
        // Three rows of tiles: column 0 alternates between a and b.
        for (uint32_t y = 0; y < 3 * tileSide; ++y)
        {
            ASSERT_TRUE(decoder.ReadLine(line)) << y;
            const std::vector<uint8_t>& first = (y / tileSide) % 2 ? b : a;
            const std::vector<uint8_t>& second = (y / tileSide) % 2 ? a : b;
            const uint8_t* row = line.GetData();
            const size_t inTile = size_t(y % tileSide) * tileSide * 3;
            ASSERT_EQ(std::vector<uint8_t>(row, row + 6),
                      std::vector<uint8_t>(&first[inTile], &first[inTile] + 6))
                << "row " << y;
            // The second column of tiles starts 256 pixels, or 768 bytes, into the line and must
            // show the other tile. This catches a decoder that repeats the first tile across the
            // row.
            ASSERT_EQ(std::vector<uint8_t>(row + tileSide * 3, row + tileSide * 3 + 6),
                      std::vector<uint8_t>(&second[inTile], &second[inTile] + 6))
                << "row " << y;
        }
        decoder.Close();
    }
    SetDecodeByteLimit(limit);
}

TEST(TifDecoder, YCbCrJpegThroughTheRaster)
{
    const fmttest::RawImage source = fmttest::SmoothImage(40, 32, 19);
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t y = 0; y < source.height; ++y)
        rows.emplace_back(source.Row(y), source.Row(y) + source.RowBytes());
    TiffOptions o;
    o.photometric = PHOTOMETRIC_YCBCR;
    o.compression = COMPRESSION_JPEG;
    const fmttest::DecodeResult r = Decode(fmttest::MakeTiffFile(40, 32, rows, o));
    ASSERT_TRUE(r.allRows);
    EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 19);
    // JPEG is lossy, so the image is held to a signal-to-noise ratio of at least 30 dB rather than
    // to equal bytes.
    EXPECT_GE(fmttest::Psnr(source, r.image), 30);
}

struct ResolutionCase
{
    const char* name;
    uint16_t unit;
    // The raw numerators and denominators written into the file, which may be zero.
    uint32_t xNum, xDen, yNum, yDen;
    double xDpi, yDpi;
    // The unit code expected for the horizontal axis: 9 for the centimetre row, 8 for the others,
    // including the one without a unit.
    int xUnit;
};

class TifResolution : public ::testing::TestWithParam<ResolutionCase>
{
};

TEST_P(TifResolution, FromTheTagsAndTheirRawRationals)
{
    const ResolutionCase& c = GetParam();
    TiffOptions o;
    o.resolutionUnit = c.unit;
    std::string file = fmttest::MakeTiffFile(2, 2, StoredRows(2, 6, 1), o);
    // The rationals are patched into the finished file, since a resolution passed as a number
    // could not express 300/0. The inner call sets the horizontal value, the outer one the
    // vertical.
    file = fmttest::WithRational(fmttest::WithRational(file, TIFFTAG_XRESOLUTION, c.xNum, c.xDen),
                                 TIFFTAG_YRESOLUTION, c.yNum, c.yDen);
    ASSERT_FALSE(file.empty());
    hv::ImageInfo info;
    ASSERT_TRUE(fmttest::ReadHeaderOf(new TifDecoder(), file, FormatDecoder::kReadHeader, info));
    EXPECT_NEAR(info.GetXDpi(), c.xDpi, 0.01);
    EXPECT_NEAR(info.GetYDpi(), c.yDpi, 0.01);
    EXPECT_EQ(info.GetXResolutionUnit(), c.xUnit);
}

// Centimetre values are converted to inches: 118 * 2.54 = 299.72. With a zero denominator the
// numerator stands alone, so 300/0 reads as 300, yet 1/0 ends at 96. An axis of zero takes the
// value of the other one, and without a unit the 300 is disregarded in favour of 96.
INSTANTIATE_TEST_SUITE_P(
    Table, TifResolution,
    ::testing::Values(ResolutionCase{"Inch", RESUNIT_INCH, 300, 1, 150, 1, 300, 150, 8},
                      ResolutionCase{"Centimetre", RESUNIT_CENTIMETER, 118, 1, 118, 1, 299.72, 299.72, 9},
                      ResolutionCase{"ZeroDenominator", RESUNIT_INCH, 300, 0, 300, 0, 300, 300, 8},
                      ResolutionCase{"ZeroDenominatorOne", RESUNIT_INCH, 1, 0, 1, 0, 96, 96, 8},
                      ResolutionCase{"OneAxisZero", RESUNIT_INCH, 240, 1, 0, 1, 240, 240, 8},
                      ResolutionCase{"NoUnit", RESUNIT_NONE, 300, 1, 300, 1, 96, 96, 8}),
    [](const ::testing::TestParamInfo<ResolutionCase>& i) { return std::string(i.param.name); });

// Builds the 16 bytes of the Photoshop resolution resource: for each axis a 16.16 fixed-point
// value, its display unit and a further unit field, all big-endian. 240 dpi is stored as 240 *
// 65536 = 0x00F00000.
std::string ResolutionInfo(double xDpi, uint16_t xUnit, double yDpi, uint16_t yUnit)
{
    return Be32(uint32_t(xDpi * 65536)) + Be16(xUnit) + Be16(1) + Be32(uint32_t(yDpi * 65536)) + Be16(yUnit) +
           Be16(1);
}

TEST(TifDecoder, PhotoshopResolutionReplacesTheTags)
{
    TiffOptions o;
    // The axes differ in value and in unit, so a decoder that mixed them up would be caught. Unit
    // 1 is expected back as dots per inch, unit 2 as dots per centimetre.
    const std::string block = PhotoshopResource(1005, ResolutionInfo(240, 1, 254, 2));
    o.photoshop.assign(block.begin(), block.end());
    hv::ImageInfo info;
    ASSERT_TRUE(fmttest::ReadHeaderOf(new TifDecoder(), fmttest::MakeTiffFile(2, 2, StoredRows(2, 6, 1), o),
                                      FormatDecoder::kReadHeader, info));
    ASSERT_NE(info.GetPhotoshopResources(), nullptr);
    EXPECT_EQ(info.GetPhotoshopResources()->GetSize(), block.size());
    EXPECT_NEAR(info.GetXDpi(), 240, 0.001);
    EXPECT_EQ(info.GetXResolutionUnit(), kUnitDotsPerInch);
    EXPECT_NEAR(info.GetYDpi(), 254, 0.001) << "Photoshop keeps pixels per inch whatever it displays";
    EXPECT_EQ(info.GetYResolutionUnit(), kUnitDotsPerCm);

    // A resource too short for its fields is ignored.
    const std::string shortBlock = PhotoshopResource(1005, ResolutionInfo(240, 1, 254, 2).substr(0, 12));
    o.photoshop.assign(shortBlock.begin(), shortBlock.end());
    ASSERT_TRUE(fmttest::ReadHeaderOf(new TifDecoder(), fmttest::MakeTiffFile(2, 2, StoredRows(2, 6, 1), o),
                                      FormatDecoder::kReadHeader, info));
    // Twelve bytes still hold the complete horizontal fields, but the vertical unit is missing.
    // The resource is dropped as a whole, so even the horizontal value falls back to the 72 from
    // the file's tags.
    EXPECT_NEAR(info.GetXDpi(), 72, 0.001);
}

TEST(TifDecoder, ProfileAndMetadataByMode)
{
    TiffOptions o;
    o.icc = amtest::SrgbIccProfile();
    const std::string file = fmttest::MakeTiffFile(2, 2, StoredRows(2, 6, 1), o);
    hv::ImageInfo info;
    ASSERT_TRUE(fmttest::ReadHeaderOf(new TifDecoder(), file, FormatDecoder::kReadHeader, info));
    ASSERT_NE(info.GetIccProfile(), nullptr);
    EXPECT_EQ(info.GetIccProfileSize(), o.icc.size());
    EXPECT_EQ(info.GetMetadata(), nullptr) << "mode 1 reads no metadata";
    // A grey profile does not fit an RGB image and is dropped.
    o.icc = amtest::GreyIccProfile(1.8);
    ASSERT_TRUE(fmttest::ReadHeaderOf(new TifDecoder(), fmttest::MakeTiffFile(2, 2, StoredRows(2, 6, 1), o),
                                      FormatDecoder::kReadHeader, info));
    EXPECT_EQ(info.GetIccProfile(), nullptr);
}

TEST(TifDecoder, HeaderWarningsOfTheSameFileAreNotRepeated)
{
    // A file with a tag libtiff warns about (an unknown one), read twice by name.
    amtest::TempDir dir;
    std::string file = fmttest::MakeTiffFile(2, 2, StoredRows(2, 6, 1), TiffOptions());
    // A directory entry begins with its two-byte tag, so overwriting these two bytes renames the
    // entry and leaves its type, count and value alone. The low byte goes first: 0x3039 is 12345.
    const size_t entry = fmttest::TiffEntry(file, TIFFTAG_RESOLUTIONUNIT);
    file[entry] = char(0x39), file[entry + 1] = char(0x30); // tag 12345, unknown (entries stay sorted)
    const std::string first = dir.WriteFile("a.tif", file).string();
    const std::string second = dir.WriteFile("b.tif", file).string();
    // Reads just the header of the file at this path and returns the number of warnings. Recorder
    // and decoder are new for each call, so whatever suppresses a repeated warning must outlive
    // the decoder.
    auto warningsOf = [](const std::string& path)
    {
        MessageRecorder messages;
        IxaFilePtr stream(wxIxaFile::Open(path.c_str(), IxaFile::kRead));
        TifDecoder decoder;
        decoder.AttachFile(stream.get());
        decoder.ReadHeader(FormatDecoder::kReadHeader);
        decoder.Close();
        return messages.warnings.size();
    };
    // The order of these calls is part of the test: the first reading has to come before the
    // repeated one.
    const size_t once = warningsOf(first);
    // Without this, a file that causes no warnings at all would pass both checks below.
    ASSERT_GT(once, 0u);
    EXPECT_EQ(warningsOf(first), 0u) << "the same file again";
    // The second file has the same bytes under another name, so its warnings must not be taken for
    // repeats.
    EXPECT_EQ(warningsOf(second), once) << "another file";
}

// Found by fuzzing: the file's row, with all its extra samples, was allocated
// whatever its size.
TEST(TifDecoder, ExtraSamplesCountAgainstTheDecodeLimit)
{
    TiffOptions o;
    o.photometric = PHOTOMETRIC_MINISBLACK;
    // One grey sample and 299 extra ones, so a row of 64 pixels takes 19,200 bytes in the file but
    // 64 in the decoded image.
    o.samplesPerPixel = 300;
    o.extraSamples.assign(299, EXTRASAMPLE_UNSPECIFIED);
    const std::string file = fmttest::MakeTiffFile(64, 64, StoredRows(64, 64 * 300, 3), o);
    ASSERT_FALSE(file.empty());
    const uint64_t limit =
        SetDecodeByteLimit(uint64_t(1) << 20); // the grey image is 4 KiB, the file's rows 1.2 MiB
    MessageRecorder messages;
    const fmttest::DecodeResult r = Decode(file);
    // Restored before the checks, so that a fatal failure among them cannot leave the small limit
    // to later tests.
    SetDecodeByteLimit(limit);
    EXPECT_FALSE(r.opened);
    ASSERT_FALSE(messages.errors.empty());
    EXPECT_EQ(messages.errors.back(), "Image data is larger than the decode limit");
    // The same bytes decode under the former limit, which shows that the refusal came from the
    // limit and not from a defect in the file.
    const fmttest::DecodeResult fits = Decode(file);
    ASSERT_TRUE(fits.allRows);
    EXPECT_EQ(fits.info.GetPixelFormat().GetCode(), 10);
}

TEST(TifDecoder, DamagedFilesFailCleanly)
{
    const std::string good = fmttest::MakeTiffFile(30, 20, StoredRows(20, 90, 4), TiffOptions());
    TiffOptions lzw;
    lzw.compression = COMPRESSION_LZW;
    const std::string goodLzw = fmttest::MakeTiffFile(30, 20, StoredRows(20, 90, 4), lzw);
    TiffOptions tiled;
    tiled.tiled = true;
    const std::string goodTiled = fmttest::MakeTiffFile(30, 20, StoredRows(20, 90, 4), tiled);
    auto withLong = [](std::string f, uint16_t tag, uint32_t value)
    {
        const size_t entry = fmttest::TiffEntry(f, tag);
        // An entry holds tag, type, count and then the value at byte 8. A SHORT fills two bytes of
        // that field, so just the low half of the value is written: 0x7FFFFFFF becomes 65535.
        const uint16_t type = fmttest::TiffU16(f, entry + 2, false);
        for (int i = 0; i < (type == TIFF_SHORT ? 2 : 4); ++i)
            f[entry + 8 + i] = char(value >> (8 * i));
        return f;
    };
    // The first value of an array entry (LONG values kept outside the entry).
    auto withFirstOfArray = [](std::string f, uint16_t tag, uint32_t value)
    {
        // When an array does not fit into the four value bytes, they hold its offset in the file.
        // The patch follows that offset and changes the first element, leaving the entry itself
        // intact.
        const size_t at = fmttest::TiffU32(f, fmttest::TiffEntry(f, tag) + 8, false);
        for (int i = 0; i < 4; ++i)
            f[at + i] = char(value >> (8 * i));
        return f;
    };
    struct Case
    {
        const char* name;
        std::string file;
        bool opens;
    };
    // Each case spoils one aspect of a sound file. The LZW case keeps the 8-byte header and
    // overwrites the next 200 bytes without changing the length, so the offsets in the file still
    // point where they did.
    const Case cases[] = {
        {"header only", good.substr(0, 8), false},
        {"directory cut", good.substr(0, good.size() - 40), false},
        {"first strip beyond the end", withFirstOfArray(good, TIFFTAG_STRIPOFFSETS, 0x7FFF0000), true},
        {"first strip longer than the file", withFirstOfArray(good, TIFFTAG_STRIPBYTECOUNTS, 0x7FFF0000),
         true},
        {"zero width", withLong(good, TIFFTAG_IMAGEWIDTH, 0), false},
        {"huge size",
         withLong(withLong(good, TIFFTAG_IMAGEWIDTH, 0x7FFFFFFF), TIFFTAG_IMAGELENGTH, 0x7FFFFFFF), false},
        {"bits 7", withLong(good, TIFFTAG_BITSPERSAMPLE, 7), false},
        {"strip offsets outside", withLong(good, TIFFTAG_STRIPOFFSETS, 0x7FFFFFF0), true},
        {"LZW data damaged", goodLzw.substr(0, 8) + std::string(200, '\x77') + goodLzw.substr(208), true},
        {"tiles cut", goodTiled.substr(0, 200), false},
        {"directory offset outside", std::string("II\x2A\0\xF0\xFF\xFF\x7F", 8), false},
    };
    // A limit of 1 GiB makes the huge size fail by its size: even 65535 by 65535 RGB pixels would
    // take about 12.9 GB.
    const uint64_t limit = SetDecodeByteLimit(uint64_t(1) << 30);
    for (const Case& c : cases)
    {
        MessageRecorder messages;
        const fmttest::DecodeResult r = Decode(c.file);
        // A file may be refused at opening or fail at a later row; either counts as a clean
        // failure.
        EXPECT_FALSE(r.opened && r.allRows) << c.name;
        // A refusal to open must be explained by an error message. A file that opens and then
        // fails in its rows is not held to that here.
        if (!r.opened)
        {
            EXPECT_FALSE(messages.errors.empty()) << c.name;
        }
    }
    SetDecodeByteLimit(limit);
}

} // namespace
