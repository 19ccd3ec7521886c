// GIF decoding through the toolkit's decoder: pixels against the picture the
// toolkit's encoder wrote, transparency, the first frame of an animation, cut
// and damaged files, and a bounded mutation pass.
#include "formats/LibraryCodecs.h"

#include "GifFixtures.h"
#include "LibDecoderSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using fmttest::DecodeBytes;
using fmttest::DecodedImage;
using fmttest::GifPicture;
using fmttest::MakeGifPicture;
using fmttest::MakeRawGif;
using fmttest::RawGifLayout;

std::unique_ptr<FormatCodec> Codec()
{
    return std::unique_ptr<FormatCodec>(GifCodec::New());
}

// The decoded pixel (x, y) against the picture: B, G, R from the palette and,
// with alpha, 0 exactly at the transparent index.
void ExpectPicture(const DecodedImage& image, const GifPicture& picture, uint32_t rows)
{
    const bool alpha = image.format == PF_ARGB32;
    const uint32_t step = alpha ? 4 : 3;
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < picture.width; ++x)
        {
            const uint8_t d = picture.indices[y * picture.width + x];
            const uint8_t* px = image.pixels.data() + (size_t(y) * picture.width + x) * step;
            ASSERT_EQ(px[0], picture.palette[d * 3 + 2]) << x << "," << y;
            ASSERT_EQ(px[1], picture.palette[d * 3 + 1]) << x << "," << y;
            ASSERT_EQ(px[2], picture.palette[d * 3]) << x << "," << y;
            if (alpha)
            {
                ASSERT_EQ(px[3], d == picture.transparentIndex ? 0 : 0xFF) << x << "," << y;
            }
        }
}

TEST(GifDecoderTest, CodecDescribesItself)
{
    auto codec = Codec();
    EXPECT_STREQ(codec->GetDescription().c_str(), "GIF - Graphics Interchange Format");
    EXPECT_STREQ(codec->GetExtensions().c_str(), "gif");
    EXPECT_EQ(codec->NewEncoder(), nullptr);
}

TEST(GifDecoderTest, ToolkitWrittenPicturesDecodePixelForPixel)
{
    struct Case
    {
        uint32_t width, height, colours;
        int transparent;
    };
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
        ASSERT_TRUE(image.opened && image.allRows);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.format, c.transparent >= 0 ? PF_ARGB32 : PF_BGR24);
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
    layout.codeSize = 2;
    auto codec = Codec();
    const DecodedImage image = DecodeBytes(*codec, MakeRawGif(layout));
    ASSERT_TRUE(image.opened && image.allRows);
    const std::vector<uint8_t> expected = {
        layout.picture.palette[2], layout.picture.palette[1], layout.picture.palette[0], 0, 0, 0,
        layout.picture.palette[5], layout.picture.palette[4], layout.picture.palette[3], 0, 0, 0};
    EXPECT_EQ(image.pixels, expected);
}

TEST(GifDecoderTest, ACutFileStillOpens)
{
    const GifPicture picture = MakeGifPicture(64, 64, 256);
    std::string bytes = fmttest::WriteGifWithToolkit(picture);
    ASSERT_GT(bytes.size(), 2000u);
    bytes.resize(bytes.size() / 2);
    fmttest::MessageRecorder messages;
    auto codec = Codec();
    const DecodedImage image = DecodeBytes(*codec, bytes);
    ASSERT_TRUE(image.opened && image.allRows);
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 64u);
    ExpectPicture(image, picture, 4); // the rows before the cut
    EXPECT_TRUE(messages.errors.empty());
}

TEST(GifDecoderTest, DamagedFilesFailWithAMessage)
{
    const GifPicture small = MakeGifPicture(4, 4, 4);
    RawGifLayout valid;
    valid.picture = small;
    valid.tableColours = 4;
    valid.codeSize = 2;
    const std::string whole = MakeRawGif(valid);

    RawGifLayout zeroWidth = valid;
    zeroWidth.declaredWidth = 0x10000; // written as 0
    RawGifLayout codeSize12 = valid;
    codeSize12.codeSize = 12;
    RawGifLayout huge = valid;
    huge.declaredWidth = 60000;
    huge.declaredHeight = 60000;

    struct Case
    {
        const char* name;
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {
        {"no signature", "PNG" + whole.substr(3), "Unknown header"},
        {"header only", whole.substr(0, 10), "File truncated"},
        {"cut before the image", whole.substr(0, 13 + 12 + 5), "File truncated"},
        {"trailer before any image", whole.substr(0, 13 + 12) + ";", "Unknown error"},
        {"zero width", MakeRawGif(zeroWidth), "Unknown error"},
        {"code size 12", MakeRawGif(codeSize12), "Unknown error"},
        {"60000 x 60000 from a few bytes", MakeRawGif(huge), "Unknown error"},
    };
    auto codec = Codec();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fmttest::MessageRecorder messages;
        const DecodedImage image = DecodeBytes(*codec, c.bytes);
        EXPECT_FALSE(image.opened);
        ASSERT_EQ(messages.errors.size(), 1u);
        EXPECT_EQ(messages.errors[0], c.error);
    }
}

TEST(GifDecoderTest, MutatedFilesDecodeOrFailCleanly)
{
    const std::string seed = fmttest::WriteGifWithToolkit(MakeGifPicture(24, 16, 16, 5));
    ASSERT_FALSE(seed.empty());
    auto codec = Codec();
    EXPECT_GT(fmttest::FuzzDecoder(*codec, seed, 2000, 2.0, 11), 0);
}

} // namespace
