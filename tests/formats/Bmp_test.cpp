// The BMP codec: headers, masks and pixel formats, row order, colour tables,
// RLE8, the alpha scan, the written file, round trips and damaged files.
#include "formats/BmpCodec.h"

#include "CodecTestUtil.h"
#include "MessageRecorder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using fmttest::Bytes;
using fmttest::Le16;
using fmttest::Le32;
using fmttest::MessageRecorder;
using fmttest::RawImage;

// Builds BMP files field by field for the tests. The fields are not checked against each other, so
// a test can describe a damaged file. The defaults give a 24-bit image of 2 x 2, whose pixels need
// 16 bytes: 6 per row plus 2 of padding.
struct Bmp
{
    // 12 selects the short layout; for other sizes File() writes 40 bytes plus the masks, so 56
    // needs four masks to be as long as it claims.
    uint32_t headerSize = 40;
    int32_t width = 2;
    int32_t height = 2;
    uint16_t planes = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
    int32_t ppm = 3780; // 96 dpi
    uint32_t colorsUsed = 0;
    std::vector<uint32_t> masks; // after a 40-byte header, or the four of a 56-byte one
    std::string table;           // colour table bytes
    std::string pixels;

    std::string File() const
    {
        std::string info = Le32(headerSize);
        if (headerSize == 12)
        {
            // The 12-byte layout: 4 + 2 + 2 + 2 + 2. Width and height are 16 bits wide, and
            // compression, resolution, colour count and masks are not written.
            info += Le16(static_cast<uint16_t>(width)) + Le16(static_cast<uint16_t>(height)) + Le16(planes) +
                    Le16(bits);
        }
        else
        {
            info += Le32(static_cast<uint32_t>(width)) + Le32(static_cast<uint32_t>(height)) + Le16(planes) +
                    Le16(bits) + Le32(compression) + Le32(static_cast<uint32_t>(pixels.size())) +
                    Le32(static_cast<uint32_t>(ppm)) + Le32(static_cast<uint32_t>(ppm)) + Le32(colorsUsed) +
                    Le32(0);
            for (uint32_t m : masks)
                info += Le32(m);
        }
        // Pixels start after the 14-byte file header, the info header with its masks and the
        // table: 54 for the defaults, 14 + 40 + 1024 = 1078 with 256 grey entries.
        const uint32_t offset = static_cast<uint32_t>(14 + info.size() + table.size());
        return "BM" + Le32(offset + static_cast<uint32_t>(pixels.size())) + Le32(0) + Le32(offset) + info +
               table + pixels;
    }
};

fmttest::DecodeResult Decode(const std::string& file)
{
    return fmttest::DecodeBytes(new BmpDecoder(), file);
}

// Entries hold blue, green, red and a zero byte. The grey value is the index itself, so 16 entries
// give the greys 0 to 15 and not a ramp up to white.
std::string GreyTable(int entries)
{
    std::string t;
    for (int i = 0; i < entries; ++i)
        t += Bytes({i, i, i, 0});
    return t;
}

TEST(BmpCodec, NamesAndEncoderTraits)
{
    std::unique_ptr<FormatCodec> codec(BmpCodec::New());
    EXPECT_STREQ(codec->GetDescription().c_str(), "BMP - Windows Bitmap");
    EXPECT_STREQ(codec->GetExtensions().c_str(), "bmp;dib");
    std::unique_ptr<FormatEncoder> encoder(codec->NewEncoder());
    EXPECT_TRUE(encoder->IsBottomUp());
    EXPECT_TRUE(encoder->SupportsLargeImages());
    ASSERT_EQ(encoder->GetPixelFormatCount(), 4);
    const int expected[] = {10, 20, 21, 22};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(encoder->GetPixelFormats()[i].GetCode(), expected[i]);
}

TEST(BmpDecoder, RowOrderFollowsTheHeightSign)
{
    Bmp bmp;
    // Two stored rows of 6 bytes, each with 2 bytes of padding to reach a multiple of 4. With a
    // positive height the first one stored is the bottom row, so image row 0 starts with 7; with
    // -2 the stored order is top to bottom and row 0 starts with 1.
    bmp.pixels = Bytes({1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0});
    fmttest::DecodeResult r = Decode(bmp.File());
    ASSERT_TRUE(r.opened && r.allRows);
    EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 20);
    EXPECT_EQ(fmttest::RowOf(r.image, 0), std::vector<uint8_t>({7, 8, 9, 10, 11, 12}));
    bmp.height = -2;
    r = Decode(bmp.File());
    ASSERT_TRUE(r.allRows);
    EXPECT_EQ(fmttest::RowOf(r.image, 0), std::vector<uint8_t>({1, 2, 3, 4, 5, 6}));
}

TEST(BmpDecoder, GreyRampBecomesGreyAndOtherTablesStayPaletted)
{
    Bmp bmp;
    bmp.bits = 8;
    bmp.width = 4;
    bmp.height = 1;
    bmp.table = GreyTable(256);
    bmp.pixels = Bytes({0, 1, 128, 255});
    fmttest::DecodeResult r = Decode(bmp.File());
    ASSERT_TRUE(r.allRows);
    EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 10);
    EXPECT_EQ(r.info.GetPalette(), nullptr);
    EXPECT_EQ(fmttest::RowOf(r.image, 0), std::vector<uint8_t>({0, 1, 128, 255}));

    // The pixels stay 0, 1, 128, 255, so two of them point past the two entries given; the file
    // must still decode.
    bmp.table = Bytes({10, 20, 30, 0, 40, 50, 60, 0});
    bmp.colorsUsed = 2;
    r = Decode(bmp.File());
    ASSERT_TRUE(r.allRows);
    EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 5);
    ASSERT_NE(r.info.GetPalette(), nullptr);
    // Table bytes come as blue, green, red: 10, 20, 30 pack to 0x1E140A with blue in the lowest
    // byte.
    EXPECT_EQ(r.info.GetPalette()->GetEntry(0), 0x001E140Au);
    EXPECT_EQ(r.info.GetPalette()->GetEntry(1), 0x003C3228u);
    EXPECT_EQ(r.info.GetPalette()->GetEntry(2), 0u) << "entries the file does not give are black";
}

TEST(BmpDecoder, PackedPixelsComeLowBitsFirst)
{
    Bmp bmp;
    bmp.bits = 1;
    bmp.width = 8;
    bmp.height = 1;
    bmp.table = Bytes({0, 0, 0, 0, 255, 255, 255, 0});
    // BMP puts the first pixel in the highest bit and the decoded row has it in the lowest, so
    // 0x80 becomes 0x01. Three zero bytes pad the row to 4.
    bmp.pixels = Bytes({0x80, 0, 0, 0}); // the first pixel set
    fmttest::DecodeResult r = Decode(bmp.File());
    ASSERT_TRUE(r.allRows);
    EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 2);
    EXPECT_EQ(fmttest::RowOf(r.image, 0), std::vector<uint8_t>({0x01}));

    bmp.bits = 4;
    bmp.width = 2;
    bmp.table = GreyTable(16);
    bmp.pixels = Bytes({0x1F, 0, 0, 0});
    r = Decode(bmp.File());
    ASSERT_TRUE(r.allRows);
    EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 4);
    EXPECT_EQ(fmttest::RowOf(r.image, 0), std::vector<uint8_t>({0xF1}));
}

TEST(BmpDecoder, OldHeaderWithThreeByteTable)
{
    Bmp bmp;
    bmp.headerSize = 12;
    bmp.bits = 8;
    bmp.width = 2;
    bmp.height = 1;
    std::string table;
    // Three bytes per entry, with blue rising and red falling so that a wrong stride or order
    // shows: entry 3 is 3, 0, 252, or 0x00FC0003.
    for (int i = 0; i < 256; ++i)
        table += Bytes({i, 0, 255 - i});
    bmp.table = table;
    bmp.pixels = Bytes({3, 250, 0, 0});
    const fmttest::DecodeResult r = Decode(bmp.File());
    ASSERT_TRUE(r.allRows);
    EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 5);
    EXPECT_EQ(r.info.GetPalette()->GetEntry(3), 0x00FC0003u);
    // This header has no resolution field, so 96 is the fallback.
    EXPECT_DOUBLE_EQ(r.info.GetXDpi(), 96);
}

struct MaskCase
{
    const char* name;
    uint32_t headerSize;
    uint16_t bits;
    uint32_t compression;
    // In the order red, green, blue, alpha; a 40-byte header is followed by three, a 56-byte one
    // holds four.
    std::vector<uint32_t> masks;
    int format;
};

class BmpMasks : public ::testing::TestWithParam<MaskCase>
{
};

TEST_P(BmpMasks, DecideTheFormat)
{
    const MaskCase& c = GetParam();
    Bmp bmp;
    bmp.headerSize = c.headerSize;
    bmp.bits = c.bits;
    bmp.compression = c.compression;
    bmp.masks = c.masks;
    bmp.width = 1;
    bmp.height = 1;
    bmp.pixels = Bytes({1, 2, 3, 4});
    hv::ImageInfo info;
    ASSERT_TRUE(fmttest::ReadHeaderOf(new BmpDecoder(), bmp.File(), FormatDecoder::kReadHeader, info));
    EXPECT_EQ(info.GetPixelFormat().GetCode(), c.format);
}

// The alpha mask separates pairs of formats: 0x8000 turns 16 into 17, 0xF000 turns 14 into 15, and
// 0xFF000000 turns 21 into 22. The last argument names the cases after their name field, so names
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, BmpMasks,
    ::testing::Values(MaskCase{"NoMasks16", 40, 16, 0, {}, 16},
                      MaskCase{"Rgb565", 40, 16, 3, {0xF800, 0x07E0, 0x001F}, 18},
                      MaskCase{"Rgb555", 40, 16, 3, {0x7C00, 0x03E0, 0x001F}, 16},
                      MaskCase{"Argb1555", 56, 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, 17},
                      MaskCase{"Argb4444", 56, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, 15},
                      MaskCase{"Rgb444", 56, 16, 3, {0x0F00, 0x00F0, 0x000F, 0}, 14},
                      MaskCase{"Alpha32", 56, 32, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 22},
                      MaskCase{"NoAlpha32", 56, 32, 0, {0xFF0000, 0xFF00, 0xFF, 0}, 21},
                      MaskCase{"FieldsAfterShortHeader32", 40, 32, 3, {0xFF0000, 0xFF00, 0xFF}, 21}),
    [](const ::testing::TestParamInfo<MaskCase>& i) { return std::string(i.param.name); });

TEST(BmpDecoder, BitFieldRowsOf32Bits)
{
    struct Case
    {
        std::vector<uint32_t> masks;
        std::vector<uint8_t> expected; // of the stored bytes 1, 2, 3, 4
    };
    // The bytes 1, 2, 3, 4 read as 0x04030201. A red mask of 0xFF000000 picks 4, green 3 and blue
    // 2, so the blue-first output is 2, 3, 4. The last output byte is the alpha, or 0 if its mask
    // is 0, even where the file holds something else there.
    const Case cases[] = {
        {{0xFF000000, 0xFF0000, 0xFF00, 0}, {2, 3, 4, 0}},
        {{0xFF000000, 0xFF0000, 0xFF00, 0xFF}, {2, 3, 4, 1}},
        {{0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {1, 2, 3, 4}},
        {{0xFF0000, 0xFF00, 0xFF, 0}, {1, 2, 3, 0}},
    };
    for (const Case& c : cases)
    {
        Bmp bmp;
        bmp.headerSize = 56;
        bmp.bits = 32;
        bmp.compression = 3;
        bmp.masks = c.masks;
        bmp.width = 1;
        bmp.height = 1;
        bmp.pixels = Bytes({1, 2, 3, 4});
        const fmttest::DecodeResult r = Decode(bmp.File());
        ASSERT_TRUE(r.allRows);
        EXPECT_EQ(fmttest::RowOf(r.image, 0), c.expected);
    }
    Bmp other;
    other.headerSize = 56;
    other.bits = 32;
    other.compression = 3;
    // Red in the lowest byte is an order the decoder does not take. The header is still accepted;
    // the refusal comes when rows are read.
    other.masks = {0xFF, 0xFF00, 0xFF0000, 0};
    other.width = 1;
    other.height = 1;
    other.pixels = Bytes({1, 2, 3, 4});
    MessageRecorder messages;
    const fmttest::DecodeResult r = Decode(other.File());
    EXPECT_TRUE(r.opened);
    EXPECT_FALSE(r.allRows);
    ASSERT_FALSE(messages.errors.empty());
    EXPECT_EQ(messages.errors.back(), "Unknown image type");
}

TEST(BmpDecoder, AlphaNibbleOf4444IsComplemented)
{
    Bmp bmp;
    bmp.headerSize = 56;
    bmp.bits = 16;
    bmp.compression = 3;
    bmp.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    bmp.width = 1;
    bmp.height = 1;
    // Stored low byte first, this is 0x1234. The alpha nibble 1 becomes 15 - 1 = 14, giving
    // 0xE234, or the bytes 0x34, 0xE2; the colour nibbles stay.
    bmp.pixels = Bytes({0x34, 0x12, 0, 0});
    const fmttest::DecodeResult r = Decode(bmp.File());
    ASSERT_TRUE(r.allRows);
    EXPECT_EQ(fmttest::RowOf(r.image, 0), std::vector<uint8_t>({0x34, 0xE2}));
}

TEST(BmpDecoder, ShortHeader32BitLooksAtTheFourthBytes)
{
    Bmp bmp;
    bmp.bits = 32;
    bmp.width = 2;
    bmp.height = 2;
    // A 40-byte header has no alpha mask, so the decoder judges by the data: with the fourth byte
    // of every pixel 0, the format is 21 and the alpha kind unknown.
    bmp.pixels = std::string(16, '\x10');
    for (int i = 3; i < 16; i += 4)
        bmp.pixels[i] = 0;
    fmttest::DecodeResult r = Decode(bmp.File());
    ASSERT_TRUE(r.allRows);
    EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 21);
    EXPECT_EQ(r.info.GetAlphaKind(), hv::kAlphaUnknown);

    // One nonzero byte in the last pixel stored is enough for 22, so the scan may not stop before
    // the end.
    bmp.pixels[15] = 1;
    r = Decode(bmp.File());
    ASSERT_TRUE(r.allRows);
    EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 22);
}

TEST(BmpDecoder, Rle8)
{
    Bmp bmp;
    bmp.bits = 8;
    bmp.compression = 1;
    bmp.width = 3;
    bmp.height = 2;
    bmp.table = GreyTable(256);
    // A run of three 0x41, end of line, a run of two 0x42, end of bitmap. Rows are stored bottom
    // first, so the first run lands in row 1, and the pixel that the second line leaves out reads
    // as 0.
    bmp.pixels = Bytes({0x03, 0x41, 0x00, 0x00, 0x02, 0x42, 0x00, 0x01});
    fmttest::DecodeResult r = Decode(bmp.File());
    ASSERT_TRUE(r.allRows);
    EXPECT_EQ(fmttest::RowOf(r.image, 0), std::vector<uint8_t>({0x42, 0x42, 0x00}));
    EXPECT_EQ(fmttest::RowOf(r.image, 1), std::vector<uint8_t>({0x41, 0x41, 0x41}));

    // Absolute run of 3 with its padding byte, a delta, and runs past the row end.
    bmp.width = 4;
    bmp.height = 2;
    // After the three literal pixels the position is x = 3. The delta 0, 1 moves one row up and
    // keeps x, so of the run of nine 7s just one fits in the 4-pixel row and the rest is dropped.
    bmp.pixels = Bytes({0x00, 0x03, 1, 2, 3, 0xEE, 0x00, 0x02, 0x00, 0x01, 0x09, 7, 0x00, 0x01});
    r = Decode(bmp.File());
    ASSERT_TRUE(r.allRows);
    EXPECT_EQ(fmttest::RowOf(r.image, 1), std::vector<uint8_t>({1, 2, 3, 0}));
    EXPECT_EQ(fmttest::RowOf(r.image, 0), std::vector<uint8_t>({0, 0, 0, 7}));
}

TEST(BmpDecoder, ResolutionFromPixelsPerMetre)
{
    Bmp bmp;
    // 11811 * 0.0254 = 299.9994, so the check for 300 needs a rounded result. A value of 0 further
    // down falls back to 96.
    bmp.ppm = 11811;
    bmp.pixels = std::string(16, '\0');
    hv::ImageInfo info;
    ASSERT_TRUE(fmttest::ReadHeaderOf(new BmpDecoder(), bmp.File(), FormatDecoder::kReadHeader, info));
    EXPECT_DOUBLE_EQ(info.GetXDpi(), 300);
    EXPECT_DOUBLE_EQ(info.GetYDpi(), 300);
    bmp.ppm = 0;
    ASSERT_TRUE(fmttest::ReadHeaderOf(new BmpDecoder(), bmp.File(), FormatDecoder::kReadHeader, info));
    EXPECT_DOUBLE_EQ(info.GetXDpi(), 96);
}

TEST(BmpEncoder, WrittenHeadersAndPadding)
{
    const RawImage image = fmttest::PatternImage(3, 2, 20);
    hv::ImageInfo info = fmttest::InfoFor(image, 300);
    std::string file;
    BmpEncoder encoder;
    ASSERT_TRUE(fmttest::EncodeImage(encoder, info, image, file));
    // Rows are 3 * 3 = 9 bytes plus 3 of padding, so 24 bytes of pixels follow 54 bytes of
    // headers.
    ASSERT_EQ(file.size(), 54u + 24);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(file.substr(2, 4), Le32(78));
    EXPECT_EQ(file.substr(10, 4), Le32(54));
    EXPECT_EQ(file.substr(34, 4), Le32(24)) << "image size 12 x height";
    EXPECT_EQ(file.substr(38, 4), Le32(11811));
    // The bottom row first, each padded with 3 zero bytes.
    EXPECT_EQ(file.substr(54, 12),
              std::string(reinterpret_cast<const char*>(image.Row(1)), 9) + std::string(3, '\0'));
    EXPECT_EQ(file.substr(66, 12),
              std::string(reinterpret_cast<const char*>(image.Row(0)), 9) + std::string(3, '\0'));

    const RawImage grey = fmttest::PatternImage(4, 1, 10);
    BmpEncoder greyEncoder;
    ASSERT_TRUE(fmttest::EncodeImage(greyEncoder, fmttest::InfoFor(grey), grey, file));
    // The 8-bit file carries a table of 256 * 4 = 1024 bytes, so its pixels start at 54 + 1024 =
    // 1078. Offset 28 is the bit depth and 46 the number of colours used.
    EXPECT_EQ(file.substr(10, 4), Le32(1078));
    EXPECT_EQ(file.substr(28, 2), Le16(8));
    EXPECT_EQ(file.substr(46, 4), Le32(256));
    EXPECT_EQ(file.substr(54, 1024), GreyTable(256));
}

TEST(BmpEncoder, RoundTripsPixelExact)
{
    for (int format : {10, 20, 21, 22})
    {
        // The widths need different padding: 24-bit rows of 3, 9 and 51 bytes take 1, 3 and 1
        // more, grey rows of 1, 3 and 17 bytes take 3, 1 and 3.
        for (uint32_t width : {1u, 3u, 17u})
        {
            const RawImage image = fmttest::PatternImage(width, 5, format, width);
            std::string file;
            BmpEncoder encoder;
            ASSERT_TRUE(fmttest::EncodeImage(encoder, fmttest::InfoFor(image, 150), image, file));
            const fmttest::DecodeResult r = Decode(file);
            ASSERT_TRUE(r.allRows) << format;
            // 21 reads back as 22 when some fourth byte is not 0.
            EXPECT_EQ(r.info.GetPixelFormat().GetCode(), format == 21 ? 22 : format);
            EXPECT_EQ(r.image.bytes, image.bytes) << format << " x " << width;
            // 150 dpi is about 5905.5 pixels per metre and the file stores a whole number, so the
            // value comes back slightly off.
            EXPECT_NEAR(r.info.GetXDpi(), 150, 0.5);
        }
    }
}

TEST(BmpEncoder, RefusesAFileBeyondFourGigabytes)
{
    MessageRecorder messages;
    hv::ImageInfo info;
    // The size fields of the format are 32 bits wide and end at 4294967295. No pixels are made:
    // Open must refuse from the image info alone.
    info.Init(40000, 40000, 22, 72, 72); // 6.4 GB of pixels
    BmpEncoder encoder;
    amtest::TempDir dir;
    const std::string path = (dir / "huge.bmp").string();
    IxaFile* file = wxIxaFile::Open(path.c_str(), IxaFile::kCreated);
    ASSERT_TRUE(file);
    EXPECT_FALSE(encoder.Open(file, info, 1, 1));
    encoder.Close(true);
    // The refused image must leave no bytes behind, not even a header.
    EXPECT_EQ(amtest::ReadFileBytes(path), "");
    ASSERT_FALSE(messages.errors.empty());
    EXPECT_EQ(messages.errors.back(), path + ": Image is too large for image format");
}

// Version 4 and 5 headers are recognised as BMP, so that opening one names
// why it is refused instead of finding no format at all.
TEST(BmpDecoder, VersionFourAndFiveHeadersAreRefusedByName)
{
    for (uint32_t size : {108u, 124u})
    {
        Bmp bmp;
        bmp.headerSize = size;
        bmp.pixels = std::string(16, '\x55');
        std::string file = bmp.File();
        // File() writes 40 header bytes for these sizes; the missing 68 or 84 go in behind them,
        // so that the version is the reason for the refusal and not a short header.
        file.insert(14 + 40, std::string(size - 40, '\0')); // the rest of the longer header
        EXPECT_TRUE(fmttest::Probes(new BmpDecoder(), file)) << size;
        MessageRecorder messages;
        EXPECT_FALSE(Decode(file).opened) << size;
        ASSERT_EQ(messages.errors.size(), 1u);
        EXPECT_EQ(messages.errors[0], "BMP files with a version 4 or 5 header are not supported");
    }
}

TEST(BmpDecoder, DamagedFilesFailCleanly)
{
    Bmp base;
    base.pixels = std::string(16, '\x55');
    auto with = [&](auto change)
    {
        Bmp b = base;
        change(b);
        return b.File();
    };
    const std::string file = base.File();
    struct Case
    {
        const char* name;
        std::string file;
        // Empty means that no text is compared: with opens set the file must decode in full,
        // otherwise it must fail with some message.
        const char* error;
        bool opens; // the header is fine; a row fails
    };
    // Cutting plain rows fails after opening, when they are read, whereas the cut RLE data must
    // already fail the opening.
    const Case cases[] = {
        {"not BM", "XM" + file.substr(2), "Unknown header", false},
        {"file header cut", file.substr(0, 10), "File truncated", false},
        {"info header cut", file.substr(0, 30), "File truncated", false},
        {"header size 108", with([](Bmp& b) { b.headerSize = 108; }),
         "BMP files with a version 4 or 5 header are not supported", false},
        {"header size 124", with([](Bmp& b) { b.headerSize = 124; }),
         "BMP files with a version 4 or 5 header are not supported", false},
        {"header size 64", with([](Bmp& b) { b.headerSize = 64; }), "Unknown image type", false},
        {"RLE4", with([](Bmp& b) { b.bits = 4, b.compression = 2, b.table = GreyTable(16); }),
         "Unknown image type", false},
        {"compression 4", with([](Bmp& b) { b.compression = 4; }), "Unknown image type", false},
        {"bits 7", with([](Bmp& b) { b.bits = 7; }), "Unknown image type", false},
        {"planes 2", with([](Bmp& b) { b.planes = 2; }), "Unknown image type", false},
        {"width 0", with([](Bmp& b) { b.width = 0; }), "Unknown header", false},
        {"width negative", with([](Bmp& b) { b.width = -5; }), "Unknown header", false},
        {"height 0", with([](Bmp& b) { b.height = 0; }), "Unknown header", false},
        {"height INT_MIN", with([](Bmp& b) { b.height = INT32_MIN; }), "Unknown header", false},
        {"huge", with([](Bmp& b) { b.width = 0x7FFFFFFF, b.height = 0x7FFFFFFF; }), "", false},
        // Found by fuzzing: the alpha scan of a 40-byte 32-bit file ran before the size check.
        {"huge 32-bit rows", with([](Bmp& b) { b.bits = 32, b.width = 0x63000005, b.height = 3; }), "",
         false},
        {"colours used 0xFFFFFFFF",
         with([](Bmp& b) { b.bits = 8, b.colorsUsed = 0xFFFFFFFF, b.table = GreyTable(256); }), "", true},
        {"table cut", with([](Bmp& b) { b.bits = 8, b.table = "", b.pixels = "ab"; }), "File truncated",
         false},
        {"masks then nothing",
         with(
             [](Bmp& b) {
                 b.bits = 16, b.compression = 3, b.masks = {0xF800, 0x7E0, 0x1F}, b.pixels = "";
             }),
         "File truncated", false},
        {"rows cut", with([](Bmp& b) { b.pixels = "abc"; }), "File truncated", true},
        {"RLE cut",
         with([](Bmp& b) { b.bits = 8, b.compression = 1, b.table = GreyTable(256), b.pixels = "\x05"; }),
         "File truncated", false},
        {"RLE odd run cut",
         with(
             [](Bmp& b)
             {
                 // The length of 5 is needed because the literal starts with a zero byte, where a
                 // plain C string would end. The run of three has its pixels but lacks the padding
                 // byte, and the expected error is a failed seek.
                 b.bits = 8, b.compression = 1, b.table = GreyTable(256),
                 b.pixels = std::string("\0\x03\x01\x02\x03", 5);
             }),
         "File seek failure", false},
    };
    for (const Case& c : cases)
    {
        // One recorder per case, so that errors from an earlier file cannot satisfy a later check.
        MessageRecorder messages;
        const fmttest::DecodeResult r = Decode(c.file);
        EXPECT_EQ(r.opened, c.opens) << c.name;
        if (c.opens && c.error[0] == 0)
        {
            EXPECT_TRUE(r.allRows) << c.name;
            continue;
        }
        EXPECT_FALSE(r.allRows) << c.name;
        ASSERT_FALSE(messages.errors.empty()) << c.name;
        if (c.error[0])
        {
            EXPECT_EQ(messages.errors.back(), c.error) << c.name;
        }
    }
}

} // namespace
