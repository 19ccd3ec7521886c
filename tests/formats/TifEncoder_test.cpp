// The TIFF encoder: every accepted format round-trips under every
// compression, the tags it writes, the compression and strip rules, byte
// order, ICC profile and the rewritten Photoshop resources.
#include "formats/TifCodec.h"

#include "formats/SaveFormatSettings.h"
#include "tif/TifFormats.h"
#include "tif/TifPhotoshop.h"

#include "CodecProfiles.h"
#include "CodecTestUtil.h"
#include "MessageRecorder.h"
#include "TiffFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using fmttest::Be32;
using fmttest::PhotoshopResource;
using fmttest::RawImage;

// Settings are global to the process, so a test holds one of these as a named local. The
// destructor puts the old settings back even when a failed ASSERT returns early, and an unnamed
// temporary would restore them before anything was encoded.
struct SettingsScope
{
    // The byte order is 'l' or 'b'. It comes before the quality, so a test that wants its own JPEG
    // quality has to spell out the byte order too.
    explicit SettingsScope(int compression, char byteOrder = 'l', int jpegQuality = 100)
        : previous(GetSaveFormatSettings())
    {
        // Starting from a copy of the current settings leaves the fields that have nothing to do
        // with TIFF as they were.
        SaveFormatSettings s = previous;
        s.tiffCompression = compression;
        s.tiffByteOrder = byteOrder;
        s.tiffJpegQuality = jpegQuality;
        SetSaveFormatSettings(s);
    }
    ~SettingsScope() { SetSaveFormatSettings(previous); }
    SaveFormatSettings previous;
};

// A fresh encoder per call keeps state from leaking between saves. sx and sy tell the encoder how
// much the image was resized before saving; they do not resize the rows, they scale what is
// measured in pixels, such as Photoshop guides.
bool Encode(const hv::ImageInfo& info, const RawImage& image, std::string& out, double sx = 1, double sy = 1)
{
    TifEncoder encoder;
    return fmttest::EncodeImage(encoder, info, image, out, sx, sy);
}

fmttest::DecodeResult Decode(const std::string& bytes)
{
    return fmttest::DecodeBytes(new TifDecoder(), bytes);
}

// One pixel format code with the three tag values its file must carry. samples counts alpha as
// well, so CMYK with alpha has five.
struct FormatCase
{
    uint32_t format;
    uint16_t bits, photometric, samples;
};

// Photometric 1 is grey with black as zero, 2 is RGB, 5 is separated inks and 8 is CIELab. Each
// 8-bit layout has a 16-bit partner, so a mistake in sample width shows up beside a passing case.
const FormatCase kFormats[] = {
    {10, 8, 1, 1},      {19, 8, 2, 3},       {22, 8, 2, 4},       {0x60021, 8, 5, 4},
    {0x600A1, 8, 5, 5}, {23, 8, 5, 4},       {11, 16, 1, 1},      {24, 16, 2, 3},
    {27, 16, 2, 4},     {0x60022, 16, 5, 4}, {0x600A2, 16, 5, 5}, {28, 16, 5, 4},
    {0xA0019, 8, 8, 3}, {0xA001A, 16, 8, 3}, {0xA0099, 8, 8, 4},  {0xA009A, 16, 8, 4},
};

// The format as the decoder gives it back.
uint32_t ReadBackAs(uint32_t format)
{
    // Formats 23 and 0x60021 both give 8 bits, photometric 5 and 4 samples, so the file cannot
    // tell them apart and the decoder has to settle on one. The 16-bit pair behaves the same way.
    switch (format)
    {
    case 23:
        return 0x60021; // plain CMYK reads as the colour-management CMYK
    case 28:
        return 0x60022;
    default:
        return format;
    }
}

TEST(TifEncoder, EveryFormatRoundTripsUnderLosslessCompression)
{
    for (int compression : {kTiffCompressionNone, kTiffCompressionLzw, kTiffCompressionZip})
    {
        SettingsScope settings(compression);
        for (const FormatCase& c : kFormats)
        {
            // The odd width gives row lengths that are not multiples of four: 23 pixels of 3 bytes
            // make 69. Padding wrongly added to or dropped from a row would shift the data and
            // break the byte comparison.
            const RawImage image = fmttest::PatternImage(23, 9, PixelFormat(int32_t(c.format)), c.format);
            std::string file;
            ASSERT_TRUE(Encode(fmttest::InfoFor(image), image, file)) << std::hex << c.format;
            // The tags are read through libtiff and not through TifDecoder, so an encoder and a
            // decoder that share the same mistake cannot hide it.
            const fmttest::TiffReader tags(file);
            ASSERT_TRUE(tags.tif);
            EXPECT_EQ(tags.Field<uint16_t>(TIFFTAG_BITSPERSAMPLE), c.bits) << std::hex << c.format;
            EXPECT_EQ(tags.Field<uint16_t>(TIFFTAG_PHOTOMETRIC), c.photometric) << std::hex << c.format;
            EXPECT_EQ(tags.Field<uint16_t>(TIFFTAG_SAMPLESPERPIXEL), c.samples) << std::hex << c.format;
            const uint16_t expected = compression == kTiffCompressionLzw   ? COMPRESSION_LZW
                                      : compression == kTiffCompressionZip ? COMPRESSION_DEFLATE
                                                                           : COMPRESSION_NONE;
            EXPECT_EQ(tags.Field<uint16_t>(TIFFTAG_COMPRESSION), expected);
            const fmttest::DecodeResult r = Decode(file);
            ASSERT_TRUE(r.allRows) << std::hex << c.format;
            EXPECT_EQ(uint32_t(r.info.GetPixelFormat().GetCode()), ReadBackAs(c.format));
            // The bytes have to match exactly even where the format code changes, as with 23 and
            // 28: the code is another name for the same samples.
            EXPECT_EQ(r.image.bytes, image.bytes) << std::hex << c.format << " compression " << compression;
        }
    }
}

TEST(TifEncoder, JpegCompressionFor8BitImagesWithoutAlpha)
{
    SettingsScope settings(kTiffCompressionJpeg, 'l', 90);
    struct Case
    {
        int format;
        uint16_t compression;
    };
    // Formats 19 and 10 have 8-bit samples and no alpha, so they may use JPEG. Format 22 has alpha
    // and falls back to Deflate, while 24 has 16-bit samples and is stored uncompressed at this
    // size.
    for (const Case& c : {Case{19, COMPRESSION_JPEG}, Case{10, COMPRESSION_JPEG},
                          Case{22, COMPRESSION_DEFLATE}, Case{24, COMPRESSION_NONE}})
    {
        // Smooth content keeps the JPEG loss small enough for a PSNR limit. The height of 33 is
        // one row more than four blocks of eight, so the last block row is incomplete.
        const RawImage image = fmttest::SmoothImage(40, 33, c.format);
        std::string file;
        ASSERT_TRUE(Encode(fmttest::InfoFor(image), image, file)) << c.format;
        const fmttest::TiffReader tags(file);
        EXPECT_EQ(tags.Field<uint16_t>(TIFFTAG_COMPRESSION), c.compression) << c.format;
        if (c.compression == COMPRESSION_JPEG)
        {
            // JPEG codes blocks of eight rows, so a strip that ended inside a block could not be
            // followed cleanly by the next one.
            EXPECT_EQ(tags.Field<uint32_t>(TIFFTAG_ROWSPERSTRIP) % 8, 0u);
        }
        const fmttest::DecodeResult r = Decode(file);
        ASSERT_TRUE(r.allRows) << c.format;
        // A quality of 35 dB allows for JPEG loss. No image that differs in even one sample can
        // reach 1000 dB, so the other cases must come back exact.
        EXPECT_GE(fmttest::Psnr(image, r.image), c.compression == COMPRESSION_JPEG ? 35 : 1000) << c.format;
    }
}

TEST(TifEncoder, CompressionRules)
{
    // The arguments are the setting, the pixel format, the width and the height. An unset choice
    // has to act like no compression.
    EXPECT_EQ(TiffCompressionFor(kTiffCompressionUnset, 19, 100, 100), COMPRESSION_NONE);
    EXPECT_EQ(TiffCompressionFor(kTiffCompressionNone, 19, 100, 100), COMPRESSION_NONE);
    EXPECT_EQ(TiffCompressionFor(kTiffCompressionJpeg, 24, 100, 100), COMPRESSION_NONE);
    EXPECT_EQ(TiffCompressionFor(kTiffCompressionJpeg, 22, 100, 100), COMPRESSION_DEFLATE);
    // 40000 x 20000 x 3 = 2 400 000 000 bytes exceed 0x7FFF0000.
    EXPECT_EQ(TiffCompressionFor(kTiffCompressionNone, 19, 40000, 20000), COMPRESSION_DEFLATE);
    // A compression the user picked is kept for a huge image; the size rule replaces no
    // compression, not LZW.
    EXPECT_EQ(TiffCompressionFor(kTiffCompressionLzw, 19, 40000, 20000), COMPRESSION_LZW);
    // Six bytes per pixel make 4 800 000 000 bytes here. In 32 bits that would wrap to 505 032 704
    // and look small, so this case also needs the size worked out in a wider type.
    EXPECT_EQ(TiffCompressionFor(kTiffCompressionJpeg, 24, 40000, 20000), COMPRESSION_DEFLATE);

    // The first argument is the bytes in a row. A row of 9000 bytes is already over the strip
    // target of about 8 KB, and the count must still not drop to zero.
    EXPECT_EQ(TiffRowsPerStrip(9000, false), 1u);
    // 81 rows of 100 bytes take 8100 bytes; one more would pass 8192.
    EXPECT_EQ(TiffRowsPerStrip(100, false), 81u);
    // For JPEG the count is rounded up to a multiple of eight: 81 becomes 88, and the single row
    // of the next case becomes 8.
    EXPECT_EQ(TiffRowsPerStrip(100, true), 88u);
    EXPECT_EQ(TiffRowsPerStrip(9000, true), 8u);
}

TEST(TifEncoder, TagsOfAWrittenFile)
{
    SettingsScope settings(kTiffCompressionNone);
    // One byte per pixel makes the row 100 bytes long, which gives the 81 rows per strip checked
    // below.
    const RawImage image = fmttest::PatternImage(100, 3, 10);
    hv::ImageInfo info = fmttest::InfoFor(image);
    // TIFF has one resolution unit for both axes, so giving each axis its own unit forces a
    // conversion. The horizontal unit wins, and 600 per inch becomes about 236.22 per centimetre.
    info.SetXResolution(kUnitDotsPerCm, 118.11);
    info.SetYResolution(kUnitDotsPerInch, 600);
    std::string file;
    ASSERT_TRUE(Encode(info, image, file));
    const fmttest::TiffReader tags(file);
    EXPECT_EQ(tags.Field<uint32_t>(TIFFTAG_IMAGEWIDTH), 100u);
    EXPECT_EQ(tags.Field<uint32_t>(TIFFTAG_IMAGELENGTH), 3u);
    EXPECT_EQ(tags.Field<uint16_t>(TIFFTAG_ORIENTATION), ORIENTATION_TOPLEFT);
    // The strip height comes from the row length and is not cut down to the three rows the image
    // has.
    EXPECT_EQ(tags.Field<uint32_t>(TIFFTAG_ROWSPERSTRIP), 81u);
    EXPECT_EQ(tags.Field<uint16_t>(TIFFTAG_PLANARCONFIG), PLANARCONFIG_CONTIG);
    EXPECT_EQ(tags.Field<uint16_t>(TIFFTAG_RESOLUTIONUNIT), RESUNIT_CENTIMETER);
    EXPECT_NEAR(tags.Field<float>(TIFFTAG_XRESOLUTION), 118.11, 0.001);
    EXPECT_NEAR(tags.Field<float>(TIFFTAG_YRESOLUTION), 600 / 2.54, 0.01) << "in the horizontal unit";
    EXPECT_FALSE(tags.Has(TIFFTAG_EXTRASAMPLES));
    EXPECT_FALSE(tags.Has(TIFFTAG_ICCPROFILE));
}

TEST(TifEncoder, ExtraSamplesTellTheAlphaKind)
{
    SettingsScope settings(kTiffCompressionNone);
    struct Case
    {
        uint32_t format;
        int kind;
        uint16_t written;
    };
    // In the file 0 means unspecified, 1 associated alpha and 2 unassociated alpha. Kind 255 is
    // written as unspecified, and the Lab case expects 2 although its kind is 1.
    for (const Case& c :
         {Case{22, 255, 0}, Case{22, 1, 1}, Case{22, 2, 2}, Case{27, 0, 0}, Case{0xA0099, 1, 2}})
    {
        const RawImage image = fmttest::PatternImage(4, 2, PixelFormat(int32_t(c.format)));
        hv::ImageInfo info = fmttest::InfoFor(image);
        info.SetAlphaKind(c.kind);
        std::string file;
        ASSERT_TRUE(Encode(info, image, file));
        const fmttest::TiffReader tags(file);
        uint16_t count = 0;
        uint16_t* values = nullptr;
        // libtiff returns a pointer into its own memory, so values may be used while tags is alive
        // and no longer.
        ASSERT_TRUE(TIFFGetField(tags.tif, TIFFTAG_EXTRASAMPLES, &count, &values));
        ASSERT_EQ(count, 1);
        EXPECT_EQ(values[0], c.written) << std::hex << c.format << " kind " << c.kind;
    }
}

TEST(TifEncoder, BigEndianFiles)
{
    SettingsScope settings(kTiffCompressionLzw, 'b');
    // Format 27 has 16-bit samples, so the byte order matters for the pixels as well as for the
    // tags. An 8-bit image would not notice unswapped samples.
    const RawImage image = fmttest::PatternImage(13, 5, 27);
    std::string file;
    ASSERT_TRUE(Encode(fmttest::InfoFor(image), image, file));
    // The length is given because the text contains a zero byte, which would otherwise end the
    // string after "MM".
    EXPECT_EQ(file.substr(0, 4), std::string("MM\0\x2A", 4));
    const fmttest::DecodeResult r = Decode(file);
    ASSERT_TRUE(r.allRows);
    EXPECT_EQ(r.image.bytes, image.bytes);
}

TEST(TifEncoder, ProfileOnlyWhenItFits)
{
    SettingsScope settings(kTiffCompressionNone);
    const std::vector<uint8_t> cmyk = fmttest::CmykIccProfile();
    const RawImage image = fmttest::PatternImage(4, 2, 23);
    hv::ImageInfo info = fmttest::InfoFor(image);
    ASSERT_TRUE(info.SetIccProfile(cmyk.data(), uint32_t(cmyk.size()), ""));
    std::string file;
    ASSERT_TRUE(Encode(info, image, file));
    fmttest::DecodeResult r = Decode(file);
    ASSERT_NE(r.info.GetIccProfile(), nullptr);
    EXPECT_EQ(r.info.GetIccProfileSize(), cmyk.size());

    // The same profile on an image saved as RGB is left out.
    RawImage rgb = fmttest::PatternImage(4, 2, 19);
    info.SetPixelFormat(19);
    ASSERT_TRUE(Encode(info, rgb, file));
    r = Decode(file);
    EXPECT_EQ(r.info.GetIccProfile(), nullptr);
}

// Grid and guides: a 16-byte header with the guide count at 12, then guides.
std::string Guides(const std::vector<std::pair<int32_t, uint8_t>>& guides, uint32_t count)
{
    // The count is a separate argument so that a test can claim more guides than it supplies.
    std::string d = Be32(1) + Be32(576) + Be32(576) + Be32(count);
    // Each guide takes five bytes: a signed big-endian position and a direction, 0 for vertical
    // and 1 for horizontal. The cast keeps the bit pattern of negative positions.
    for (const auto& g : guides)
        d += Be32(uint32_t(g.first)) + char(g.second);
    return d;
}

// The data of resource id in a block; empty when absent.
std::string PhotoshopResourceData(const std::string& block, uint16_t id)
{
    size_t at = 0;
    // The smallest resource has 12 bytes before its data: signature 4, id 2, empty name 2 and size
    // 4. Anything shorter at the end is not a resource.
    while (at + 12 <= block.size())
    {
        const uint16_t rid = uint16_t((uint8_t(block[at + 4]) << 8) | uint8_t(block[at + 5]));
        const size_t nameLength = uint8_t(block[at + 6]);
        // The name is a length byte plus its characters, padded to an even total. Length 0 takes 2
        // bytes, length 3 takes 4 and length 4 takes 6.
        const size_t sizeAt = at + 6 + ((nameLength + 2) & ~size_t(1));
        const uint32_t size = fmttest::TiffU32(block, sizeAt, true);
        if (rid == id)
            return block.substr(sizeAt + 4, size);
        // Data of odd size is followed by a pad byte that the size does not count, so 9 bytes of
        // data move the position on by 10.
        at = sizeAt + 4 + size + (size & 1);
    }
    return {};
}

TEST(TifEncoder, PhotoshopResourcesFollowTheOutput)
{
    SettingsScope settings(kTiffCompressionNone);
    // Resolution info is 16 bytes: for each axis a 16.16 fixed-point value, then a display unit
    // and a size unit of two bytes each. The IPTC resource has an odd size and stands before
    // "keep", so finding "keep" also depends on the padding being right.
    const std::string block = PhotoshopResource(1005, Be32(72u << 16) + std::string("\0\1\0\1", 4) +
                                                          Be32(72u << 16) + std::string("\0\2\0\1", 4)) +
                              PhotoshopResource(1032, Guides({{320, 0}, {-64, 1}, {1000, 1}}, 3)) +
                              PhotoshopResource(1028, std::string("\x1c\x02\x19\x00\x04test", 9)) +
                              PhotoshopResource(1011, "keep");
    const RawImage image = fmttest::PatternImage(8, 6, 19);
    hv::ImageInfo info = fmttest::InfoFor(image, 300);
    // This is the same 300 dpi, stated per centimetre, so the two axes differ in unit but not in
    // density.
    info.SetYResolution(kUnitDotsPerCm, 300 / 2.54);
    ASSERT_TRUE(info.SetPhotoshopResources(block.data(), uint32_t(block.size())));
    std::string file;
    // Different factors for width and height show which one each guide was scaled by.
    ASSERT_TRUE(Encode(info, image, file, 2, 3));
    const fmttest::TiffReader tags(file);
    uint32_t size = 0;
    const char* data = nullptr;
    ASSERT_TRUE(TIFFGetField(tags.tif, TIFFTAG_PHOTOSHOP, &size, &data));
    const std::string written(data, size);

    const std::string resolution = PhotoshopResourceData(written, 1005);
    ASSERT_EQ(resolution.size(), 16u);
    EXPECT_EQ(fmttest::TiffU32(resolution, 0, true), 300u * 65536);
    EXPECT_EQ(fmttest::TiffU16(resolution, 4, true), 1);
    // The stored value stays in pixels per inch whatever the display unit is; the unit at offset
    // 12 merely selects how it is shown.
    EXPECT_NEAR(fmttest::TiffU32(resolution, 8, true) / 65536.0, 300, 0.001);
    EXPECT_EQ(fmttest::TiffU16(resolution, 12, true), 2) << "the vertical axis shows centimetres";

    const std::string guides = PhotoshopResourceData(written, 1032);
    // A 16-byte header and three guides of five bytes, so positions start at 16, 21 and 26.
    ASSERT_EQ(guides.size(), 16u + 15);
    EXPECT_EQ(int32_t(fmttest::TiffU32(guides, 16, true)), 640) << "vertical guides scale with the width";
    // Horizontal guides follow the height: -64 x 3 = -192 and 1000 x 3 = 3000. The negative one
    // also checks that the sign survives scaling.
    EXPECT_EQ(int32_t(fmttest::TiffU32(guides, 21, true)), -192);
    EXPECT_EQ(int32_t(fmttest::TiffU32(guides, 26, true)), 3000);
    EXPECT_TRUE(PhotoshopResourceData(written, 1028).empty()) << "IPTC travels in the metadata";
    EXPECT_EQ(PhotoshopResourceData(written, 1011), "keep");

    // The decoder reads the rewritten resolution back.
    const fmttest::DecodeResult r = Decode(file);
    EXPECT_NEAR(r.info.GetXDpi(), 300, 0.001);
}

TEST(TifEncoder, ShortResourcesAreLeftAsTheyAre)
{
    SettingsScope settings(kTiffCompressionNone);
    // Resolution info of 12 bytes and guides claiming more than they hold.
    const std::string shortResolution = Be32(72u << 16) + std::string("\0\1\0\1", 4) + Be32(72u << 16);
    // The header promises 1000 guides, or 5016 bytes, but the resource holds 21. Trusting the
    // count would run past its end.
    const std::string badGuides = Guides({{320, 0}}, 1000);
    const std::string block = PhotoshopResource(1005, shortResolution) + PhotoshopResource(1032, badGuides);
    const RawImage image = fmttest::PatternImage(8, 6, 19);
    hv::ImageInfo info = fmttest::InfoFor(image, 300);
    ASSERT_TRUE(info.SetPhotoshopResources(block.data(), uint32_t(block.size())));
    std::string file;
    // The scale of 2 matters: had the guide been rewritten, its position would be 640 and the
    // comparison below would fail.
    ASSERT_TRUE(Encode(info, image, file, 2, 2));
    const fmttest::TiffReader tags(file);
    uint32_t size = 0;
    const char* data = nullptr;
    ASSERT_TRUE(TIFFGetField(tags.tif, TIFFTAG_PHOTOSHOP, &size, &data));
    const std::string written(data, size);
    EXPECT_EQ(PhotoshopResourceData(written, 1005), shortResolution);
    EXPECT_EQ(PhotoshopResourceData(written, 1032), badGuides);

    // Bytes that are no resources at all are not written.
    hv::ImageInfo other = fmttest::InfoFor(image);
    ASSERT_TRUE(other.SetPhotoshopResources("garbage!", 8));
    ASSERT_TRUE(Encode(other, image, file));
    EXPECT_FALSE(fmttest::TiffReader(file).Has(TIFFTAG_PHOTOSHOP));
}

TEST(TifEncoder, AFailedWriteFailsTheSave)
{
    fmttest::MessageRecorder messages;
    amtest::TempDir dir;
    const std::string path = dir.WriteFile("readonly.tif", "x").string();
    const RawImage image = fmttest::PatternImage(64, 64, 19);
    TifEncoder encoder;
    IxaFile* file = wxIxaFile::Open(path.c_str(), IxaFile::kRead); // writes fail
    ASSERT_TRUE(file);
    const bool opened = encoder.Open(file, fmttest::InfoFor(image), 1, 1);
    // Either step may report the failure, but it must do so before Close, because the result is
    // fixed here. Rows are not written to an encoder that did not open.
    const bool written = opened && fmttest::WriteRows(encoder, image);
    encoder.Close(true);
    EXPECT_FALSE(written);
    // Returning false is not enough; an error message has to reach the user as well.
    EXPECT_FALSE(messages.errors.empty());
}

} // namespace
