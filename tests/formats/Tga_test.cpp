// The TGA codec: header checks, pixel formats, row and pixel order, run-length
// packets, colour maps, the written header, round trips and damaged files.
#include "formats/TgaCodec.h"

#include "CodecTestUtil.h"
#include "MessageRecorder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using fmttest::Bytes;
using fmttest::DecodeBytes;
using fmttest::Le16;
using fmttest::MessageRecorder;
using fmttest::RawImage;

// Describes TGA headers field by field and turns them into bytes, so that a test can build a file
// with one property changed and append its pixel data by hand. The defaults give a plain 2 x 2
// image of 24 bits stored top row first. Tables cover which headers are accepted and the pixel
// format they lead to, and single tests cover row order, packets and colour maps. The encoder is
// checked against the same header builder and by decoding its output again.
struct TgaFields
{
    uint8_t idLength = 0;
    uint8_t mapType = 0;
    uint8_t imageType = 2;
    uint16_t mapFirst = 0;
    uint16_t mapLength = 0;
    uint8_t mapBits = 0;
    uint16_t width = 2;
    uint16_t height = 2;
    uint8_t depth = 24;
    // Bit 0x20 means the top row comes first and 0x10 that pixels run from right to left. The low
    // four bits count the alpha bits, and the top two bits stand for interleaving.
    uint8_t descriptor = 0x20;
};

// Writes the fields in file order with no padding: 8 bytes up to mapBits, 8 for the origin and
// size, then depth and descriptor, 18 in total.
std::string Header(const TgaFields& f)
{
    std::string h;
    h += static_cast<char>(f.idLength);
    h += static_cast<char>(f.mapType);
    h += static_cast<char>(f.imageType);
    h += Le16(f.mapFirst) + Le16(f.mapLength);
    h += static_cast<char>(f.mapBits);
    // The first two values are the image origin, which stays at zero in these tests.
    h += Le16(0) + Le16(0) + Le16(f.width) + Le16(f.height);
    h += static_cast<char>(f.depth);
    h += static_cast<char>(f.descriptor);
    return h;
}

fmttest::DecodeResult Decode(const std::string& file)
{
    return DecodeBytes(new TgaDecoder(), file);
}

TEST(TgaCodec, NamesAndFactories)
{
    std::unique_ptr<FormatCodec> codec(TgaCodec::New());
    EXPECT_STREQ(codec->GetDescription().c_str(), "TGA - Truevision Targa");
    EXPECT_STREQ(codec->GetExtensions().c_str(), "tga;targa;tpic;vda;icb;vst");
    EXPECT_FALSE(codec->IsPseudo());
    std::unique_ptr<FormatEncoder> encoder(codec->NewEncoder());
    EXPECT_FALSE(encoder->SupportsLargeImages());
    EXPECT_FALSE(encoder->IsBottomUp());
}

struct HeaderCase
{
    const char* name;
    TgaFields fields;
    bool accepted;
    const char* error; // when refused
};

class TgaHeaderChecks : public ::testing::TestWithParam<HeaderCase>
{
};

TEST_P(TgaHeaderChecks, ProbeAcceptsOrNames)
{
    const HeaderCase& c = GetParam();
    MessageRecorder messages;
    // The zeros are more than the 16 bytes that 2 x 2 pixels of 32 bits need, so a refusal comes
    // from the header and not from missing data.
    const std::string file = Header(c.fields) + std::string(64, '\0');
    std::unique_ptr<FormatDecoder> decoder(new TgaDecoder());
    IxaFilePtr stream(MemFile::NewReadOnly(file.data(), file.size()));
    decoder->AttachFile(stream.get());
    EXPECT_EQ(decoder->Probe(), c.accepted);
    EXPECT_TRUE(messages.errors.empty()) << "probing reports nothing";
    hv::ImageInfo info;
    // Reads the header with a second decoder, since the first one has only probed. Here the reason
    // has to be reported, while the probe stays silent.
    const bool header = fmttest::ReadHeaderOf(new TgaDecoder(), file, FormatDecoder::kReadHeader, info);
    // An accepted probe does not promise a readable image: 32-bit grey and 15-bit colour pass it,
    // yet TgaPixelFormats expects both to be refused when the header is read.
    if (c.accepted)
        return;
    EXPECT_FALSE(header);
    ASSERT_FALSE(messages.errors.empty());
    EXPECT_EQ(messages.errors.back(), c.error);
}

// Starts from the default header, so a case differs from an accepted file only in what change
// does. The plain function pointer takes lambdas without captures.
TgaFields With(void (*change)(TgaFields&))
{
    TgaFields f;
    change(f);
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TgaHeaderChecks,
    ::testing::Values(
        HeaderCase{"Plain", TgaFields(), true, ""},
        HeaderCase{"ZeroWidth", With([](TgaFields& f) { f.width = 0; }), false, "Unknown header"},
        HeaderCase{"ZeroHeight", With([](TgaFields& f) { f.height = 0; }), false, "Unknown header"},
        HeaderCase{"DepthZero", With([](TgaFields& f) { f.depth = 0; }), false, "Unknown image type"},
        HeaderCase{"Depth33", With([](TgaFields& f) { f.depth = 33; }), false, "Unknown image type"},
        HeaderCase{"AlphaBits2", With([](TgaFields& f) { f.descriptor = 0x22; }), false,
                   "Unknown image type"},
        HeaderCase{"Interleaved", With([](TgaFields& f) { f.descriptor = 0x60; }), false,
                   "Unknown image type"},
        HeaderCase{"MapType2", With([](TgaFields& f) { f.mapType = 2; }), false, "Unknown image type"},
        HeaderCase{"ImageType16", With([](TgaFields& f) { f.imageType = 16; }), false, "Unknown image type"},
        HeaderCase{"Grey32", With([](TgaFields& f) { f.imageType = 3, f.depth = 32; }), true, ""},
        HeaderCase{"TrueColour15", With([](TgaFields& f) { f.depth = 15; }), true, ""}),
    [](const ::testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

TEST(TgaDecoder, TruncatedHeaderIsNamed)
{
    MessageRecorder messages;
    amtest::TempDir dir;
    // Keeps 10 of the 18 header bytes. A real file is used because the message must begin with its
    // path.
    const std::string path = dir.WriteFile("short.tga", Header(TgaFields()).substr(0, 10)).string();
    const fmttest::DecodeResult r = fmttest::DecodeFile(new TgaDecoder(), path);
    EXPECT_FALSE(r.opened);
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_EQ(messages.errors[0], path + ": File truncated");
}

struct FormatCase
{
    uint8_t imageType;
    uint8_t depth;
    uint8_t alphaBits;
    int format; // 0: refused with "Unknown image type"
};

class TgaPixelFormats : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(TgaPixelFormats, DecodeTo)
{
    const FormatCase& c = GetParam();
    TgaFields f;
    f.imageType = c.imageType;
    f.depth = c.depth;
    // Top row first plus the alpha count: 8 alpha bits give 0x28.
    f.descriptor = static_cast<uint8_t>(0x20 | c.alphaBits);
    MessageRecorder messages;
    hv::ImageInfo info;
    const bool ok = fmttest::ReadHeaderOf(new TgaDecoder(), Header(f) + std::string(64, '\0'),
                                          FormatDecoder::kReadHeader, info);
    if (c.format == 0)
    {
        EXPECT_FALSE(ok);
        ASSERT_FALSE(messages.errors.empty());
        EXPECT_EQ(messages.errors.back(), "Unknown image type");
        return;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(info.GetPixelFormat().GetCode(), c.format);
    // The header has no field for resolution, so the decoder has to supply 96 dpi itself.
    EXPECT_DOUBLE_EQ(info.GetXDpi(), 96);
    EXPECT_DOUBLE_EQ(info.GetYDpi(), 96);
}

// For 16-bit colour the alpha count picks the format: 0 gives 16, 1 gives 17, 4 gives 15, and 8 is
// refused. With 32 bits the count makes no difference, as 0 and 8 both give 22. Colour-mapped
// images come out as 24-bit colour, format 20.
INSTANTIATE_TEST_SUITE_P(
    Table, TgaPixelFormats,
    ::testing::Values(FormatCase{2, 32, 8, 22}, FormatCase{2, 32, 0, 22}, FormatCase{2, 24, 0, 20},
                      FormatCase{2, 16, 0, 16}, FormatCase{2, 16, 1, 17}, FormatCase{2, 16, 4, 15},
                      FormatCase{2, 16, 8, 0}, FormatCase{2, 15, 0, 0}, FormatCase{3, 8, 0, 10},
                      FormatCase{3, 16, 0, 11}, FormatCase{3, 16, 8, 12}, FormatCase{3, 32, 0, 0},
                      FormatCase{1, 8, 0, 20}, FormatCase{10, 24, 0, 20}, FormatCase{0, 24, 0, 0}));

TEST(TgaDecoder, BottomUpFileGivesItsLastStoredRowFirst)
{
    TgaFields f;
    f.descriptor = 0; // bottom-up
    const std::string pixels = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const fmttest::DecodeResult r = Decode(Header(f) + pixels);
    ASSERT_TRUE(r.opened && r.allRows);
    // The two rows of 6 bytes change places, while the pixels within a row keep their order.
    EXPECT_EQ(fmttest::RowOf(r.image, 0), std::vector<uint8_t>({7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(fmttest::RowOf(r.image, 1), std::vector<uint8_t>({1, 2, 3, 4, 5, 6}));
}

TEST(TgaDecoder, RightToLeftForColourButNotForGrey)
{
    TgaFields colour;
    colour.width = 2;
    colour.height = 1;
    // Bit 0x10 is added to the top-first bit, so pixels are stored from right to left.
    colour.descriptor = 0x30;
    fmttest::DecodeResult r = Decode(Header(colour) + Bytes({1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(r.allRows);
    // Whole pixels are swapped; the three bytes inside a pixel stay in order.
    EXPECT_EQ(fmttest::RowOf(r.image, 0), std::vector<uint8_t>({4, 5, 6, 1, 2, 3}));

    TgaFields grey = colour;
    grey.imageType = 3;
    grey.depth = 8;
    r = Decode(Header(grey) + Bytes({1, 2}));
    ASSERT_TRUE(r.allRows);
    // The same descriptor has no effect on grey: the pixels come out as stored.
    EXPECT_EQ(fmttest::RowOf(r.image, 0), std::vector<uint8_t>({1, 2}));
}

TEST(TgaDecoder, RunLengthPackets)
{
    TgaFields f;
    f.imageType = 10;
    f.width = 6;
    f.height = 1;
    // 0x82: a pixel and two more copies; 0x02: three raw pixels.
    const std::string data = Bytes({0x82, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const fmttest::DecodeResult r = Decode(Header(f) + data);
    ASSERT_TRUE(r.allRows);
    EXPECT_EQ(fmttest::RowOf(r.image, 0),
              std::vector<uint8_t>({1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(TgaDecoder, PacketsDoNotRunIntoTheNextRow)
{
    TgaFields f;
    f.imageType = 11; // grey RLE
    f.depth = 8;
    f.width = 2;
    f.height = 2;
    // The first packet claims four pixels; the row takes two and the next row
    // starts with a new packet.
    const std::string data = Bytes({0x83, 9, 0x81, 7});
    const fmttest::DecodeResult r = Decode(Header(f) + data);
    ASSERT_TRUE(r.allRows);
    // 0x83 stands for four copies, of which two fill this row. If the other two were carried over,
    // the next row would be 9, 9 and the byte 0x81 would be misread later.
    EXPECT_EQ(fmttest::RowOf(r.image, 0), std::vector<uint8_t>({9, 9}));
    EXPECT_EQ(fmttest::RowOf(r.image, 1), std::vector<uint8_t>({7, 7}));
}

// Gives entry i the bytes 10 + i, 100 + i, 200 - i, so a decoded pixel tells which entry it came
// from. For 32 bits a fourth byte is added; other sizes get three.
std::string ColourMap(int entries, int bits)
{
    std::string map;
    for (int i = 0; i < entries; ++i)
    {
        map += Bytes({10 + i, 100 + i, 200 - i});
        if (bits == 32)
            map += static_cast<char>(0xFF);
    }
    return map;
}

// Colour maps keep their entries at their absolute index (first entry on);
// entries beyond the 256 of the table are skipped, indices without an entry
// are black.
TEST(TgaDecoder, ColourMaps)
{
    struct Case
    {
        const char* name;
        uint8_t mapType;
        uint16_t first, length;
        uint8_t bits;
        std::string indices;
        std::vector<uint8_t> row;
    };
    // In the first case the map starts at index 16, so index 31 is entry 15: 25, 115, 185. In the
    // second, entries 250 to 269 are declared and only the first six fit. Index 4 must stay black
    // there, since entry 10 belongs to index 260 and would land on 4 if it wrapped around at 256.
    // The last case has mapped pixels but no map.
    const Case cases[] = {
        {"first entry 16", 1, 16, 16, 24, Bytes({16, 31, 0}), {10, 100, 200, 25, 115, 185, 0, 0, 0}},
        {"beyond the table", 1, 250, 20, 32, Bytes({250, 255, 4}), {10, 100, 200, 15, 105, 195, 0, 0, 0}},
        {"no map", 0, 0, 0, 0, Bytes({3, 200, 0}), std::vector<uint8_t>(9, 0)},
    };
    for (const Case& c : cases)
    {
        TgaFields f;
        f.mapType = c.mapType;
        f.imageType = 1;
        f.mapFirst = c.first;
        f.mapLength = c.length;
        f.mapBits = c.bits;
        f.depth = 8;
        f.width = 3;
        f.height = 1;
        const fmttest::DecodeResult r = Decode(Header(f) + ColourMap(c.length, c.bits) + c.indices);
        ASSERT_TRUE(r.allRows) << c.name;
        EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 20);
        EXPECT_EQ(fmttest::RowOf(r.image, 0), c.row) << c.name;
    }
}

TEST(TgaDecoder, MapOfOtherImagesIsSkipped)
{
    TgaFields f;
    f.mapType = 1;
    f.mapLength = 3;
    f.mapBits = 16; // an entry size a colour-mapped image would refuse
    f.idLength = 4;
    f.width = 1;
    f.height = 1;
    // The image ID of 4 bytes comes first, then the map of 3 entries with 2 bytes each. Skipping
    // either by a wrong amount would put other bytes into the pixel.
    const fmttest::DecodeResult r = Decode(Header(f) + "ID!!" + std::string(6, 'x') + Bytes({1, 2, 3}));
    ASSERT_TRUE(r.allRows);
    EXPECT_EQ(fmttest::RowOf(r.image, 0), std::vector<uint8_t>({1, 2, 3}));
}

TEST(TgaEncoder, HeaderOfWrittenFiles)
{
    struct Case
    {
        int format;
        uint8_t type, depth, descriptor;
    };
    // Formats 21 and 22 are both stored with 32 bits; only the 8 alpha bits in the descriptor,
    // 0x28 against 0x20, tell them apart.
    for (const Case& c :
         {Case{10, 3, 8, 0x20}, Case{20, 2, 24, 0x20}, Case{21, 2, 32, 0x20}, Case{22, 2, 32, 0x28}})
    {
        const RawImage image = fmttest::PatternImage(3, 2, c.format);
        std::string file;
        TgaEncoder encoder;
        ASSERT_TRUE(fmttest::EncodeImage(encoder, fmttest::InfoFor(image), image, file)) << c.format;
        // Exactly the header and the packed rows: no row padding and nothing after the pixels.
        ASSERT_EQ(file.size(), 18 + image.bytes.size());
        // The values are given by position, so reordering the members of TgaFields would change
        // what this line means.
        EXPECT_EQ(file.substr(0, 18), Header(TgaFields{0, 0, c.type, 0, 0, 0, 3, 2, c.depth, c.descriptor}));
        EXPECT_EQ(file.substr(18), std::string(image.bytes.begin(), image.bytes.end()))
            << "rows as given, top first";
    }
}

TEST(TgaEncoder, RoundTripsPixelExact)
{
    for (int format : {10, 20, 21, 22})
    {
        const RawImage image = fmttest::PatternImage(17, 5, format, 7);
        std::string file;
        TgaEncoder encoder;
        ASSERT_TRUE(fmttest::EncodeImage(encoder, fmttest::InfoFor(image), image, file));
        const fmttest::DecodeResult r = Decode(file);
        ASSERT_TRUE(r.opened && r.allRows) << format;
        // A written 21 reads back as 22: the file cannot say that its fourth byte is no alpha.
        EXPECT_EQ(r.info.GetPixelFormat().GetCode(), format == 21 ? 22 : format);
        // The fourth byte of format 21 is compared as well, so it must be written as given even
        // though it is not alpha.
        EXPECT_EQ(r.image.bytes, image.bytes) << format;
    }
}

TEST(TgaEncoder, RefusesTooLargeBeforeWriting)
{
    MessageRecorder messages;
    amtest::TempDir dir;
    const std::string path = (dir / "wide.tga").string();
    hv::ImageInfo info;
    // The header stores the width in 16 bits, so 70000 is beyond its limit of 65535.
    info.Init(70000, 2, 20, 72, 72);
    TgaEncoder encoder;
    // Creates the file before the encoder sees it, so the empty content checked at the end shows
    // that no header was written.
    IxaFile* file = wxIxaFile::Open(path.c_str(), IxaFile::kCreated);
    ASSERT_TRUE(file);
    EXPECT_FALSE(encoder.Open(file, info, 1, 1));
    encoder.Close(true);
    ASSERT_FALSE(messages.errors.empty());
    // Searched for within the message, which may carry more text around it.
    EXPECT_NE(messages.errors[0].find("Image is too large for image format"), std::string::npos);
    EXPECT_EQ(amtest::ReadFileBytes(path), "");
}

TEST(TgaDecoder, DamagedFilesFailCleanly)
{
    TgaFields rle;
    rle.imageType = 10;
    rle.width = 4;
    rle.height = 4;
    TgaFields mapped;
    mapped.mapType = 1;
    mapped.imageType = 1;
    mapped.mapLength = 4;
    mapped.mapBits = 24;
    mapped.depth = 8;
    mapped.width = 4;
    mapped.height = 4;
    TgaFields badMap = mapped;
    // The 16-bit entries that are skipped for a true-colour image must be refused when the pixels
    // use the map.
    badMap.mapBits = 16;
    TgaFields huge;
    // 65535 x 65535 pixels of 4 bytes come to about 17 GB, more than 32 bits can count, from a
    // file of 18 bytes.
    huge.width = 65535;
    huge.height = 65535;
    huge.depth = 32;
    struct Case
    {
        const char* name;
        std::string file;
        const char* error;
    };
    // The cut run fills its first row with 0x83; then 0x05 announces raw pixels and a single byte
    // follows. The image ID claims 200 bytes where three exist, which shows as a failed seek and
    // not as a truncated read.
    const Case cases[] = {
        {"pixels cut", Header(TgaFields()) + Bytes({1, 2, 3, 4, 5}), "File truncated"},
        {"run cut", Header(rle) + Bytes({0x83, 1, 2, 3, 0x05, 1}), "File truncated"},
        {"packet without pixel", Header(rle) + Bytes({0x83}), "File truncated"},
        {"map cut", Header(mapped) + ColourMap(2, 24), "File truncated"},
        {"map entry size", Header(badMap) + ColourMap(4, 24) + std::string(16, '\0'), "Unknown image type"},
        {"image ID cut", Header(With([](TgaFields& f) { f.idLength = 200; })) + "abc", "File seek failure"},
        {"huge, no data", Header(huge), "File truncated"},
    };
    for (const Case& c : cases)
    {
        // A new recorder for each case keeps the errors of earlier cases out of the check.
        MessageRecorder messages;
        const fmttest::DecodeResult r = Decode(c.file);
        // Missing pixel data must already make opening fail, as in the first case, where 5 of 12
        // pixel bytes are present.
        EXPECT_FALSE(r.opened) << c.name;
        ASSERT_FALSE(messages.errors.empty()) << c.name;
        EXPECT_EQ(messages.errors.back(), c.error) << c.name;
    }
}

} // namespace
