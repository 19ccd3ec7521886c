// Camera raw files through LibRaw: a DNG written with libtiff developed to
// 16-bit RGB (sizes, the turn of its orientation, brightness kept in order),
// the orientation taken out of its metadata, files LibRaw does not take,
// damaged files, and a bounded mutation pass.
#include "formats/ExivMetadata.h"
#include "formats/LibraryCodecs.h"

#include "DngFixtures.h"
#include "LibDecoderSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using fmttest::DecodeBytes;
using fmttest::DecodedImage;
using fmttest::DngSpec;

std::unique_ptr<FormatCodec> Codec()
{
    return std::unique_ptr<FormatCodec>(RawCodec::New());
}

// Points at the three 16-bit samples of one pixel. It holds only for 48-bit RGB rows without
// padding, does not check x and y, and the pointer lasts as long as the image's pixel buffer. In a
// 64-pixel-wide image, x 48 and y 24 give sample (24 * 64 + 48) * 3 = 4752.
const uint16_t* Pixel(const DecodedImage& image, uint32_t x, uint32_t y)
{
    return reinterpret_cast<const uint16_t*>(image.pixels.data()) + (size_t(y) * image.width + x) * 3;
}

TEST(RawDecoderTest, CodecDescribesItself)
{
    auto codec = Codec();
    EXPECT_STREQ(codec->GetDescription().c_str(), "Raw");
    EXPECT_STREQ(codec->GetExtensions().c_str(),
                 "arw;cr2;crw;dcr;dcs;dng;drf;erf;kdc;mos;mrw;nef;nrw;orf;pef;ptx;raf;raw;rw2");
    EXPECT_EQ(codec->NewEncoder(), nullptr);
}

TEST(RawDecoderTest, ADngDevelopsTo48BitRgbInItsOrientation)
{
    // No pixel goldens (LibRaw's defaults decide the development): sizes,
    // and the sensor's bright right half on the side its orientation turns
    // it to, brighter than the dark half in every sample and near neutral.
    enum Side
    {
        kRight,
        kLeft,
        kBottom,
        kTop
    };
    struct Case
    {
        uint16_t orientation;
        uint32_t width, height;
        Side bright;
    };
    // Orientation 1 leaves the bright half on the right and 3 turns the image by 180 degrees,
    // which puts it on the left. Orientation 6 is a quarter turn clockwise, so right becomes
    // bottom, and 8 a quarter turn the other way, so right becomes top; both swap 64 by 48 to 48
    // by 64.
    const Case cases[] = {{1, 64, 48, kRight}, {3, 64, 48, kLeft}, {6, 48, 64, kBottom}, {8, 48, 64, kTop}};
    amtest::TempDir dir;
    auto codec = Codec();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.orientation);
        DngSpec spec;
        spec.orientation = c.orientation;
        const std::string bytes = fmttest::WriteDng(spec, dir / "t.dng");
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(fmttest::ProbeBytes(*codec, bytes));
        const DecodedImage image = DecodeBytes(*codec, bytes);
        ASSERT_TRUE(image.opened && image.allRows);
        EXPECT_EQ(image.format, PF_RGB48);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_DOUBLE_EQ(image.info.GetXDpi(), 96.0);
        const uint32_t w = image.width;
        const uint32_t h = image.height;
        const bool across = c.bright == kRight || c.bright == kLeft;
        // Both probes sit in the middle of their halves, well away from the edge where demosaicing
        // mixes bright and dark. For 64 by 48 they are (16, 24) and (48, 24), for 48 by 64 they
        // are (24, 16) and (24, 48).
        const uint16_t* low = across ? Pixel(image, w / 4, h / 2) : Pixel(image, w / 2, h / 4);
        const uint16_t* high = across ? Pixel(image, 3 * w / 4, h / 2) : Pixel(image, w / 2, 3 * h / 4);
        // The high probe lies to the right or at the bottom, so it is the bright one for those two
        // sides and the dark one for left and top.
        const bool highIsBright = c.bright == kRight || c.bright == kBottom;
        const uint16_t* bright = highIsBright ? high : low;
        const uint16_t* dark = highIsBright ? low : high;
        // The sum is computed as int, so a dark sample near the top of the 16-bit range cannot
        // wrap around and pass by mistake.
        for (int s = 0; s < 3; ++s)
            EXPECT_GT(bright[s], dark[s] + 10000) << "sample " << s;
        EXPECT_LT(std::abs(int(bright[0]) - int(bright[1])), 12000);
        EXPECT_LT(std::abs(int(bright[2]) - int(bright[1])), 12000);
    }
}

TEST(RawDecoderTest, TheOrientationLeavesTheMetadata)
{
    DngSpec spec;
    // The same orientation stands in the DNG's own tag and in the XMP packet. The decoder has
    // already turned the pixels, so either one left behind would make a reader of the metadata
    // turn the image a second time.
    spec.orientation = 6;
    spec.xmp =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "tiff:Orientation=\"6\" xmp:CreatorTool=\"Ampliora XMP\"/></rdf:RDF></x:xmpmeta><?xpacket "
        "end=\"w\"?>";
    amtest::TempDir dir;
    auto codec = Codec();
    const DecodedImage image = DecodeBytes(*codec, fmttest::WriteDng(spec, dir / "t.dng"));
    ASSERT_TRUE(image.opened);
    // The cast gives null both when there is no metadata and when it is of another type, so the
    // next check covers both.
    auto* metadata = dynamic_cast<hvExiv*>(image.info.GetMetadata());
    ASSERT_NE(metadata, nullptr);
    Exiv2::ExifData& exif = metadata->GetExifData();
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")), exif.end());
    // The camera make must still be there; otherwise metadata that was dropped altogether would
    // pass the check above. CreatorTool does the same for the XMP data.
    EXPECT_NE(exif.findKey(Exiv2::ExifKey("Exif.Image.Make")), exif.end());
    Exiv2::XmpData& xmp = metadata->GetXmpData();
    EXPECT_EQ(xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")), xmp.end());
    EXPECT_NE(xmp.findKey(Exiv2::XmpKey("Xmp.xmp.CreatorTool")), xmp.end());
}

TEST(RawDecoderTest, FilesLibRawDoesNotTakeAreRefusedQuietlyWhenProbed)
{
    auto codec = Codec();
    const std::string notRaw = "This is a text file, not a photograph.\n" + std::string(4000, 'x');
    fmttest::MessageRecorder messages;
    EXPECT_FALSE(fmttest::ProbeBytes(*codec, notRaw));
    IxaFilePtr file = fmttest::MemoryStream(notRaw);
    FormatDecoder* decoder = CreateDecoder(codec.get(), file.get());
    EXPECT_FALSE(decoder->ReadHeader(FormatDecoder::kCheckSignature));
    // Has to come before the full decode below, which records one error. Up to this point the
    // probe and the signature check have both refused the text without a message.
    EXPECT_TRUE(messages.errors.empty());
    DeleteDecoder(decoder);
    EXPECT_FALSE(DecodeBytes(*codec, notRaw).opened);
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_FALSE(messages.errors[0].empty());
}

TEST(RawDecoderTest, DamagedFilesFailWithAMessage)
{
    amtest::TempDir dir;
    const std::string whole = fmttest::WriteDng(DngSpec(), dir / "t.dng");
    ASSERT_FALSE(whole.empty());
    struct Case
    {
        const char* name;
        std::string bytes;
        bool mustFail; // else LibRaw may develop what is there
    };
    const Case cases[] = {
        {"empty", std::string(), true},
        {"the first bytes only", whole.substr(0, 8), true},
        {"cut in the pixels", whole.substr(0, whole.size() / 2), false},
    };
    auto codec = Codec();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fmttest::MessageRecorder messages;
        const DecodedImage image = DecodeBytes(*codec, c.bytes);
        const bool decoded = image.opened && image.allRows;
        // Only the first two cases are bound to fail. For the file cut in half, either a complete
        // image or a failure with a message is accepted.
        EXPECT_FALSE(c.mustFail && decoded);
        if (!decoded)
        {
            ASSERT_FALSE(messages.errors.empty());
            EXPECT_FALSE(messages.errors[0].empty());
        }
    }
}

TEST(RawDecoderTest, MutatedFilesDecodeOrFailCleanly)
{
    amtest::TempDir dir;
    DngSpec spec;
    spec.width = 32;
    spec.height = 24;
    const std::string seed = fmttest::WriteDng(spec, dir / "seed.dng");
    // Without a seed there is nothing to mutate, so a DNG that could not be written ends the test
    // here.
    ASSERT_FALSE(seed.empty());
    auto codec = Codec();
    EXPECT_GT(fmttest::FuzzDecoder(*codec, seed, 400, 2.0, 51), 0);
}

} // namespace
