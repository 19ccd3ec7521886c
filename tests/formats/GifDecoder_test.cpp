// GIF decoding through giflib: pixels against the picture the toolkit's
// encoder wrote, transparency, interlacing, the first frame of an animation,
// cut and damaged files (among them files that crashed the toolkit's own
// decoder), and a bounded mutation pass.
#include "formats/LibraryCodecs.h"

#include "GifFixtures.h"
#include "LibDecoderSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using fmttest::DecodeBytes;
using fmttest::DecodedImage;
using fmttest::GifPicture;
using fmttest::MakeGifPicture;
using fmttest::MakeRawGif;
using fmttest::RawGifLayout;

// GifCodec::New hands over a bare pointer, so it is wrapped at once and the codec is freed when
// the calling test ends. The tests here use this codec directly and register nothing.
std::unique_ptr<FormatCodec> Codec()
{
    return std::unique_ptr<FormatCodec>(GifCodec::New());
}

// The decoded pixel (x, y) against the picture: B, G, R from the palette and,
// with alpha, 0 exactly at the transparent index.
void ExpectPicture(const DecodedImage& image, const GifPicture& picture, uint32_t rows)
{
    // The layout is taken from the decoded image, not from the picture, so this check alone does
    // not notice a missing alpha channel; the test of toolkit-written pictures compares the format
    // separately.
    const bool alpha = image.format == PF_ARGB32;
    const uint32_t step = alpha ? 4 : 3;
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < picture.width; ++x)
        {
            const uint8_t d = picture.indices[y * picture.width + x];
            // Rows are taken as packed, with no padding: pixel (1, 2) of a 7-pixel-wide BGR image
            // starts at (2 * 7 + 1) * 3 = 45.
            const uint8_t* px = image.pixels.data() + (size_t(y) * picture.width + x) * step;
            // The palette holds red, green, blue triples while the decoder delivers blue first:
            // index 2 owns palette bytes 6 to 8, and px[0] must equal byte 8. A failed ASSERT
            // leaves only this helper, so the calling test goes on.
            ASSERT_EQ(px[0], picture.palette[d * 3 + 2]) << x << "," << y;
            ASSERT_EQ(px[1], picture.palette[d * 3 + 1]) << x << "," << y;
            ASSERT_EQ(px[2], picture.palette[d * 3]) << x << "," << y;
            if (alpha)
            {
                // A transparent pixel must still carry its palette colour, since the three checks
                // above apply to it as well; only its alpha drops to 0.
                ASSERT_EQ(px[3], d == picture.transparentIndex ? 0 : 0xFF) << x << "," << y;
            }
        }
}

TEST(GifDecoderTest, CodecDescribesItself)
{
    auto codec = Codec();
    EXPECT_STREQ(codec->GetDescription().c_str(), "GIF - Graphics Interchange Format");
    EXPECT_STREQ(codec->GetExtensions().c_str(), "gif");
    // The codec only reads, so asking it for an encoder must give null.
    EXPECT_EQ(codec->NewEncoder(), nullptr);
}

TEST(GifDecoderTest, ToolkitWrittenPicturesDecodePixelForPixel)
{
    struct Case
    {
        uint32_t width, height, colours;
        // The index of the transparent colour, or -1 for none; 0 is a valid index, which is why
        // the format check below tests for >= 0.
        int transparent;
    };
    // The sizes run from a single pixel to a width of 300, which no longer fits in one byte of the
    // header. Transparency is tried at the first index, at the last of four colours and inside a
    // full table of 256.
    const Case cases[] = {{1, 1, 2, -1},   {7, 5, 4, -1},      {7, 5, 4, 3},
                          {33, 17, 16, 0}, {64, 40, 256, 200}, {300, 2, 256, -1}};
    auto codec = Codec();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " colours " << c.colours
                                        << " transparent " << c.transparent);
        const GifPicture picture = MakeGifPicture(c.width, c.height, c.colours, c.transparent);
        const std::string bytes = fmttest::WriteGifWithToolkit(picture);
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(fmttest::ProbeBytes(*codec, bytes));
        const DecodedImage image = DecodeBytes(*codec, bytes);
        // This has to hold before the pixels are compared, because ExpectPicture indexes the
        // buffer without checking its size.
        ASSERT_TRUE(image.opened && image.allRows);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        // Alpha appears only when the file names a transparent index; otherwise the decoder must
        // deliver three bytes per pixel.
        EXPECT_EQ(image.format, c.transparent >= 0 ? PF_ARGB32 : PF_BGR24);
        // GIF has no field for a resolution in dots per inch, so 96 is a default the decoder has
        // to supply.
        EXPECT_DOUBLE_EQ(image.info.GetXDpi(), 96.0);
        EXPECT_EQ(image.info.GetIccProfile(), nullptr);
        EXPECT_EQ(image.info.GetMetadata(), nullptr);
        ExpectPicture(image, picture, c.height);
    }
}

TEST(GifDecoderTest, OnlyTheFirstFrameOfAnAnimationIsRead)
{
    const GifPicture first = MakeGifPicture(9, 6, 4);
    GifPicture second = MakeGifPicture(9, 6, 4);
    // Mirrors the four indices, 0 with 3 and 1 with 2. No whole number equals 3 minus itself, so
    // the frames differ at each pixel and a decoder that drew the second over the first would be
    // caught.
    for (uint8_t& d : second.indices)
        d = static_cast<uint8_t>(3 - d);
    const std::string bytes = fmttest::WriteGifAnimation({first, second});
    ASSERT_FALSE(bytes.empty());
    auto codec = Codec();
    const DecodedImage image = DecodeBytes(*codec, bytes);
    ASSERT_TRUE(image.opened && image.allRows);
    ExpectPicture(image, first, first.height);
}

TEST(GifDecoderTest, IndicesPastThePaletteAreBlack)
{
    RawGifLayout layout;
    layout.picture = MakeGifPicture(4, 1, 2);
    layout.picture.indices = {0, 3, 1, 2};
    layout.tableColours = 2;
    // Two bits per index let the data name 0 to 3 although the table has only entries 0 and 1, so
    // indices 3 and 2 in the row point past its end.
    layout.codeSize = 2;
    auto codec = Codec();
    const DecodedImage image = DecodeBytes(*codec, MakeRawGif(layout));
    ASSERT_TRUE(image.opened && image.allRows);
    // Four BGR pixels for the indices 0, 3, 1, 2: entry 0 reversed, black, entry 1 reversed,
    // black.
    const std::vector<uint8_t> expected = {
        layout.picture.palette[2], layout.picture.palette[1], layout.picture.palette[0], 0, 0, 0,
        layout.picture.palette[5], layout.picture.palette[4], layout.picture.palette[3], 0, 0, 0};
    EXPECT_EQ(image.pixels, expected);
}

TEST(GifDecoderTest, InterlacedRowsArePutInPlace)
{
    RawGifLayout layout;
    // A height of 19 is no multiple of 8, so the four interlace passes have uneven lengths: 3 rows
    // from row 0 and 2 from row 4 in steps of 8, 5 from row 2 in steps of 4, and 9 odd rows.
    layout.picture = MakeGifPicture(5, 19, 16);
    layout.tableColours = 16;
    layout.codeSize = 4;
    layout.interlaced = true;
    auto codec = Codec();
    const DecodedImage image = DecodeBytes(*codec, MakeRawGif(layout));
    ASSERT_TRUE(image.opened && image.allRows);
    ExpectPicture(image, layout.picture, layout.picture.height);
}

// Rows the data never reached are black (transparent with alpha), whatever
// the memory held before; the cut is a warning, not an error.
TEST(GifDecoderTest, ACutFileOpensWithTheMissingRowsBlack)
{
    struct Case
    {
        bool interlaced;
        int transparent;
    };
    for (const Case c : {Case{false, -1}, Case{false, 7}, Case{true, -1}})
    {
        SCOPED_TRACE(testing::Message() << "interlaced " << c.interlaced << " transparent " << c.transparent);
        RawGifLayout layout;
        layout.picture = MakeGifPicture(64, 64, 256, c.transparent);
        layout.tableColours = 256;
        layout.interlaced = c.interlaced;
        std::string bytes = MakeRawGif(layout);
        bytes.resize(bytes.size() / 2);
        // The recorder must exist before the decode, whose warning it is to collect.
        fmttest::MessageRecorder messages;
        auto codec = Codec();
        const DecodedImage image = DecodeBytes(*codec, bytes);
        ASSERT_TRUE(image.opened && image.allRows);
        EXPECT_EQ(image.width, 64u);
        EXPECT_EQ(image.height, 64u);
        EXPECT_TRUE(messages.errors.empty());
        EXPECT_EQ(messages.warnings, std::vector<std::string>{"File truncated"});
        // order[i] is the picture row that is stored at place i, so a cut can be judged by storage
        // position. Without interlacing it is simply i; with it, the second stored row is row 8.
        const std::vector<uint32_t> order = c.interlaced ? fmttest::InterlacedRowOrder(64)
                                                         : []
        {
            std::vector<uint32_t> rows(64);
            for (uint32_t y = 0; y < 64; ++y)
                rows[y] = y;
            return rows;
        }();
        const uint32_t step = image.format.GetBytesPerPixel();
        // After the 800-byte header, half the file holds some 26 rows of
        // 9-bit codes: the first ones in storage order are the picture's,
        // the rest black.
        for (size_t i = 0; i < order.size(); ++i)
        {
            const uint32_t y = order[i];
            const uint8_t* row = image.pixels.data() + size_t(y) * 64 * step;
            // A row of 64 codes at 9 bits takes 72 bytes. The whole file is about 5400 bytes, so
            // half of it leaves some 1900 after the header, or about 26 rows. Places 24 to 29 are
            // left unchecked because the cut falls among them.
            if (i < 24)
            {
                // The first pixel's red value stands for the whole row here.
                const uint8_t d = layout.picture.indices[y * 64];
                EXPECT_EQ(row[2], layout.picture.palette[d * 3]) << "row " << y;
            }
            else if (i >= 30)
            {
                // Comparing whole rows with zero covers both formats, as a transparent black pixel
                // has alpha 0 too. In the interlaced case it also shows that missing rows are not
                // filled from neighbours of an earlier pass.
                EXPECT_EQ(std::vector<uint8_t>(row, row + 64 * step), std::vector<uint8_t>(64 * step, 0))
                    << "row " << y;
            }
        }
    }
}

// The compressed data is complete here and only the closing bytes are gone, so no row may be lost
// or blackened.
TEST(GifDecoderTest, AFileCutJustBeforeTheBlockTerminatorKeepsEveryRow)
{
    RawGifLayout layout;
    layout.picture = MakeGifPicture(9, 7, 4);
    layout.tableColours = 4;
    layout.codeSize = 2;
    std::string bytes = MakeRawGif(layout);
    bytes.resize(bytes.size() - 2); // without the empty block and the trailer
    auto codec = Codec();
    const DecodedImage image = DecodeBytes(*codec, bytes);
    ASSERT_TRUE(image.opened && image.allRows);
    ExpectPicture(image, layout.picture, layout.picture.height);
}

TEST(GifDecoderTest, DamagedFilesFailWithAMessage)
{
    const GifPicture small = MakeGifPicture(4, 4, 4);
    RawGifLayout valid;
    valid.picture = small;
    valid.tableColours = 4;
    valid.codeSize = 2;
    // The cases below cut this file by offset: 13 bytes of signature and screen descriptor, then 4
    // colours of 3 bytes, so the table ends at 25.
    const std::string whole = MakeRawGif(valid);

    RawGifLayout zeroWidth = valid;
    zeroWidth.declaredWidth = 0x10000; // written as 0
    RawGifLayout codeSize12 = valid;
    // GIF codes are at most 12 bits long, and a minimum code size of 12 would already need 13 bits
    // for its first codes.
    codeSize12.codeSize = 12;
    RawGifLayout huge = valid;
    // That declares 3.6 billion pixels, beyond a signed 32-bit count and 10.8 billion bytes as
    // BGR, while the data describes only 4 x 4.
    huge.declaredWidth = 60000;
    huge.declaredHeight = 60000;

    struct Case
    {
        const char* name;
        std::string bytes;
        const char* error;
    };
    // In the stray byte case, "!" introduces a GIF extension, so the byte after it is read as the
    // extension's label and the parser loses step with the records.
    const Case cases[] = {
        {"no signature", "PNG" + whole.substr(3), "Unknown header"},
        {"header only", whole.substr(0, 10), "File truncated"},
        {"cut before the image", whole.substr(0, 13 + 12 + 5), "File truncated"},
        {"trailer before any image", whole.substr(0, 13 + 12) + ";", "The file holds no image"},
        {"stray byte before the image", whole.substr(0, 13 + 12) + "!" + whole.substr(13 + 12),
         "Wrong record type detected"},
        {"zero width", MakeRawGif(zeroWidth), "The image has no pixels"},
        {"code size 12", MakeRawGif(codeSize12), "The image data is damaged"},
        {"60000 x 60000 from a few bytes", MakeRawGif(huge), "The image is larger than its data can hold"},
    };
    // One codec serves all the cases, so a refused file must not disturb the decode of the next.
    auto codec = Codec();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fmttest::MessageRecorder messages;
        const DecodedImage image = DecodeBytes(*codec, c.bytes);
        EXPECT_FALSE(image.opened);
        // Exactly one error is allowed, so a failure may not be reported again by a later stage;
        // the size is asserted first because the next line indexes the list.
        ASSERT_EQ(messages.errors.size(), 1u);
        EXPECT_EQ(messages.errors[0], c.error);
    }
}

// Damaged files that made the toolkit's decoder read uninitialised heap
// memory as a table index, which crashed an optimised build.
TEST(GifDecoderTest, FilesThatCrashedTheToolkitDecoderAreRefusedOrDecoded)
{
    const std::vector<uint8_t> twoByTwo = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x07,
        0x30, 0xca, 0x6c, 0x21, 0xf9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x02, 0x00, 0x00, 0x08, 0x06, 0x00, 0x01, 0x04, 0xff, 0x18, 0x10, 0x00, 0x3b};
    const std::vector<uint8_t> sevenByFive = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x07, 0x00, 0x05, 0x00, 0xa1, 0x00, 0x00, 0x0b, 0xff, 0x07,
        0x30, 0xca, 0x6c, 0x55, 0x95, 0xd1, 0x7a, 0x60, 0x36, 0x21, 0xf9, 0x04, 0x00, 0x00, 0x0d, 0x00,
        0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x05, 0x00, 0x00, 0x08, 0x1b, 0x00, 0x01, 0x0c,
        0x10, 0x10, 0x40, 0xa0, 0x80, 0x01, 0x96, 0x13, 0xee, 0x1c, 0x00, 0x20, 0xc0, 0x11, 0x86, 0x03};
    // A mutant of the seed of the mutation pass below.
    const std::vector<uint8_t> mutant = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x18, 0x00, 0x10, 0x00, 0xe3, 0x00, 0x00, 0x0b, 0xff, 0x07, 0x30,
        0xca, 0x6c, 0x55, 0x95, 0xd1, 0x7a, 0x60, 0x36, 0x9f, 0x2b, 0x9b, 0xc4, 0xf6, 0x00, 0xe9, 0xc1, 0x65,
        0x0e, 0x8c, 0xca, 0x33, 0x57, 0x2f, 0x58, 0x22, 0x94, 0x7d, 0xed, 0xf9, 0xa2, 0xb8, 0x5e, 0xc7, 0x83,
        0xc3, 0xec, 0x4e, 0x28, 0x11, 0x19, 0x8d, 0x36, 0xe4, 0xf2, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x05,
        0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x18, 0x00, 0x10, 0x00, 0x00, 0x08, 0xff, 0x00, 0x01, 0x0c, 0x30,
        0x90, 0x80, 0xc1, 0x03, 0x01, 0x05, 0x10, 0x2c, 0x70, 0x10, 0x80, 0xc0, 0x01, 0x05, 0x0d, 0x04, 0x12,
        0x34, 0x88, 0xf0, 0xc0, 0x82, 0x07, 0x03, 0x2c, 0xd0, 0xd0, 0xd0, 0xd0, 0xd0, 0xd0, 0xd0, 0xd0, 0xd0,
        0xd0, 0xd0, 0x62, 0xd4, 0x98, 0xf1, 0x62, 0xc7, 0x8d, 0x1e, 0x1d, 0x0c, 0x40};
    struct Case
    {
        const char* name;
        // A reference, not a copy: the vectors above must outlive the table of cases.
        const std::vector<uint8_t>& bytes;
        // Whether the file opens and delivers all its rows; it also selects where the message is
        // expected, among the warnings if true and among the errors if false.
        bool opens;
        const char* message;
    };
    const Case cases[] = {
        {"2 x 2, codes past the table", twoByTwo, false, "Image is defective, decoding aborted"},
        {"7 x 5, cut inside its data", sevenByFive, true, "File truncated"},
        {"24 x 16, cut inside its data", mutant, true, "File truncated"},
    };
    auto codec = Codec();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fmttest::MessageRecorder messages;
        const DecodedImage image = DecodeBytes(*codec, std::string(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(image.opened && image.allRows, c.opens);
        const std::vector<std::string>& said = c.opens ? messages.warnings : messages.errors;
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0], c.message);
    }
}

TEST(GifDecoderTest, MutatedFilesDecodeOrFailCleanly)
{
    // The seed has a transparent index, so the mutations start from a file that decodes with
    // alpha.
    const std::string seed = fmttest::WriteGifWithToolkit(MakeGifPicture(24, 16, 16, 5));
    // An empty seed would leave the pass below nothing to mutate.
    ASSERT_FALSE(seed.empty());
    auto codec = Codec();
    EXPECT_GT(fmttest::FuzzDecoder(*codec, seed, 2000, 2.0, 11), 0);
}

} // namespace
