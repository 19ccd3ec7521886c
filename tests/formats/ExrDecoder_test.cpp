// OpenEXR decoding through the RGBA interface: every half value widened
// exactly, data windows away from the origin, compressions, tiles and
// luminance files, the working formats the rest of the system converts to,
// damaged files, and a bounded mutation pass.
#include "formats/LibraryCodecs.h"
#include "tessary/ConvertPixelRow.h"

#include "ExrFixtures.h"
#include "LibDecoderSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{

using fmttest::DecodeBytes;
using fmttest::DecodedImage;
using fmttest::HalfPicture;

// Writes small OpenEXR pictures in memory with the fixtures, decodes them through the codec and
// compares the samples with the half values that went in. HalfPicture is the reference throughout:
// WriteExr or WriteTiledExr turns it into bytes, DecodeBytes turns those into a DecodedImage, and
// ExpectPicture matches the two bit for bit. Luminance files and converted formats are compared
// within a tolerance instead. The failure tests pass damaged bytes through the same path and read
// the reported errors from a MessageRecorder. ExpectPicture requires the format named by this
// constant, four floats per pixel.
constexpr uint32_t kRgbaFloat = 0x44009C;

std::unique_ptr<FormatCodec> Codec()
{
    return std::unique_ptr<FormatCodec>(ExrCodec::New());
}

// Points into the image's own pixel storage, so it is usable only while the image lives. Sample s
// of pixel i is at i * 4 + s, which holds only for images decoded in the float format.
const float* Floats(const DecodedImage& image)
{
    return reinterpret_cast<const float*>(image.pixels.data());
}

// Bit-exact comparison, so that NaN payloads and the sign of zero count too.
void ExpectSameFloat(float actual, float expected, size_t index)
{
    uint32_t a;
    uint32_t e;
    std::memcpy(&a, &actual, 4);
    std::memcpy(&e, &expected, 4);
    // A fatal assertion leaves only this helper, so the caller's loop goes on and reports further
    // differing samples too.
    ASSERT_EQ(a, e) << "sample " << index << ": " << actual << " against " << expected;
}

void ExpectPicture(const DecodedImage& image, const HalfPicture& p)
{
    // Size and format are asserted before any sample is read, because the loop below indexes the
    // decoded floats by the picture's pixel count.
    ASSERT_EQ(image.width, static_cast<uint32_t>(p.Width()));
    ASSERT_EQ(image.height, static_cast<uint32_t>(p.Height()));
    ASSERT_EQ(image.format, PixelFormat::FromLcmsType(kRgbaFloat));
    const float* f = Floats(image);
    for (size_t i = 0; i < p.pixels.size(); ++i)
    {
        const Imf::Rgba& px = p.pixels[i];
        // The half converts to float implicitly here, so the library's own widening is the
        // reference value.
        ExpectSameFloat(f[i * 4], px.r, i * 4);
        ExpectSameFloat(f[i * 4 + 1], px.g, i * 4 + 1);
        ExpectSameFloat(f[i * 4 + 2], px.b, i * 4 + 2);
        ExpectSameFloat(f[i * 4 + 3], px.a, i * 4 + 3);
    }
}

TEST(ExrDecoderTest, CodecDescribesItself)
{
    auto codec = Codec();
    EXPECT_STREQ(codec->GetDescription().c_str(), "EXR - EXR Documents");
    EXPECT_STREQ(codec->GetExtensions().c_str(), "exr");
    EXPECT_EQ(codec->NewEncoder(), nullptr);
}

TEST(ExrDecoderTest, LosslessCompressionsDecodeExactly)
{
    // Only lossless methods belong in this list, since ExpectPicture tolerates no difference at
    // all.
    const Imf::Compression compressions[] = {Imf::NO_COMPRESSION, Imf::RLE_COMPRESSION, Imf::ZIPS_COMPRESSION,
                                             Imf::ZIP_COMPRESSION, Imf::PIZ_COMPRESSION};
    // Box corners are inclusive, so this is 37 x 41 pixels. With ZIP's blocks of 16 lines and
    // PIZ's of 32, the last block is a partial one.
    const HalfPicture picture = fmttest::MakeHalfPicture(Imath::Box2i({0, 0}, {36, 40}));
    auto codec = Codec();
    for (Imf::Compression compression : compressions)
    {
        SCOPED_TRACE(compression);
        const std::string bytes = fmttest::WriteExr(picture, compression);
        EXPECT_TRUE(fmttest::ProbeBytes(*codec, bytes));
        const DecodedImage image = DecodeBytes(*codec, bytes);
        ASSERT_TRUE(image.opened && image.allRows);
        ExpectPicture(image, picture);
        // WriteExr sets neither a pixel density nor a colour profile, so these are the values the
        // decoder gives when the file has none.
        EXPECT_DOUBLE_EQ(image.info.GetXDpi(), 96.0);
        EXPECT_EQ(image.info.GetIccProfile(), nullptr);
    }
}

TEST(ExrDecoderTest, TheDataWindowGivesSizeAndFirstRow)
{
    // Line 0 is y = 5; the width is max x + 11.
    const HalfPicture picture = fmttest::MakeHalfPicture(Imath::Box2i({-10, 5}, {13, 20}));
    auto codec = Codec();
    const DecodedImage image = DecodeBytes(*codec, fmttest::WriteExr(picture, Imf::ZIP_COMPRESSION));
    ASSERT_TRUE(image.opened && image.allRows);
    // Both corners count: 13 - (-10) + 1 = 24 columns, and for the height 20 - 5 + 1 = 16 rows.
    EXPECT_EQ(image.width, 13u + 11u);
    EXPECT_EQ(image.height, 16u);
    ExpectPicture(image, picture);
}

TEST(ExrDecoderTest, TiledFilesDecodeExactly)
{
    // The window is 48 x 35, so 16-pixel tiles fill three columns exactly while the third row of
    // tiles holds only 3 lines. The negative min y puts the first row above the origin.
    const HalfPicture picture = fmttest::MakeHalfPicture(Imath::Box2i({3, -4}, {50, 30}));
    auto codec = Codec();
    const DecodedImage image = DecodeBytes(*codec, fmttest::WriteTiledExr(picture, 16));
    ASSERT_TRUE(image.opened && image.allRows);
    ExpectPicture(image, picture);
}

TEST(ExrDecoderTest, EveryHalfValueWidensExactly)
{
    // One pixel per four half bit patterns: all 65536 of them.
    HalfPicture picture{Imath::Box2i({0, 0}, {255, 63}), {}};
    // 256 x 64 pixels of four samples make 65536, and pixel i / 4 starts with pattern i. A decoded
    // sample's index therefore equals its half bit pattern, which the spot checks below rely on.
    for (uint32_t i = 0; i < 65536; i += 4)
    {
        Imf::Rgba px;
        // Setting the bits directly keeps NaN payloads and subnormals as they are, with no float
        // conversion on the way in.
        px.r.setBits(static_cast<uint16_t>(i));
        px.g.setBits(static_cast<uint16_t>(i + 1));
        px.b.setBits(static_cast<uint16_t>(i + 2));
        px.a.setBits(static_cast<uint16_t>(i + 3));
        picture.pixels.push_back(px);
    }
    auto codec = Codec();
    const DecodedImage image = DecodeBytes(*codec, fmttest::WriteExr(picture, Imf::NO_COMPRESSION));
    ASSERT_TRUE(image.opened && image.allRows);
    const float* f = Floats(image);
    EXPECT_EQ(f[0x3C00], 1.0f);
    EXPECT_EQ(f[0x0001], std::ldexp(1.0f, -24)); // the smallest subnormal
    EXPECT_TRUE(std::isinf(f[0x7C00]) && f[0x7C00] > 0);
    EXPECT_TRUE(std::isnan(f[0x7E00]));
    EXPECT_TRUE(std::signbit(f[0x8000]) && f[0x8000] == 0.0f);
    ExpectPicture(image, picture);
}

TEST(ExrDecoderTest, LuminanceFilesGiveGreyRgbAndOpaqueAlpha)
{
    HalfPicture picture = fmttest::MakeHalfPicture(Imath::Box2i({0, 0}, {15, 7}));
    for (Imf::Rgba& px : picture.pixels)
    {
        // MakeHalfPicture starts at -0.5, so its values are folded to positive first.
        px.r = std::fabs(float(px.r)); // luminance files hold no negative values
        // With equal channels the weighted luminance equals the channel value, apart from
        // rounding, which the tolerance below allows for.
        px.g = px.b = px.r;
        px.a = 1.0f;
    }
    auto codec = Codec();
    const DecodedImage image =
        DecodeBytes(*codec, fmttest::WriteExr(picture, Imf::ZIP_COMPRESSION, Imf::WRITE_Y));
    ASSERT_TRUE(image.opened && image.allRows);
    const float* f = Floats(image);
    for (size_t i = 0; i < picture.pixels.size(); ++i)
    {
        EXPECT_NEAR(f[i * 4], float(picture.pixels[i].r), 1e-3f) << i;
        EXPECT_EQ(f[i * 4], f[i * 4 + 1]) << i;
        EXPECT_EQ(f[i * 4], f[i * 4 + 2]) << i;
        // WRITE_Y stores no alpha channel, so the opaque value has to be filled in on reading.
        EXPECT_EQ(f[i * 4 + 3], 1.0f) << i;
    }
}

TEST(ExrDecoderTest, RowsReachTheWorkingFormatsClampedToTheUnitRange)
{
    // The filters work on the 16-bit working format of the image's colour
    // model; the decoder's rows convert into it (and into 8-bit layouts)
    // with float samples clamped to 0..1.
    HalfPicture picture{Imath::Box2i({0, 0}, {4, 0}), {}};
    const float values[5] = {-0.25f, 0.0f, 0.5f, 1.0f, 3.0f};
    for (float v : values)
        picture.pixels.push_back(Imf::Rgba(v, v, v, v));
    const std::string bytes = fmttest::WriteExr(picture, Imf::NO_COMPRESSION);
    auto codec = Codec();

    const PixelFormat working = PixelFormat::FromLcmsType(kRgbaFloat).GetWorkingFormat(16);
    EXPECT_EQ(working.GetLcmsType(), lcmsword::RGBA_16);
    const DecodedImage wide = DecodeBytes(*codec, bytes, working);
    ASSERT_TRUE(wide.opened && wide.allRows);
    // Half scale falls between two integers, 0.5 * 65535 = 32767.5, so a tolerance of 1 accepts
    // either rounding. -0.25 clamps to 0 and 3.0 to 65535.
    const uint16_t expected16[5] = {0, 0, 32768, 65535, 65535};
    for (int i = 0; i < 5; ++i)
        for (int s = 0; s < 4; ++s)
        {
            uint16_t v;
            std::memcpy(&v, wide.pixels.data() + (i * 4 + s) * 2, 2);
            EXPECT_NEAR(v, expected16[i], 1) << "pixel " << i << " sample " << s;
        }

    const DecodedImage narrow = DecodeBytes(*codec, bytes, PixelFormat(PF_ARGB32));
    ASSERT_TRUE(narrow.opened && narrow.allRows);
    const uint8_t expected8[5] = {0, 0, 128, 255, 255};
    // All four samples of a pixel are equal, so this checks scaling and clamping but not the
    // channel order.
    for (int i = 0; i < 5; ++i)
        for (int s = 0; s < 4; ++s)
            EXPECT_NEAR(narrow.pixels[i * 4 + s], expected8[i], 1) << "pixel " << i << " sample " << s;
}

TEST(ExrDecoderTest, DamagedFilesFailWithTheLibrarysMessage)
{
    const std::string whole =
        fmttest::WriteExr(fmttest::MakeHalfPicture(Imath::Box2i({0, 0}, {31, 31})), Imf::ZIP_COMPRESSION);
    std::string badWindow = whole;
    const size_t window = badWindow.find("dataWindow");
    ASSERT_NE(window, std::string::npos);
    // dataWindow: name, "box2i", size, then min x, min y, max x, max y; max x below min x.
    const size_t maxX = window + std::strlen("dataWindow") + 1 + std::strlen("box2i") + 1 + 4 + 8;
    const int32_t negative = -100;
    std::memcpy(&badWindow[maxX], &negative, 4);

    struct Case
    {
        const char* name;
        std::string bytes;
        bool opens;
    };
    // Only the file cut in its pixels keeps a whole header, so it opens and must fail later, while
    // rows are read.
    const Case cases[] = {
        {"magic only", whole.substr(0, 4), false},
        {"cut in the header", whole.substr(0, 200), false},
        {"cut in the pixels", whole.substr(0, whole.size() - 300), true},
        {"data window max x below min x", badWindow, false},
    };
    auto codec = Codec();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each case ensures that errors[0] comes from this file.
        fmttest::MessageRecorder messages;
        const DecodedImage image = DecodeBytes(*codec, c.bytes);
        EXPECT_EQ(image.opened, c.opens);
        EXPECT_FALSE(image.opened && image.allRows);
        ASSERT_FALSE(messages.errors.empty());
        EXPECT_FALSE(messages.errors[0].empty());
        // An empty pair of quotes would mean that the message quotes a blank text.
        EXPECT_EQ(messages.errors[0].find("\"\""), std::string::npos) << messages.errors[0];
    }
}

TEST(ExrDecoderTest, TheSignatureCheckIsSilent)
{
    auto codec = Codec();
    fmttest::MessageRecorder messages;
    // Three of the four signature bytes match and only the last is wrong, so a check of the first
    // three alone would accept it.
    IxaFilePtr file = fmttest::MemoryStream("v/1\x02 not quite");
    FormatDecoder* decoder = CreateDecoder(codec.get(), file.get());
    EXPECT_FALSE(decoder->ReadHeader(FormatDecoder::kCheckSignature));
    EXPECT_TRUE(messages.errors.empty());
    DeleteDecoder(decoder);
    // The four signature bytes are enough for the probe, although no header follows them.
    EXPECT_TRUE(fmttest::ProbeBytes(*codec, "v/1\x01"));
}

TEST(ExrDecoderTest, MutatedFilesDecodeOrFailCleanly)
{
    // At 23 x 12 pixels the whole picture fits in one compressed block for ZIP as well as PIZ, and
    // its window lies off the origin.
    const HalfPicture picture = fmttest::MakeHalfPicture(Imath::Box2i({-2, 3}, {20, 14}));
    auto codec = Codec();
    EXPECT_GT(fmttest::FuzzDecoder(*codec, fmttest::WriteExr(picture, Imf::ZIP_COMPRESSION), 1000, 1.5, 31),
              0);
    EXPECT_GT(fmttest::FuzzDecoder(*codec, fmttest::WriteExr(picture, Imf::PIZ_COMPRESSION), 1000, 1.5, 32),
              0);
}

} // namespace
