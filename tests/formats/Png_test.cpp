// The PNG codec: probe, every colour type and bit depth against the pixels
// the file was made of, interlacing, pHYs and iCCP, round trips of every
// encoder format, compression level and damaged files.
#include "formats/PngCodec.h"

#include "formats/SaveFormatSettings.h"

#include "CodecProfiles.h"
#include "CodecTestUtil.h"
#include "MessageRecorder.h"
#include "PngFixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using fmttest::MessageRecorder;
using fmttest::PngOptions;
using fmttest::RawImage;
using fmttest::StoredRows;

// The tests that compare pixels send a complete PNG, held in a string, through here and get back
// the image info, the rows and whether they all arrived. The files come either from MakePngFile,
// which uses libpng directly, or from Encode below, so the decoder is checked against an
// independent writer before the round trips rely on it. A new decoder is made for each file, so
// nothing carries over from one case to the next.
fmttest::DecodeResult Decode(const std::string& bytes)
{
    return fmttest::DecodeBytes(new PngDecoder(), bytes);
}

// The compression level reaches the encoder through the global save settings, not as an argument.
// It is stored before the encoder is made and stays set after the call, so each call sets its own
// level instead of relying on the previous one.
bool Encode(const hv::ImageInfo& info, const RawImage& image, std::string& out, int level = 1)
{
    SaveFormatSettings settings = GetSaveFormatSettings();
    settings.pngCompression = level;
    SetSaveFormatSettings(settings);
    PngEncoder encoder;
    return fmttest::EncodeImage(encoder, info, image, out);
}

TEST(PngCodec, NamesAndEncoderFormats)
{
    // New and NewEncoder return raw pointers, which the test takes over and frees.
    std::unique_ptr<FormatCodec> codec(PngCodec::New());
    EXPECT_STREQ(codec->GetDescription().c_str(), "PNG - Portable Network Graphics");
    EXPECT_STREQ(codec->GetExtensions().c_str(), "png;ping");
    std::unique_ptr<FormatEncoder> encoder(codec->NewEncoder());
    // The order counts as well as the set. These are the same nine codes that
    // RoundTripsEveryFormatPixelExact encodes, so a format added here needs a case there.
    const int expected[] = {10, 11, 12, 13, 19, 20, 22, 25, 27};
    ASSERT_EQ(encoder->GetPixelFormatCount(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(encoder->GetPixelFormats()[i].GetCode(), expected[i]);
    EXPECT_TRUE(encoder->SupportsLargeImages());
}

TEST(PngDecoder, Probe)
{
    MessageRecorder messages;
    // The signature is exactly eight bytes. The second probe gets only the first seven of them and
    // must say no.
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    EXPECT_TRUE(fmttest::Probes(new PngDecoder(), signature));
    EXPECT_FALSE(fmttest::Probes(new PngDecoder(), "\x89PNG\r\n\x1a"));
    // Probing a foreign or short file is a normal event, so it must not report an error.
    // ReadHeader with kCheckSignature, called next, does report why it refused.
    EXPECT_TRUE(messages.errors.empty());
    hv::ImageInfo info;
    // Four bytes are too few to decide, which gives the truncation message. The ten GIF bytes are
    // enough to compare and do not match, which gives the header message.
    EXPECT_FALSE(fmttest::ReadHeaderOf(new PngDecoder(), "\x89PNG", FormatDecoder::kCheckSignature, info));
    EXPECT_FALSE(fmttest::ReadHeaderOf(new PngDecoder(), "GIF89a....", FormatDecoder::kCheckSignature, info));
    ASSERT_EQ(messages.errors.size(), 2u);
    EXPECT_EQ(messages.errors[0], "File truncated");
    EXPECT_EQ(messages.errors[1], "Unknown header");
}

// The decoded bytes of one stored row, as the system lays them out.
using RowTransform = std::vector<uint8_t> (*)(const std::vector<uint8_t>& stored, uint32_t width);

// The width is unused; the parameter is there so that the function fits RowTransform.
std::vector<uint8_t> SameBytes(const std::vector<uint8_t>& s, uint32_t)
{
    return s;
}

// Packed pixels: the first pixel moves from the high to the low bits.
template <int Bits> std::vector<uint8_t> LowBitsFirst(const std::vector<uint8_t>& s, uint32_t)
{
    // The output starts as zeros because the pixels are merged into it with OR.
    std::vector<uint8_t> out(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        for (int p = 0; p < 8 / Bits; ++p)
        {
            // With 2 bits, the byte 0x1B holds the pixels 0, 1, 2, 3 from the high end. They are
            // read with shifts 6, 4, 2, 0 and written with shifts 0, 2, 4, 6, which gives 0xE4.
            const int value = (s[i] >> (8 - Bits * (p + 1))) & ((1 << Bits) - 1);
            out[i] = static_cast<uint8_t>(out[i] | (value << (Bits * p)));
        }
    return out;
}

// PNG stores 16-bit samples with the high byte first, while the decoded rows have the low byte
// first: 0x12 0x34 becomes 0x34 0x12.
std::vector<uint8_t> Swap16(const std::vector<uint8_t>& s, uint32_t)
{
    std::vector<uint8_t> out(s);
    // The test on i + 1 keeps the swap inside the row; a single byte left at the end would stay as
    // it is.
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    return out;
}

template <int Samples, int SampleBytes>
std::vector<uint8_t> RedBlue(const std::vector<uint8_t>& s, uint32_t width)
{
    // For 16-bit samples the bytes within each sample are put in order first; the loop then moves
    // whole samples and keeps that byte order.
    std::vector<uint8_t> out = SampleBytes == 2 ? Swap16(s, width) : s;
    // Samples 0 and 2 of each pixel change places, so green and a fourth alpha sample stay put.
    // For RedBlue<3, 2> and x = 1, bytes 6 and 7 trade with bytes 10 and 11. The row must hold at
    // least width * Samples * SampleBytes bytes.
    for (uint32_t x = 0; x < width; ++x)
        for (int b = 0; b < SampleBytes; ++b)
            std::swap(out[(x * Samples) * SampleBytes + b], out[(x * Samples + 2) * SampleBytes + b]);
    return out;
}

// One line of the table: what the PNG header says, the pixel format code the decoder must choose
// and the function that turns a stored row into the expected decoded row. The name becomes part of
// the test's name, so it must be unique and made of letters and digits.
struct TypeCase
{
    const char* name;
    int colorType, bitDepth;
    int format;
    RowTransform transform;
};

class PngColourTypes : public ::testing::TestWithParam<TypeCase>
{
};

TEST_P(PngColourTypes, DecodeToTheirFormat)
{
    const TypeCase& c = GetParam();
    // A width of 13 leaves the last byte partly used at 1, 2 and 4 bits per pixel, so the row ends
    // are tested too. With at least 5 columns and 5 rows, none of the seven Adam7 passes is empty.
    const uint32_t width = 13, height = 5;
    const int channels = c.colorType == PNG_COLOR_TYPE_RGB    ? 3
                         : c.colorType == PNG_COLOR_TYPE_RGBA ? 4
                         : c.colorType == PNG_COLOR_TYPE_GA   ? 2
                                                              : 1;
    // Rounded up to whole bytes: 13 pixels of 1 bit take (13 + 7) / 8 = 2 bytes, and 13 of 4 bits
    // take 59 / 8 = 7.
    const size_t rowBytes = (size_t(width) * channels * c.bitDepth + 7) / 8;
    const auto stored = StoredRows(height, rowBytes, uint32_t(c.colorType * 17 + c.bitDepth));
    // The same stored rows are written both ways, so an interlaced file has to decode to exactly
    // what the plain one gives.
    for (bool interlaced : {false, true})
    {
        PngOptions o;
        o.colorType = c.colorType;
        o.bitDepth = c.bitDepth;
        o.interlaced = interlaced;
        const fmttest::DecodeResult r = Decode(fmttest::MakePngFile(width, height, stored, o));
        // The rows are read below, so an incomplete decode must end the test here.
        ASSERT_TRUE(r.opened && r.allRows) << c.name << interlaced;
        EXPECT_EQ(r.info.GetPixelFormat().GetCode(), c.format);
        for (uint32_t y = 0; y < height; ++y)
        {
            std::vector<uint8_t> expected = c.transform(stored[y], width);
            // Bits past the last pixel of a packed row are not pixels.
            std::vector<uint8_t> got(r.image.Row(y), r.image.Row(y) + r.image.RowBytes());
            if (c.bitDepth < 8 && (width * c.bitDepth) % 8)
            {
                // After LowBitsFirst the real pixels sit in the low bits, so the mask keeps those.
                // At 1 bit and width 13, 13 % 8 = 5 bits are used and the mask is 0x1F. Both sides
                // are masked because the stored filler bits have no defined decoded value.
                const int used = (width * c.bitDepth) % 8;
                expected.back() &= static_cast<uint8_t>((1 << used) - 1);
                got.back() &= static_cast<uint8_t>((1 << used) - 1);
            }
            EXPECT_EQ(got, expected) << c.name << " row " << y << (interlaced ? " interlaced" : "");
        }
    }
}

// Packed grey keeps its depth and has the codes 7, 8 and 9, which the encoder does not offer;
// these depths are therefore tested only from files made by libpng.
INSTANTIATE_TEST_SUITE_P(Table, PngColourTypes,
                         ::testing::Values(TypeCase{"Grey1", PNG_COLOR_TYPE_GRAY, 1, 7, LowBitsFirst<1>},
                                           TypeCase{"Grey2", PNG_COLOR_TYPE_GRAY, 2, 8, LowBitsFirst<2>},
                                           TypeCase{"Grey4", PNG_COLOR_TYPE_GRAY, 4, 9, LowBitsFirst<4>},
                                           TypeCase{"Grey8", PNG_COLOR_TYPE_GRAY, 8, 10, SameBytes},
                                           TypeCase{"Grey16", PNG_COLOR_TYPE_GRAY, 16, 11, Swap16},
                                           TypeCase{"GreyAlpha8", PNG_COLOR_TYPE_GA, 8, 12, SameBytes},
                                           TypeCase{"GreyAlpha16", PNG_COLOR_TYPE_GA, 16, 13, Swap16},
                                           TypeCase{"Rgb8", PNG_COLOR_TYPE_RGB, 8, 20, RedBlue<3, 1>},
                                           TypeCase{"Rgb16", PNG_COLOR_TYPE_RGB, 16, 25, RedBlue<3, 2>},
                                           TypeCase{"Rgba8", PNG_COLOR_TYPE_RGBA, 8, 22, RedBlue<4, 1>},
                                           TypeCase{"Rgba16", PNG_COLOR_TYPE_RGBA, 16, 27, RedBlue<4, 2>}),
                         [](const ::testing::TestParamInfo<TypeCase>& i)
                         { return std::string(i.param.name); });

// A palette image never comes out as indices: it decodes to format 20, or to format 22 once the
// file has a tRNS chunk.
TEST(PngDecoder, PaletteExpandsWithOrWithoutTransparency)
{
    for (int depth : {1, 2, 4, 8})
    {
        const int entries = 1 << depth;
        PngOptions o;
        o.colorType = PNG_COLOR_TYPE_PALETTE;
        o.bitDepth = depth;
        // Red and blue wrap past 255 in the larger palettes, but green is 255 - i and differs for
        // every entry, so a wrong index cannot give the right colour.
        for (int i = 0; i < entries; ++i)
            o.palette.push_back({uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7)});
        const uint32_t width = 8;
        std::vector<uint8_t> indices(width);
        // Steps of 5 mix the entries and the remainder keeps them in the palette. At depth 2 the
        // indices are 1, 2, 3, 0, 1, 2, 3, 0; at depth 8 they run 1, 6, 11 up to 36.
        for (uint32_t x = 0; x < width; ++x)
            indices[x] = uint8_t((x * 5 + 1) % entries);
        std::vector<uint8_t> packed((width * depth + 7) / 8, 0);
        // PNG puts the first pixel in the high bits. At depth 2, pixel 5 starts at bit 10, so it
        // goes to byte 1 with a shift of 8 - 2 - 2 = 4. The OR needs the zeroed buffer from the
        // line above.
        for (uint32_t x = 0; x < width; ++x)
            packed[x * depth / 8] |= uint8_t(indices[x] << (8 - depth - (x * depth) % 8));
        const std::vector<std::vector<uint8_t>> rows = {packed};

        fmttest::DecodeResult r = Decode(fmttest::MakePngFile(width, 1, rows, o));
        ASSERT_TRUE(r.allRows) << depth;
        EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 20);
        for (uint32_t x = 0; x < width; ++x)
        {
            // The stored indices lead back to the palette colour, which is expected in blue,
            // green, red order.
            const png_color& e = o.palette[indices[x]];
            EXPECT_EQ(std::vector<uint8_t>(r.image.Row(0) + 3 * x, r.image.Row(0) + 3 * x + 3),
                      std::vector<uint8_t>({e.blue, e.green, e.red}));
        }

        // The tRNS list may be shorter than the palette, and entries past its end are opaque. Two
        // values fit even the two-entry palette of depth 1.
        o.transparency = {0, 128}; // entry 0 clear, 1 half, the rest opaque
        r = Decode(fmttest::MakePngFile(width, 1, rows, o));
        ASSERT_TRUE(r.allRows);
        EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 22);
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint8_t alpha = indices[x] == 0 ? 0 : indices[x] == 1 ? 128 : 255;
            EXPECT_EQ(r.image.Row(0)[4 * x + 3], alpha);
        }
    }
}

// A grey or RGB file's transparent level or colour becomes alpha: 0 exactly
// where every sample equals it, opaque elsewhere; grey below 8 bits widens.
TEST(PngDecoder, ATransparentGreyOrColourBecomesAlpha)
{
    struct Case
    {
        int colorType, depth, key;
        int format;
        std::vector<uint8_t> row;      // 4 pixels as stored
        std::vector<uint8_t> expected; // decoded
    };
    // The byte 0x50 holds the 1-bit pixels 0, 1, 0, 1; with key 1 they become level and alpha
    // pairs 0/255, 255/0, 0/255, 255/0. At 4 bits, levels widen by 17, so 9 becomes 153 and 10
    // becomes 170, and the key 9 is matched by its stored level. In the 16-bit row 0x1235 differs
    // from the key only in its low byte and stays opaque. In the RGB row 40, 40, 41 misses the key
    // in one sample and stays opaque too.
    const Case cases[] = {
        {PNG_COLOR_TYPE_GRAY, 1, 1, 12, {0x50}, {0, 255, 255, 0, 0, 255, 255, 0}},
        {PNG_COLOR_TYPE_GRAY, 4, 9, 12, {0x9A, 0x09}, {153, 0, 170, 255, 0, 255, 153, 0}},
        {PNG_COLOR_TYPE_GRAY, 8, 200, 12, {200, 7, 200, 255}, {200, 0, 7, 255, 200, 0, 255, 255}},
        {PNG_COLOR_TYPE_GRAY,
         16,
         0x1234,
         13,
         {0x12, 0x34, 0x12, 0x35, 0, 0, 0x12, 0x34},
         {0x34, 0x12, 0, 0, 0x35, 0x12, 255, 255, 0, 0, 255, 255, 0x34, 0x12, 0, 0}},
        {PNG_COLOR_TYPE_RGB,
         8,
         40,
         22,
         {40, 40, 40, 40, 40, 41, 1, 2, 3, 40, 40, 40},
         {40, 40, 40, 0, 41, 40, 40, 255, 3, 2, 1, 255, 40, 40, 40, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "colour type " << c.colorType << " depth " << c.depth);
        PngOptions o;
        o.colorType = c.colorType;
        o.bitDepth = c.depth;
        o.transparentKey = c.key;
        fmttest::DecodeResult r = Decode(fmttest::MakePngFile(4, 1, {c.row}, o));
        ASSERT_TRUE(r.allRows);
        EXPECT_EQ(r.info.GetPixelFormat().GetCode(), c.format);
        EXPECT_EQ(std::vector<uint8_t>(r.image.Row(0), r.image.Row(0) + c.expected.size()), c.expected);
    }
}

TEST(PngDecoder, PhysicalPixelSize)
{
    struct Case
    {
        bool phys;
        uint32_t x, y;
        int unit;
        double xDpi, yDpi;
    };
    // A metre is 39.37 inches, so 11811 pixels per metre are 299.9994 dpi, and 2835 and 5669 are
    // about 72.009 and 143.993. The exact comparison below shows that the decoder rounds to whole
    // dpi. An unknown unit gives only a ratio, so 2 by 3 falls back to 96 like a file without the
    // chunk.
    for (const Case& c : {Case{true, 11811, 11811, PNG_RESOLUTION_METER, 300, 300},
                          Case{true, 2835, 5669, PNG_RESOLUTION_METER, 72, 144},
                          Case{true, 2, 3, PNG_RESOLUTION_UNKNOWN, 96, 96}, Case{false, 0, 0, 0, 96, 96}})
    {
        PngOptions o;
        o.phys = c.phys;
        o.physX = c.x;
        o.physY = c.y;
        o.physUnit = c.unit;
        hv::ImageInfo info;
        // Reading the header is enough to get the resolution; the single row of two RGB pixels, 6
        // bytes, only makes the file complete.
        ASSERT_TRUE(fmttest::ReadHeaderOf(new PngDecoder(),
                                          fmttest::MakePngFile(2, 1, StoredRows(1, 6, 1), o),
                                          FormatDecoder::kReadHeader, info));
        EXPECT_DOUBLE_EQ(info.GetXDpi(), c.xDpi);
        EXPECT_DOUBLE_EQ(info.GetYDpi(), c.yDpi);
    }
}

TEST(PngDecoder, ProfileWithTheChunksName)
{
    PngOptions o;
    o.icc = amtest::SrgbIccProfile();
    o.iccName = "Camera RGB";
    const std::string file = fmttest::MakePngFile(2, 1, StoredRows(1, 6, 1), o);
    IxaFilePtr stream(MemFile::NewReadOnly(file.data(), file.size()));
    PngDecoder decoder;
    decoder.AttachFile(stream.get());
    ASSERT_TRUE(decoder.ReadHeader(FormatDecoder::kReadHeader));
    // The decoder's own record has the chunk's name (a copy would say "ICC Profile").
    const hv::ImageInfo& info = *decoder.GetInfo();
    ASSERT_NE(info.GetIccProfile(), nullptr);
    EXPECT_STREQ(info.GetIccProfile()->GetDescription().c_str(), "Camera RGB");
    // The profile is compressed inside the chunk; it must come out with the same length and bytes
    // as it went in.
    EXPECT_EQ(
        std::vector<uint8_t>(info.GetIccProfileData(), info.GetIccProfileData() + info.GetIccProfileSize()),
        o.icc);
    decoder.Close();
}

TEST(PngEncoder, RoundTripsEveryFormatPixelExact)
{
    struct Case
    {
        int format;
        int depth, colorType;
    };
    // Depth and colour type are the values of the PNG header: 0 is grey, 2 RGB, 4 grey with alpha
    // and 6 RGB with alpha. Formats 19 and 20 both give 8-bit RGB files and differ only in the
    // order of the samples in memory.
    for (const Case& c : {Case{10, 8, 0}, Case{11, 16, 0}, Case{12, 8, 4}, Case{13, 16, 4}, Case{19, 8, 2},
                          Case{20, 8, 2}, Case{22, 8, 6}, Case{25, 16, 2}, Case{27, 16, 6}})
    {
        const RawImage image = fmttest::PatternImage(19, 7, c.format, uint32_t(c.format));
        std::string file;
        // PngDepthAndType reads bytes 24 and 25 without looking at the length, so a failed encode
        // has to stop the test first.
        ASSERT_TRUE(Encode(fmttest::InfoFor(image), image, file)) << c.format;
        EXPECT_EQ(fmttest::PngDepthAndType(file), std::make_pair(c.depth, c.colorType)) << c.format;
        const fmttest::DecodeResult r = Decode(file);
        ASSERT_TRUE(r.allRows) << c.format;
        RawImage back = r.image;
        if (c.format == 19)
        {
            // RGB comes back in the system's blue, green, red order.
            EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 20);
            // Red and blue are swapped back so that the bytes can be compared with the source. The
            // loop runs through all rows as one sequence of pixels, which works as long as a row's
            // size is a multiple of 3, as 19 * 3 = 57 is.
            for (size_t i = 0; i < back.bytes.size(); i += 3)
                std::swap(back.bytes[i], back.bytes[i + 2]);
        }
        else
        {
            EXPECT_EQ(r.info.GetPixelFormat().GetCode(), c.format);
        }
        EXPECT_EQ(back.bytes, image.bytes) << c.format;
    }
}

TEST(PngEncoder, PhysAndProfileAlone)
{
    const RawImage image = fmttest::PatternImage(4, 4, 20);
    hv::ImageInfo info = fmttest::InfoFor(image, 300);
    const std::vector<uint8_t> profile = amtest::SrgbIccProfile();
    ASSERT_TRUE(info.SetIccProfile(profile.data(), uint32_t(profile.size()), "ICC Profile"));
    std::string file;
    ASSERT_TRUE(Encode(info, image, file));
    // PngChunks only follows the length fields and does not check any CRC, so this looks at which
    // chunks are there, not whether they are sound.
    const auto chunks = fmttest::PngChunks(file);
    EXPECT_NE(std::find(chunks.begin(), chunks.end(), "iCCP"), chunks.end());
    // The embedded profile must be the only description of the colours; any of these chunks beside
    // it would be a second one.
    for (const char* other : {"sRGB", "gAMA", "cHRM"})
        EXPECT_EQ(std::find(chunks.begin(), chunks.end(), other), chunks.end()) << other;
    hv::ImageInfo back;
    ASSERT_TRUE(fmttest::ReadHeaderOf(new PngDecoder(), file, FormatDecoder::kReadHeader, back));
    // The chunk stores whole pixels per metre and 300 dpi would be 11811.02, so the exact 300
    // depends on the decoder's rounding.
    EXPECT_DOUBLE_EQ(back.GetXDpi(), 300);
    ASSERT_NE(back.GetIccProfile(), nullptr);
    EXPECT_STREQ(back.GetIccProfile()->GetDescription().c_str(), "ICC Profile");
}

TEST(PngEncoder, CompressionLevelFromTheSaveOptions)
{
    // A smooth picture compresses well, which makes the sizes at the different levels tell them
    // apart.
    const RawImage image = fmttest::SmoothImage(64, 64, 20);
    std::string level0, level1, level9, level12;
    ASSERT_TRUE(Encode(fmttest::InfoFor(image), image, level0, 0));
    ASSERT_TRUE(Encode(fmttest::InfoFor(image), image, level1, 1));
    ASSERT_TRUE(Encode(fmttest::InfoFor(image), image, level9, 9));
    ASSERT_TRUE(Encode(fmttest::InfoFor(image), image, level12, 12));
    EXPECT_GT(level0.size(), level1.size());
    // Levels 1 and 9 may give the same size, so only a larger file at 9 is wrong. Level 0 stores
    // the data uncompressed and must be strictly larger.
    EXPECT_GE(level1.size(), level9.size());
    EXPECT_EQ(level12, level1) << "a level of 10 or more counts as 1";
}

TEST(PngDecoder, DamagedFilesFailCleanly)
{
    // Rows of 40 RGB pixels take 120 bytes each.
    const std::string good = fmttest::MakePngFile(40, 30, StoredRows(30, 120, 3), PngOptions());
    PngOptions interlaced;
    interlaced.interlaced = true;
    const std::string goodInterlaced = fmttest::MakePngFile(40, 30, StoredRows(30, 120, 3), interlaced);
    // The string is passed by value, so every damaged file starts from an unchanged good one.
    auto withByte = [](std::string s, size_t at, char value)
    {
        s[at] = value;
        return s;
    };
    // A header byte changed with the chunk's CRC made to match.
    auto withHeaderByte = [&](std::string s, size_t at, char value)
    {
        s = withByte(s, at, value);
        // The CRC covers the chunk's type and data: 4 + 13 = 17 bytes from offset 12, after the
        // signature and the length. It is stored high byte first at 12 + 17 = 29. Without this
        // step the decoder would stop at the CRC and never look at the changed value.
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data() + 12), 17));
        for (int i = 0; i < 4; ++i)
            s[29 + i] = char(crc >> (24 - 8 * i));
        return s;
    };
    // This is where the chunk's type name starts; its data begins 4 bytes later.
    const size_t idat = good.find("IDAT");
    // A null error means that some message must be reported but its text is not fixed.
    struct Case
    {
        const char* name;
        std::string file;
        bool opens;
        const char* error = nullptr;
    };
    // In the file the width is at offset 16, the height at 20, the bit depth at 24 and the colour
    // type at 25. Width 40 is stored as 0, 0, 0, 40, so clearing byte 19 makes it zero. The cut at
    // idat + 60 leaves 56 bytes of image data: the plain file still opens and fails in its rows,
    // while the interlaced one, whose rows are spread over several passes, already fails to open.
    const Case cases[] = {
        {"signature only", good.substr(0, 8), false, "File truncated"},
        {"header cut", good.substr(0, 20), false, "File truncated"},
        {"header CRC", withByte(good, 29, char(good[29] ^ 1)), false, "IHDR: CRC error"},
        {"zero width", withHeaderByte(withHeaderByte(good, 16, 0), 19, 0), false, "Invalid IHDR data"},
        {"bit depth 3", withHeaderByte(good, 24, 3), false, "Invalid IHDR data"},
        {"colour type 5", withHeaderByte(good, 25, 5), false, "Invalid IHDR data"},
        {"rows cut", good.substr(0, idat + 60), true, "File truncated"},
        {"data damaged", withByte(good, idat + 30, char(good[idat + 30] ^ 0x5A)), true},
        {"interlaced cut", goodInterlaced.substr(0, goodInterlaced.find("IDAT") + 60), false,
         "File truncated"},
        {"huge size", withHeaderByte(withHeaderByte(good, 16, 0x7F), 20, 0x7F), false, "Invalid IHDR data"},
    };
    for (const Case& c : cases)
    {
        // A new recorder for each case keeps the messages of one damaged file out of the next
        // check.
        MessageRecorder messages;
        const fmttest::DecodeResult r = Decode(c.file);
        EXPECT_EQ(r.opened, c.opens) << c.name;
        EXPECT_FALSE(r.allRows) << c.name;
        ASSERT_FALSE(messages.errors.empty()) << c.name;
        if (c.error)
        {
            // The last message is compared, so others may come before it.
            EXPECT_EQ(messages.errors.back(), c.error) << c.name;
        }
    }
}

} // namespace
