// WebP decoding through libwebp: lossless pixels exact with and without
// alpha, lossy close, the ICC profile and the Exif and XMP chunks, damaged
// and unsupported files, and a bounded mutation pass.
#include "formats/ExivMetadata.h"
#include "formats/LibraryCodecs.h"

#include "LibDecoderSupport.h"
#include "WebPFixtures.h"
#include "support/IccProfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{

using fmttest::BgraPicture;
using fmttest::DecodeBytes;
using fmttest::DecodedImage;

// Runs WebP files, built in memory by the fixtures, through the WebP codec and checks pixels,
// format, metadata and error messages. Two generators supply the pictures: a sample pattern for
// exact lossless comparison, and smooth gradients for lossy files, which need only come out close.
// Whole decodes go through DecodeBytes, which returns a DecodedImage; the tests of header modes
// and of the signature create a decoder over a memory stream and delete it themselves. Where
// errors matter, a MessageRecorder is set up before the decoder runs.
std::unique_ptr<FormatCodec> Codec()
{
    return std::unique_ptr<FormatCodec>(WebPCodec::New());
}

// opaque: every alpha 0xFF; otherwise alpha runs over the whole range.
BgraPicture MakePicture(uint32_t width, uint32_t height, bool opaque)
{
    BgraPicture p{width, height, {}};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t s = 0; s < 4; ++s)
                p.bgra.push_back(s == 3 && opaque ? 0xFF
                                                  : static_cast<uint8_t>(fmttest::TestSample(x, y, s, 255)));
    return p;
}

// A smooth picture, which lossy coding keeps close.
BgraPicture MakeSmoothPicture(uint32_t width, uint32_t height)
{
    // Both sides must be at least 2, since the gradients divide by width - 1 and height - 1. Red
    // stays below 256 while x + y is at most 95; a 48 x 32 picture peaks at 64 + 78 * 2 = 220.
    BgraPicture p{width, height, {}};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            p.bgra.push_back(static_cast<uint8_t>(x * 255 / (width - 1)));
            p.bgra.push_back(static_cast<uint8_t>(y * 255 / (height - 1)));
            p.bgra.push_back(static_cast<uint8_t>(64 + (x + y) * 2));
            p.bgra.push_back(0xFF);
        }
    return p;
}

// The decoded pixels in their format (B, G, R or B, G, R, A) against the picture.
std::vector<uint8_t> Expected(const BgraPicture& p, bool alpha)
{
    // Steps through whole BGRA pixels and drops the fourth byte when alpha is false, so 17 x 9
    // gives 459 bytes instead of 612. Rows follow each other without padding.
    std::vector<uint8_t> out;
    for (size_t i = 0; i < p.bgra.size(); i += 4)
        out.insert(out.end(), p.bgra.begin() + static_cast<long>(i),
                   p.bgra.begin() + static_cast<long>(i + (alpha ? 4 : 3)));
    return out;
}

TEST(WebPDecoderTest, CodecDescribesItself)
{
    auto codec = Codec();
    EXPECT_STREQ(codec->GetDescription().c_str(), "WebP");
    EXPECT_STREQ(codec->GetExtensions().c_str(), "webp");
    // The codec only reads: it offers no encoder.
    EXPECT_EQ(codec->NewEncoder(), nullptr);
}

TEST(WebPDecoderTest, LosslessFilesDecodeExactlyWithAndWithoutAlpha)
{
    struct Case
    {
        uint32_t width, height;
        bool opaque;
        bool extended; // with an ICC chunk, so the alpha flag comes from the VP8X header
    };
    // A 17-pixel row takes 51 bytes in BGR24, not a multiple of 4, so row padding left in the
    // output would show. The last case is extended but opaque: a VP8X header alone must not turn
    // the result into ARGB32.
    const Case cases[] = {{1, 1, true, false},
                          {17, 9, true, false},
                          {17, 9, false, false},
                          {64, 3, false, true},
                          {40, 33, true, true}};
    auto codec = Codec();
    const std::vector<uint8_t> icc = amtest::SrgbIccProfile();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.opaque ? " opaque" : " alpha")
                                        << (c.extended ? " extended" : " simple"));
        const BgraPicture picture = MakePicture(c.width, c.height, c.opaque);
        std::string bytes = fmttest::EncodeLosslessWebP(picture);
        if (c.extended)
            bytes = fmttest::AddWebPChunks(bytes, {{"ICCP", std::string(icc.begin(), icc.end())}});
        // Catches a failed encoding as well as a failed assembly, as both fixtures return an empty
        // string.
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(fmttest::ProbeBytes(*codec, bytes));
        const DecodedImage image = DecodeBytes(*codec, bytes);
        ASSERT_TRUE(image.opened && image.allRows);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.format, c.opaque ? PF_BGR24 : PF_ARGB32);
        EXPECT_EQ(image.pixels, Expected(picture, !c.opaque));
        // These files carry no resolution, so this is the value the decoder reports by default.
        EXPECT_DOUBLE_EQ(image.info.GetXDpi(), 96.0);
    }
}

TEST(WebPDecoderTest, LossyFilesDecodeClose)
{
    const BgraPicture picture = MakeSmoothPicture(48, 32);
    auto codec = Codec();
    // Lossy WebP stores colour at half resolution, so even quality 95 does not return the exact
    // bytes.
    const DecodedImage image = DecodeBytes(*codec, fmttest::EncodeLossyWebP(picture, 95));
    ASSERT_TRUE(image.opened && image.allRows);
    ASSERT_EQ(image.format, PF_BGR24);
    const std::vector<uint8_t> expected = Expected(picture, false);
    // The loop below indexes both vectors by expected's size, so a mismatch has to stop the test
    // here.
    ASSERT_EQ(image.pixels.size(), expected.size());
    // Tracks the largest difference of any single channel byte. One bad pixel is enough to fail,
    // where an average would hide it.
    int worst = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(int(image.pixels[i]) - int(expected[i])));
    EXPECT_LE(worst, 12);
}

TEST(WebPDecoderTest, ProfileExifAndXmpChunksAreKept)
{
    const std::vector<uint8_t> icc = amtest::AdobeCompatibleIccProfile();
    Exiv2::ExifData exif;
    exif["Exif.Image.Artist"] = "Ampliora test";
    Exiv2::Blob exifBlob;
    // Gives a bare TIFF block, little-endian as asked, which goes into the EXIF chunk unchanged.
    Exiv2::ExifParser::encode(exifBlob, Exiv2::littleEndian, exif);
    const std::string xmp =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreatorTool=\"Ampliora XMP\"/></rdf:RDF></x:xmpmeta>"
        "<?xpacket end=\"w\"?>";
    // The Exif and XMP texts differ, so the checks below can tell which chunk a value came from.
    const std::string bytes = fmttest::AddWebPChunks(fmttest::EncodeLosslessWebP(MakePicture(8, 8, true)),
                                                     {{"ICCP", std::string(icc.begin(), icc.end())},
                                                      {"EXIF", std::string(exifBlob.begin(), exifBlob.end())},
                                                      {"XMP ", xmp}});
    ASSERT_FALSE(bytes.empty());
    auto codec = Codec();
    const DecodedImage image = DecodeBytes(*codec, bytes);
    ASSERT_TRUE(image.opened && image.allRows);
    ASSERT_NE(image.info.GetIccProfile(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(image.info.GetIccProfileData(),
                                   image.info.GetIccProfileData() + image.info.GetIccProfileSize()),
              icc);
    EXPECT_STREQ(image.info.GetIccProfile()->GetDescription().c_str(), "ICC Profile");
    // The cast gives null both for missing metadata and for metadata of another class, so one
    // assertion covers the two.
    auto* metadata = dynamic_cast<hvExiv*>(image.info.GetMetadata());
    ASSERT_NE(metadata, nullptr);
    // findKey returns end() when the key is absent; asserting on that first keeps the iterator
    // from being dereferenced.
    const auto artist = metadata->GetExifData().findKey(Exiv2::ExifKey("Exif.Image.Artist"));
    ASSERT_NE(artist, metadata->GetExifData().end());
    EXPECT_EQ(artist->toString(), "Ampliora test");
    const auto tool = metadata->GetXmpData().findKey(Exiv2::XmpKey("Xmp.xmp.CreatorTool"));
    ASSERT_NE(tool, metadata->GetXmpData().end());
    EXPECT_EQ(tool->toString(), "Ampliora XMP");
}

TEST(WebPDecoderTest, HeaderModesReadTheProfileFirstAndTheMetadataSecond)
{
    const std::vector<uint8_t> icc = amtest::SrgbIccProfile();
    Exiv2::ExifData exif;
    exif["Exif.Image.Artist"] = "Ampliora test";
    Exiv2::Blob exifBlob;
    Exiv2::ExifParser::encode(exifBlob, Exiv2::littleEndian, exif);
    const std::string bytes =
        fmttest::AddWebPChunks(fmttest::EncodeLossyWebP(MakeSmoothPicture(32, 24), 80),
                               {{"ICCP", std::string(icc.begin(), icc.end())},
                                {"EXIF", std::string(exifBlob.begin(), exifBlob.end())}});
    auto codec = Codec();
    // The same file is read in both modes. Size and profile must be there each time, and no pixels
    // are asked for.
    for (int mode : {FormatDecoder::kReadHeader, FormatDecoder::kReadMetadata})
    {
        SCOPED_TRACE(mode);
        // The stream is declared before the decoder and lives to the end of the pass, so it is
        // still there when the decoder is deleted.
        IxaFilePtr file = fmttest::MemoryStream(bytes);
        FormatDecoder* decoder = CreateDecoder(codec.get(), file.get());
        ASSERT_TRUE(decoder->ReadHeader(mode));
        EXPECT_EQ(decoder->GetInfo()->GetWidth(), 32u);
        EXPECT_EQ(decoder->GetInfo()->GetHeight(), 24u);
        EXPECT_NE(decoder->GetInfo()->GetIccProfile(), nullptr);
        // Compares two truth values: metadata must be present in metadata mode and absent in
        // header mode, although the file holds an EXIF chunk both times.
        EXPECT_EQ(decoder->GetInfo()->GetMetadata() != nullptr, mode == FormatDecoder::kReadMetadata);
        DeleteDecoder(decoder);
    }
}

TEST(WebPDecoderTest, DamagedAndUnsupportedFilesFailWithAMessage)
{
    const std::string simple = fmttest::EncodeLosslessWebP(MakePicture(16, 16, false));
    const std::vector<uint8_t> icc = amtest::SrgbIccProfile();
    std::string wrongCanvas = fmttest::AddWebPChunks(simple, {{"ICCP", std::string(icc.begin(), icc.end())}});
    // Makes sure the edit below hits the intended field. After the 12-byte RIFF header come the
    // chunk name, its size at 16 and the flags at 20; the canvas width minus one starts at 24, so
    // 15 becomes 30.
    ASSERT_EQ(wrongCanvas.substr(12, 4), "VP8X");
    wrongCanvas[24] = 30; // canvas width 31 for a 16-pixel image
    const std::string animation =
        fmttest::EncodeWebPAnimation({MakePicture(12, 12, false), MakePicture(12, 12, true)});
    ASSERT_FALSE(animation.empty());
    std::string damagedData = fmttest::EncodeLossyWebP(MakeSmoothPicture(32, 32), 80);
    // The first 40 bytes stay whole. They include the RIFF header (12), the chunk header (8) and
    // the frame header with the picture size (10), so the file still looks valid until its
    // compressed data is read.
    for (size_t i = 40; i < damagedData.size(); ++i)
        damagedData[i] = static_cast<char>(0xFF);

    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // Twenty bytes are just the RIFF header and the first chunk's header, with no image data
    // behind them. The animation is well formed and is refused as unsupported, with the same
    // message as the damaged files.
    const Case cases[] = {
        {"cut in half", simple.substr(0, simple.size() / 2)},
        {"header only", simple.substr(0, 20)},
        {"canvas larger than the image", wrongCanvas},
        {"animation", animation},
        {"damaged image data", damagedData},
    };
    auto codec = Codec();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new recorder for each case keeps the count of errors from adding up across cases.
        fmttest::MessageRecorder messages;
        const DecodedImage image = DecodeBytes(*codec, c.bytes);
        EXPECT_FALSE(image.opened);
        // Exactly one message is wanted: a silent failure and a fault reported twice both fail
        // here.
        ASSERT_EQ(messages.errors.size(), 1u);
        EXPECT_EQ(messages.errors[0], "File read error");
    }
}

TEST(WebPDecoderTest, TheSignatureCheckNamesWhatIsWrong)
{
    struct Case
    {
        std::string bytes;
        bool accepted;
        const char* error;
    };
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes inside the literals; a plain C string would end at the
    // first one. The accepted case stops right after the chunk name, so the check needs no image
    // data. The last has 10 bytes, two short of the 12 that hold RIFF, size and WEBP.
    const Case cases[] = {{"RIFF\x10\0\0\0WEBPVP8L"s, true, nullptr},
                          {"RIFF\x10\0\0\0WEBX"s, false, "Unknown header"},
                          {"RIFF\x10\0\0\0WE"s, false, "File truncated"}};
    auto codec = Codec();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        fmttest::MessageRecorder messages;
        IxaFilePtr file = fmttest::MemoryStream(c.bytes);
        FormatDecoder* decoder = CreateDecoder(codec.get(), file.get());
        EXPECT_EQ(decoder->ReadHeader(FormatDecoder::kCheckSignature), c.accepted);
        // A null error marks the accepted case, where no message at all may appear.
        if (c.error)
        {
            ASSERT_EQ(messages.errors.size(), 1u);
            EXPECT_EQ(messages.errors[0], c.error);
        }
        else
        {
            EXPECT_TRUE(messages.errors.empty());
        }
        DeleteDecoder(decoder);
    }
}

TEST(WebPDecoderTest, MutatedFilesDecodeOrFailCleanly)
{
    // The lossless input has alpha and an ICC chunk, giving the mutations an extended header and a
    // profile to hit; the lossy one is a simple file without either.
    const std::vector<uint8_t> icc = amtest::SrgbIccProfile();
    const std::string lossless =
        fmttest::AddWebPChunks(fmttest::EncodeLosslessWebP(MakePicture(20, 12, false)),
                               {{"ICCP", std::string(icc.begin(), icc.end())}});
    const std::string lossy = fmttest::EncodeLossyWebP(MakeSmoothPicture(24, 16), 70);
    auto codec = Codec();
    EXPECT_GT(fmttest::FuzzDecoder(*codec, lossless, 1500, 1.5, 21), 0);
    EXPECT_GT(fmttest::FuzzDecoder(*codec, lossy, 1500, 1.5, 22), 0);
}

} // namespace
