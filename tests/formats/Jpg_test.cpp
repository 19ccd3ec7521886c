// The JPEG codec: probe, pixel formats against libjpeg's own reading in every
// sampling and progressive mode, resolution rules, ICC chunks, round trips at
// several qualities, metadata written after closing, limits and damage.
#include "formats/JpgCodec.h"

#include "formats/ExivMetadata.h"
#include "formats/SaveFormatSettings.h"
#include "jpg/JpgIcc.h"
#include "jpg/JpgLib.h"

#include "CodecProfiles.h"
#include "CodecTestUtil.h"
#include "JpegFixtures.h"
#include "MessageRecorder.h"
#include "support/TempDir.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace
{

using fmttest::JpegOptions;
using fmttest::MessageRecorder;
using fmttest::RawImage;

// Most tests here make a JPEG in memory, by MakeJpegFile or by JpgEncoder, read it back through
// JpgDecoder and compare the result with libjpeg's own decoding of the same bytes or with expected
// numbers. Tests that need a file name, or the metadata added once the file is closed, go through
// JpgFileTest and a temporary directory instead, and Exiv2 reads that metadata back. Quality is
// not passed to the encoder: Encode stores it in the shared save settings first, where it stays
// until the next call changes it. A MessageRecorder has to exist before the call whose errors or
// warnings a test looks at.
fmttest::DecodeResult Decode(const std::string& bytes)
{
    return fmttest::DecodeBytes(new JpgDecoder(), bytes);
}

// Saves with the given quality in the save options.
bool Encode(const hv::ImageInfo& info, const RawImage& image, std::string& out, int quality = 100)
{
    // The settings are fetched whole, changed in one field and put back, so the other save options
    // keep their values. This must happen before the image is encoded, since the encoder takes its
    // quality from there.
    SaveFormatSettings settings = GetSaveFormatSettings();
    settings.jpegQuality = quality;
    SetSaveFormatSettings(settings);
    JpgEncoder encoder;
    return fmttest::EncodeImage(encoder, info, image, out);
}

// Flips each sample to 255 minus its value, so 200 becomes 55 and a second call restores 200. The
// image is taken by value, which leaves the caller's copy as it was.
RawImage Inverted(RawImage image)
{
    for (uint8_t& b : image.bytes)
        b = static_cast<uint8_t>(~b);
    return image;
}

// Builds the payload of an Exif APP1 segment: the six-byte identifier, then the TIFF structure
// that Exiv2 encodes in little-endian order. The marker code is given separately, where the
// payload is added to JpegOptions.
std::string ExifMarker(const Exiv2::ExifData& exif)
{
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    // The length 6 is needed because the identifier ends in two zero bytes; without it the string
    // would stop after the four letters.
    return std::string("Exif\0\0", 6) + std::string(blob.begin(), blob.end());
}

TEST(JpgCodec, NamesAndEncoderFormats)
{
    std::unique_ptr<FormatCodec> codec(JpgCodec::New());
    EXPECT_STREQ(codec->GetDescription().c_str(), "JPEG - JFIF Compliant");
    EXPECT_STREQ(codec->GetExtensions().c_str(), "jpg;jpeg;jpe;jfif;jif");
    std::unique_ptr<FormatEncoder> encoder(codec->NewEncoder());
    // A wrong count ends the test here, because the lines below index four entries.
    ASSERT_EQ(encoder->GetPixelFormatCount(), 4);
    EXPECT_EQ(encoder->GetPixelFormats()[0].GetCode(), 10);
    EXPECT_EQ(encoder->GetPixelFormats()[1].GetCode(), 19);
    // This is the type that the decoder reports for CMYK files in JpgDecodeModes, so a decoded
    // CMYK image can be handed to the encoder as it is, which CmykSamplesAreInvertedBothWays does.
    EXPECT_EQ(encoder->GetPixelFormats()[2].GetLcmsType(), 0x60021u);
    EXPECT_EQ(encoder->GetPixelFormats()[3].GetCode(), 23);
    EXPECT_FALSE(encoder->SupportsLargeImages());
}

TEST(JpgDecoder, ProbeLooksAtThreeBytes)
{
    MessageRecorder messages;
    // The three bytes and the text are separate strings because a hex escape takes in every hex
    // digit that follows: the "a" of "anything" would otherwise become part of the last escape.
    EXPECT_TRUE(fmttest::Probes(new JpgDecoder(), std::string("\xFF\xD8\xFF", 3) + "anything"));
    // The explicit length keeps the zero byte and the letters after it in the string. A probe that
    // says no must also report nothing, as other codecs may still claim the file.
    EXPECT_FALSE(fmttest::Probes(new JpgDecoder(), std::string("\xFF\xD8\x00zz", 5)));
    EXPECT_TRUE(messages.errors.empty());

    hv::ImageInfo info;
    // Unlike the probe, a header read reports why it refuses. Five bytes with a wrong third one
    // are an unknown header, while two correct bytes are a truncated file. The checks below rely
    // on this order of calls.
    EXPECT_FALSE(fmttest::ReadHeaderOf(new JpgDecoder(), std::string("\xFF\xD8\x00zz", 5),
                                       FormatDecoder::kCheckSignature, info));
    EXPECT_FALSE(fmttest::ReadHeaderOf(new JpgDecoder(), std::string("\xFF\xD8", 2),
                                       FormatDecoder::kCheckSignature, info));
    ASSERT_EQ(messages.errors.size(), 2u);
    EXPECT_EQ(messages.errors[0], "Unknown header");
    EXPECT_EQ(messages.errors[1], "File truncated");
}

// One row of the decoding table. The luma factors are relative to chroma at 1 x 1, so 2 x 2 is
// 4:2:0, 2 x 1 is 4:2:2, 1 x 2 is 4:4:0 and 4 x 1 is 4:1:1.
struct ModeCase
{
    const char* name;
    J_COLOR_SPACE input;
    J_COLOR_SPACE stored;
    int lumaH, lumaV;
    bool progressive;
    int restartRows;
};

class JpgDecodeModes : public ::testing::TestWithParam<ModeCase>
{
};

// Whatever the sampling and scan structure, the rows are libjpeg's own, in
// the system's layout.
TEST_P(JpgDecodeModes, RowsEqualTheLibrarysReading)
{
    const ModeCase& c = GetParam();
    // The input colour space fixes the samples per pixel, and these pick the source format: 10 for
    // one sample, 19 for three and 23 for four.
    const int samples = c.input == JCS_GRAYSCALE ? 1 : c.input == JCS_CMYK ? 4 : 3;
    const PixelFormat source = samples == 1 ? 10 : samples == 4 ? 23 : 19;
    // Neither side is a multiple of 8, so the last blocks are only partly filled. With 2 x 2
    // sampling the coding units are 16 pixels wide and high: 37 is two units and 5 pixels, 29 is
    // one unit and 13 pixels.
    const RawImage image = fmttest::SmoothImage(37, 29, source);
    JpegOptions o;
    o.input = c.input;
    o.stored = c.stored;
    o.lumaH = c.lumaH;
    o.lumaV = c.lumaV;
    o.progressive = c.progressive;
    o.restartRows = c.restartRows;
    const std::string file = fmttest::MakeJpegFile(image, o);
    const fmttest::DecodeResult r = Decode(file);
    ASSERT_TRUE(r.opened && r.allRows);
    EXPECT_EQ(r.info.GetWidth(), 37u);
    EXPECT_EQ(r.info.GetHeight(), 29u);
    if (samples == 1)
    {
        EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 10);
        // The bytes must match exactly because both sides decode the same file. The source image
        // could not serve as the reference, since JPEG compression is lossy.
        EXPECT_EQ(r.image.bytes, fmttest::LibraryDecode(file, JCS_GRAYSCALE).bytes);
    }
    else if (samples == 3)
    {
        // Three-sample files come out as format 20, blue first, although the fixture was made from
        // format 19, red first. The library is therefore asked for its BGR order too.
        EXPECT_EQ(r.info.GetPixelFormat().GetCode(), 20);
        EXPECT_EQ(r.image.bytes, fmttest::LibraryDecode(file, JCS_EXT_BGR).bytes);
    }
    else
    {
        EXPECT_EQ(r.info.GetPixelFormat().GetLcmsType(), 0x60021u);
        EXPECT_EQ(r.image.bytes, Inverted(fmttest::LibraryDecode(file, JCS_CMYK)).bytes)
            << "CMYK comes inverted";
    }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. Two rows set the stored colour space themselves: RgbStoredAsRgb keeps RGB in
// the file, and Ycck stores CMYK input as YCCK.
INSTANTIATE_TEST_SUITE_P(Table, JpgDecodeModes,
                         ::testing::Values(ModeCase{"Grey", JCS_GRAYSCALE, JCS_UNKNOWN, 1, 1, false, 0},
                                           ModeCase{"GreyProgressive", JCS_GRAYSCALE, JCS_UNKNOWN, 1, 1, true,
                                                    0},
                                           ModeCase{"Rgb420", JCS_RGB, JCS_UNKNOWN, 2, 2, false, 0},
                                           ModeCase{"Rgb422", JCS_RGB, JCS_UNKNOWN, 2, 1, false, 0},
                                           ModeCase{"Rgb440", JCS_RGB, JCS_UNKNOWN, 1, 2, false, 0},
                                           ModeCase{"Rgb444", JCS_RGB, JCS_UNKNOWN, 1, 1, false, 0},
                                           ModeCase{"Rgb411", JCS_RGB, JCS_UNKNOWN, 4, 1, false, 0},
                                           ModeCase{"RgbProgressive420", JCS_RGB, JCS_UNKNOWN, 2, 2, true, 0},
                                           ModeCase{"RgbProgressive444", JCS_RGB, JCS_UNKNOWN, 1, 1, true, 0},
                                           ModeCase{"RgbRestarts", JCS_RGB, JCS_UNKNOWN, 2, 2, false, 1},
                                           ModeCase{"RgbStoredAsRgb", JCS_RGB, JCS_RGB, 1, 1, false, 0},
                                           ModeCase{"Cmyk", JCS_CMYK, JCS_UNKNOWN, 1, 1, false, 0},
                                           ModeCase{"Ycck", JCS_CMYK, JCS_YCCK, 2, 2, false, 0},
                                           ModeCase{"CmykProgressive", JCS_CMYK, JCS_UNKNOWN, 1, 1, true, 0}),
                         [](const ::testing::TestParamInfo<ModeCase>& i)
                         { return std::string(i.param.name); });

// One row of the resolution table. The JFIF unit is 0 for a bare aspect ratio, 1 for dots per inch
// and 2 for dots per centimetre; the Exif unit is 2 for inches and 3 for centimetres. An Exif axis
// of 0 leaves that tag out.
struct DensityCase
{
    const char* name;
    bool jfif;
    int unit, x, y;
    int exifUnit; // 0: no Exif
    double exifX, exifY;
    double xDpi, yDpi; // expected, in dots per inch
    int xUnit;
};

class JpgResolution : public ::testing::TestWithParam<DensityCase>
{
};

TEST_P(JpgResolution, FromJfifOrExif)
{
    const DensityCase& c = GetParam();
    JpegOptions o;
    o.jfif = c.jfif;
    o.densityUnit = c.unit;
    o.xDensity = c.x;
    o.yDensity = c.y;
    // The unit tag is written even when its value is not a valid one, such as the 5 in
    // ExifBadUnit; only 0 leaves out the whole Exif segment.
    if (c.exifUnit)
    {
        Exiv2::ExifData exif;
        // The cast matters: Exiv2 chooses the tag's type from the C++ type, and this tag is a
        // 16-bit number.
        exif["Exif.Image.ResolutionUnit"] = uint16_t(c.exifUnit);
        if (c.exifX > 0)
            exif["Exif.Image.XResolution"] = Exiv2::URational(static_cast<int>(c.exifX), 1);
        if (c.exifY > 0)
            exif["Exif.Image.YResolution"] = Exiv2::URational(static_cast<int>(c.exifY), 1);
        // JPEG_APP0 + 1 is APP1, the segment in which Exif data is stored.
        o.markers.push_back({JPEG_APP0 + 1, ExifMarker(exif)});
    }
    hv::ImageInfo info;
    ASSERT_TRUE(fmttest::ReadHeaderOf(new JpgDecoder(),
                                      fmttest::MakeJpegFile(fmttest::SmoothImage(8, 8, 19), o),
                                      FormatDecoder::kReadHeader, info));
    // Centimetre values are compared after conversion: 118 per cm times 2.54 is 299.72 dpi, and 40
    // per cm is 101.6 dpi. The tolerance absorbs the rounding of that product.
    EXPECT_NEAR(info.GetXDpi(), c.xDpi, 0.01);
    EXPECT_NEAR(info.GetYDpi(), c.yDpi, 0.01);
    EXPECT_EQ(info.GetXResolutionUnit(), c.xUnit);
}

// A JFIF density with a real unit comes first. With unit 0, Exif is used if present, and a single
// Exif axis serves for both. Without Exif, 300 x 300 is taken as dpi, but 1 x 1 gives the default
// of 96. An unknown Exif unit also gives 96, not the 300 from JFIF nor the 72 from Exif.
INSTANTIATE_TEST_SUITE_P(
    Table, JpgResolution,
    ::testing::Values(DensityCase{"AspectOneToOne", true, 0, 1, 1, 0, 0, 0, 96, 96, 8},
                      DensityCase{"AspectTakenAsDpi", true, 0, 300, 300, 0, 0, 0, 300, 300, 8},
                      DensityCase{"Dpi", true, 1, 240, 120, 0, 0, 0, 240, 120, 8},
                      DensityCase{"Dpcm", true, 2, 118, 118, 0, 0, 0, 299.72, 299.72, 9},
                      DensityCase{"ExifInch", true, 0, 1, 1, 2, 72, 72, 72, 72, 8},
                      DensityCase{"ExifCentimetre", true, 0, 1, 1, 3, 40, 40, 101.6, 101.6, 9},
                      DensityCase{"ExifOneAxis", true, 0, 1, 1, 2, 150, 0, 150, 150, 8},
                      DensityCase{"ExifBadUnit", true, 0, 300, 300, 5, 72, 72, 96, 96, 8},
                      DensityCase{"JfifWinsOverExif", true, 1, 200, 200, 2, 72, 72, 200, 200, 8},
                      DensityCase{"NoJfifNoExif", false, 0, 0, 0, 0, 0, 0, 96, 96, 8}),
    [](const ::testing::TestParamInfo<DensityCase>& i) { return std::string(i.param.name); });

// A segment's 16-bit length counts its own two bytes, which leaves 65533 for the payload. The ICC
// identifier takes 12 of these and the chunk number and count one each, so 65519 bytes of profile
// fit.
TEST(JpgIcc, ChunksOfAtMost65519Bytes)
{
    // One byte more than a single chunk holds. The pattern makes a wrong order visible: the first
    // chunk starts with 0, and the lone byte of the second is 65519 * 7 modulo 256, which is 137.
    std::vector<uint8_t> profile(65520);
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(SplitIccProfile(profile.data(), 65519).size(), 1u);
    const auto markers = SplitIccProfile(profile.data(), profile.size());
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].size(), 65519u + 14);
    EXPECT_EQ(markers[1].size(), 1u + 14);
    EXPECT_EQ(std::string(markers[0].begin(), markers[0].begin() + 12), std::string("ICC_PROFILE\0", 12));
    // Byte 12 is the chunk's number, counted from 1, and byte 13 the number of chunks, which is
    // the same in both markers.
    EXPECT_EQ(markers[0][12], 1);
    EXPECT_EQ(markers[0][13], 2);
    EXPECT_EQ(markers[1][12], 2);
    EXPECT_EQ(markers[1][13], 2);
    EXPECT_TRUE(SplitIccProfile(profile.data(), 0).empty());

    // Given out of order, the chunks are put together in sequence order.
    const std::vector<JpegMarkerView> views = {{markers[1].data(), uint32_t(markers[1].size())},
                                               {markers[0].data(), uint32_t(markers[0].size())}};
    // The views only point into the markers, so the markers must outlive this call.
    EXPECT_EQ(AssembleIccProfile(views), profile);
}

TEST(JpgIcc, InconsistentChunksGiveNoProfile)
{
    // Builds a chunk by hand, so that its number k and count n can contradict each other in ways
    // SplitIccProfile would not produce. Both are stored as single binary bytes, not as digits.
    auto marker = [](int k, int n, std::string payload)
    { return std::string("ICC_PROFILE\0", 12) + char(k) + char(n) + payload; };
    auto assemble = [](const std::vector<std::string>& ms)
    {
        std::vector<JpegMarkerView> views;
        // The reference is essential: a view points into the string itself, and with a copy per
        // turn it would be left pointing at a destroyed string.
        for (const std::string& m : ms)
            views.push_back({reinterpret_cast<const uint8_t*>(m.data()), uint32_t(m.size())});
        return AssembleIccProfile(views);
    };
    // A marker without the ICC identifier is passed over and does not spoil the chunks around it.
    // The cases below differ: one inconsistent ICC chunk makes the whole result empty.
    EXPECT_EQ(assemble({marker(1, 2, "ab"), "not an ICC marker", marker(2, 2, "cd")}),
              std::vector<uint8_t>({'a', 'b', 'c', 'd'}));
    EXPECT_TRUE(assemble({marker(1, 3, "a"), marker(3, 3, "c")}).empty()) << "2 of 3 missing";
    EXPECT_TRUE(assemble({marker(1, 2, "a"), marker(1, 2, "b")}).empty()) << "repeated";
    EXPECT_TRUE(assemble({marker(1, 2, "a"), marker(2, 3, "b")}).empty()) << "counts differ";
    EXPECT_TRUE(assemble({marker(0, 1, "a")}).empty()) << "number 0";
    EXPECT_TRUE(assemble({marker(2, 1, "a")}).empty()) << "number beyond the count";
    EXPECT_TRUE(assemble({marker(1, 1, "")}).empty()) << "no bytes";
    // The identifier and the chunk number are there, but the count is missing: a chunk header
    // takes 14 bytes.
    EXPECT_TRUE(assemble({std::string("ICC_PROFILE\0\1", 13)}).empty()) << "13 bytes are too short";
}

TEST(JpgEncoder, IccProfileTravelsInOneOrMoreMarkers)
{
    // Size 0 stands for the ordinary sRGB profile, which has its own helper. A profile of 70000
    // bytes needs two markers (65519 + 4481), and one of 140000 needs three (2 * 65519 + 8962).
    for (size_t size : {size_t(0), size_t(70000), size_t(140000)})
    {
        const std::vector<uint8_t> profile =
            size ? fmttest::LargeRgbIccProfile(size) : amtest::SrgbIccProfile();
        const RawImage image = fmttest::SmoothImage(16, 8, 19);
        hv::ImageInfo info = fmttest::InfoFor(image);
        ASSERT_TRUE(info.SetIccProfile(profile.data(), uint32_t(profile.size()), "mine"));
        ASSERT_NE(info.GetIccProfile(), nullptr);
        std::string file;
        ASSERT_TRUE(Encode(info, image, file));
        const fmttest::DecodeResult r = Decode(file);
        ASSERT_TRUE(r.allRows);
        ASSERT_NE(r.info.GetIccProfile(), nullptr) << size;
        EXPECT_EQ(std::vector<uint8_t>(r.info.GetIccProfileData(),
                                       r.info.GetIccProfileData() + r.info.GetIccProfileSize()),
                  profile);
        // The description "mine" given above is not stored in the file, so the decoder supplies
        // its own fixed text.
        EXPECT_STREQ(r.info.GetIccProfile()->GetDescription().c_str(), "ICC Profile");
    }
}

TEST(JpgEncoder, ProfileOfAnotherColourSpaceIsNotWritten)
{
    const RawImage image = fmttest::SmoothImage(16, 8, 10);
    hv::ImageInfo info = fmttest::InfoFor(image);
    const std::vector<uint8_t> grey = amtest::GreyIccProfile(2.2);
    // The profile has to be set while the info still describes a grey image, so that it is
    // accepted. Changing the format afterwards creates the mismatch that the encoder must notice.
    ASSERT_TRUE(info.SetIccProfile(grey.data(), uint32_t(grey.size()), ""));
    // Saved as RGB from a grey source with a grey profile: the profile does not fit.
    info.SetPixelFormat(19);
    RawImage rgb = fmttest::SmoothImage(16, 8, 19);
    std::string file;
    ASSERT_TRUE(Encode(info, rgb, file));
    // Saving still succeeds; the profile is simply left out. Searching the raw bytes shows this
    // without relying on the decoder.
    EXPECT_EQ(file.find("ICC_PROFILE"), std::string::npos);
}

TEST(JpgEncoder, RoundTripsWithinPsnrBounds)
{
    struct Case
    {
        int format;
        int quality;
        double minPsnr;
    };
    // The last number is the lowest PSNR accepted, in decibels. The bounds fall with the quality:
    // for format 19 they are 38 at quality 100, 34 at 90 and 30 at 50.
    for (const Case& c : {Case{10, 100, 45}, Case{10, 75, 35}, Case{19, 100, 38}, Case{19, 90, 34},
                          Case{19, 50, 30}, Case{23, 100, 38}})
    {
        const RawImage image = fmttest::SmoothImage(64, 48, c.format);
        std::string file;
        ASSERT_TRUE(Encode(fmttest::InfoFor(image), image, file, c.quality));
        fmttest::DecodeResult r = Decode(file);
        ASSERT_TRUE(r.allRows);
        RawImage back = r.image;
        // Formats 10 and 23 come back in the layout they were saved in. Only format 19 changes its
        // order, and without the swap red would be compared with blue.
        if (c.format == 19)
        {
            // Decoded as blue, green, red.
            for (size_t i = 0; i < back.bytes.size(); i += 3)
                std::swap(back.bytes[i], back.bytes[i + 2]);
        }
        // The label is set after the swap, when the bytes really are in the order of c.format.
        back.format = c.format;
        EXPECT_GE(fmttest::Psnr(image, back), c.minPsnr) << c.format << " at " << c.quality;
    }
}

TEST(JpgEncoder, QualityComesFromTheSaveOptions)
{
    const RawImage image = fmttest::PatternImage(64, 64, 19);
    std::string high, low;
    ASSERT_TRUE(Encode(fmttest::InfoFor(image), image, high, 100));
    ASSERT_TRUE(Encode(fmttest::InfoFor(image), image, low, 30));
    // A factor of two leaves a wide margin, so the check shows that the setting has an effect
    // without depending on exact file sizes.
    EXPECT_LT(low.size() * 2, high.size());
    // Baseline: no progressive start-of-frame marker.
    EXPECT_EQ(high.find("\xFF\xC2"), std::string::npos);
    EXPECT_NE(high.find("\xFF\xC0"), std::string::npos);
}

TEST(JpgEncoder, CmykSamplesAreInvertedBothWays)
{
    const RawImage cmyk = fmttest::SmoothImage(24, 16, 23);
    std::string file;
    ASSERT_TRUE(Encode(fmttest::InfoFor(cmyk), cmyk, file));
    // The file holds the inverted samples, as Adobe writes them.
    const RawImage stored = fmttest::LibraryDecode(file, JCS_CMYK);
    // The encoder is expected to flip the samples, so an ink value of 200 is stored as about 55.
    // The comparison uses PSNR because compression changes the values slightly.
    const RawImage expectedStored = Inverted(cmyk);
    EXPECT_GE(fmttest::Psnr(expectedStored, stored), 38);
    // Reading and writing again gives back what the file held.
    fmttest::DecodeResult r = Decode(file);
    ASSERT_TRUE(r.allRows);
    std::string again;
    // Decoding flips 55 back to 200 and encoding flips it to 55 again. If only one side inverted,
    // the second file would be the negative of the first.
    ASSERT_TRUE(Encode(r.info, r.image, again));
    EXPECT_GE(fmttest::Psnr(stored, fmttest::LibraryDecode(again, JCS_CMYK)), 40);
}

TEST(JpgEncoder, DensityInTheHorizontalUnit)
{
    const RawImage image = fmttest::SmoothImage(8, 8, 19);
    hv::ImageInfo info = fmttest::InfoFor(image);
    // JFIF has one unit for both axes and whole-number densities. The horizontal unit decides, so
    // 118.11 per cm is stored as 118, and 150 dpi becomes 150 / 2.54 = 59.06, stored as 59.
    info.SetXResolution(kUnitDotsPerCm, 118.11);
    info.SetYResolution(kUnitDotsPerInch, 150);
    std::string file;
    ASSERT_TRUE(Encode(info, image, file));
    hv::ImageInfo back;
    ASSERT_TRUE(fmttest::ReadHeaderOf(new JpgDecoder(), file, FormatDecoder::kReadHeader, back));
    EXPECT_EQ(back.GetXResolutionUnit(), kUnitDotsPerCm);
    EXPECT_DOUBLE_EQ(back.GetXResolution(kUnitDotsPerCm), 118);
    EXPECT_DOUBLE_EQ(back.GetYResolution(kUnitDotsPerCm), 59); // 150 dpi in dpcm, rounded
}

TEST(JpgEncoder, SizeLimitOfTheFormat)
{
    MessageRecorder messages;
    hv::ImageInfo info;
    // One pixel wider than libjpeg's own limit of 65500 per side. The height is small, so only the
    // width can be the reason for refusing.
    info.Init(65501, 10, 19, 72, 72);
    JpgEncoder wide;
    EXPECT_FALSE(wide.Open(MemFile::New(), info, 1, 1));
    wide.Close(true);
    ASSERT_FALSE(messages.errors.empty());
    EXPECT_EQ(messages.errors.back(), "Image is too large for image format");

    // Both sides at the limit must still open. No row is ever written, so the 12.9 billion bytes
    // of pixels such an image would have are not needed.
    info.Init(65500, 65500, 19, 72, 72);
    JpgEncoder largest;
    MemFile* file = MemFile::New();
    EXPECT_TRUE(largest.Open(file, info, 1, 1));
    largest.Close(true);
}

class JpgFileTest : public ::testing::Test
{
protected:
    // Only forms the name of a file inside the temporary directory; the encoder creates the file
    // itself. Input files are made with WriteFile instead.
    std::string Path(const char* name) const { return (m_dir / name).string(); }
    amtest::TempDir m_dir;
};

TEST_F(JpgFileTest, TruncatedFileDecodesWithAWarningNamingIt)
{
    MessageRecorder messages;
    const std::string whole = fmttest::MakeJpegFile(fmttest::SmoothImage(64, 64, 19), JpegOptions());
    // The cut has to fall in the scan data for this test to hold: a cut inside the header makes
    // opening fail, as DamagedFilesFailCleanly shows. A real file is used because the warning
    // starts with its path.
    const std::string path = m_dir.WriteFile("cut.jpg", whole.substr(0, whole.size() / 2)).string();
    const fmttest::DecodeResult r = fmttest::DecodeFile(new JpgDecoder(), path);
    EXPECT_TRUE(r.opened && r.allRows);
    EXPECT_TRUE(messages.errors.empty());
    ASSERT_EQ(messages.warnings.size(), 1u) << "one warning, however many segments are missing";
    EXPECT_EQ(messages.warnings[0], path + ": Premature end of JPEG file");
}

TEST_F(JpgFileTest, MetadataIsWrittenIntoTheClosedFile)
{
    // A source with Exif (72 dpi, pixel dimensions, a thumbnail), IPTC and XMP.
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "TestCam";
    exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
    exif["Exif.Photo.PixelXDimension"] = uint32_t(64);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(48);
    exif["Exif.Thumbnail.Compression"] = uint16_t(6);
    exif["Exif.Thumbnail.XResolution"] = Exiv2::URational(72, 1);
    JpegOptions o;
    o.markers.push_back({JPEG_APP0 + 1, ExifMarker(exif)});
    const std::string source =
        m_dir.WriteFile("source.jpg", fmttest::MakeJpegFile(fmttest::SmoothImage(64, 48, 19), o)).string();
    {
        // The fixture's marker carries only Exif, so Exiv2 adds IPTC and XMP to the finished file.
        // Reading comes before writing because writeMetadata stores what the object holds and
        // would otherwise drop the Exif data. The block releases the image before the decoder
        // opens the file.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(source);
        image->readMetadata();
        image->iptcData()["Iptc.Application2.Keywords"] = "beach";
        image->xmpData()["Xmp.dc.title"] = "Sunset";
        image->writeMetadata();
    }
    const fmttest::DecodeResult r = fmttest::DecodeFile(new JpgDecoder(), source);
    ASSERT_TRUE(r.allRows);
    ASSERT_NE(r.info.GetMetadata(), nullptr);

    // Saved twice the size at 300 dpi.
    RawImage output = fmttest::SmoothImage(128, 96, 20);
    // The copy carries the source's metadata along. Size and resolution are then changed only in
    // the info, so the old values in the Exif data must be corrected during saving.
    hv::ImageInfo info = r.info;
    info.SetSize(128, 96, 20);
    info.SetXResolution(kUnitDotsPerInch, 300);
    info.SetYResolution(kUnitDotsPerInch, 300);
    JpgEncoder encoder;
    const std::string saved = Path("saved.jpg");
    ASSERT_TRUE(fmttest::EncodeImageToFile(encoder, info, output, saved));

    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(saved);
    image->readMetadata();
    const Exiv2::ExifData& written = image->exifData();
    EXPECT_EQ(written.findKey(Exiv2::ExifKey("Exif.Image.Make"))->toString(), "TestCam");
    // Exiv2 compares numerator and denominator separately, so 300/1 would not match. The
    // resolution has to be written with a denominator of 10000: 300 * 10000 = 3000000.
    EXPECT_EQ(written.findKey(Exiv2::ExifKey("Exif.Image.XResolution"))->toRational(),
              Exiv2::Rational(3000000, 10000));
    EXPECT_EQ(written.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"))->toLong(), 128);
    EXPECT_EQ(written.findKey(Exiv2::ExifKey("Exif.Thumbnail.Compression")), written.end())
        << "thumbnail removed";
    EXPECT_EQ(image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.Keywords"))->toString(), "beach");
    EXPECT_EQ(image->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.title"))->toString(),
              "lang=\"x-default\" Sunset");
    // The pixels stay readable.
    EXPECT_TRUE(fmttest::DecodeFile(new JpgDecoder(), saved).allRows);
}

TEST_F(JpgFileTest, CmykWithoutIptcGetsTodaysDigitizationDate)
{
    // The info is built from the pixels alone, with no source metadata, so IPTC data found in the
    // saved file comes from the encoder.
    const RawImage cmyk = fmttest::SmoothImage(16, 16, 23);
    JpgEncoder encoder;
    const std::string saved = Path("cmyk.jpg");
    ASSERT_TRUE(fmttest::EncodeImageToFile(encoder, fmttest::InfoFor(cmyk), cmyk, saved));
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(saved);
    image->readMetadata();
    const auto date = image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.DigitizationDate"));
    // Checked before the entry is read, since a missing key gives the end iterator, which must not
    // be dereferenced.
    ASSERT_NE(date, image->iptcData().end());
    char today[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
    EXPECT_EQ(date->toString(), today);

    // An RGB image without metadata gets none.
    const RawImage rgb = fmttest::SmoothImage(16, 16, 19);
    JpgEncoder rgbEncoder;
    const std::string plain = Path("rgb.jpg");
    ASSERT_TRUE(fmttest::EncodeImageToFile(rgbEncoder, fmttest::InfoFor(rgb), rgb, plain));
    Exiv2::Image::AutoPtr plainImage = Exiv2::ImageFactory::open(plain);
    plainImage->readMetadata();
    EXPECT_TRUE(plainImage->iptcData().empty());
    EXPECT_TRUE(plainImage->exifData().empty());
}

// A progressive file whose second scan is repeated count times.
std::string WithRepeatedScan(const std::string& file, int count)
{
    std::vector<size_t> scans;
    // Writing i + 1 < size() instead of i < size() - 1 keeps an empty string from wrapping round
    // to a huge bound. Within entropy-coded data a 0xFF is followed by a zero byte or a restart
    // marker, so compressed data cannot look like a scan header.
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (uint8_t(file[i]) == 0xFF && uint8_t(file[i + 1]) == 0xDA)
            scans.push_back(i);
    const size_t end = file.rfind("\xFF\xD9");
    // The second scan ends where the third begins, so three are needed. The empty result is caught
    // by the check on c.file in the loop of DamagedFilesFailCleanly.
    if (scans.size() < 3 || end == std::string::npos)
        return {};
    const std::string second = file.substr(scans[1], scans[2] - scans[1]);
    std::string out = file.substr(0, scans[2]);
    for (int i = 0; i < count; ++i)
        out += second;
    return out + file.substr(scans[2]);
}

TEST(JpgDecoder, DamagedFilesFailCleanly)
{
    JpegOptions progressive;
    progressive.progressive = true;
    const std::string good = fmttest::MakeJpegFile(fmttest::SmoothImage(40, 30, 19), JpegOptions());
    const std::string goodProgressive = fmttest::MakeJpegFile(fmttest::SmoothImage(40, 30, 19), progressive);
    const size_t sof = good.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // Overwrites the size in the frame header, which follows the marker as two length bytes, one
    // precision byte, then height and width, high byte first. The height is thus at offset 5 and
    // the width at 7; 65500 is stored as 0xFF 0xDC.
    auto withSize = [&](const std::string& f, int w, int h)
    {
        std::string s = f;
        // The only baseline file passed in is good itself, so other input is searched for the
        // progressive marker.
        const size_t at = s.find(s == good ? "\xFF\xC0" : "\xFF\xC2");
        s[at + 5] = char(h >> 8), s[at + 6] = char(h), s[at + 7] = char(w >> 8), s[at + 8] = char(w);
        return s;
    };
    JpegOptions two;
    two.input = JCS_UNKNOWN;
    two.lumaH = two.lumaV = 1;
    const std::string twoComponents = fmttest::MakeJpegFile(fmttest::SmoothImage(8, 8, 12), two);
    struct Case
    {
        const char* name;
        std::string file;
        bool opens;
        const char* error = "";
    };
    // An empty error text means that any message will do. The header is cut right after the frame
    // header's length field. The garbage starts 14 bytes after the scan marker, where a
    // three-component scan header ends, and only has to open: whether its rows decode is not
    // checked.
    const Case cases[] = {
        {"only the start", good.substr(0, 3), false},
        {"header cut", good.substr(0, sof + 4), false},
        {"zero width", withSize(good, 0, 30), false},
        {"progressive far larger than memory allows", withSize(goodProgressive, 65500, 65500), false},
        {"component count", twoComponents, false, "Unknown image type"},
        {"too many scans", WithRepeatedScan(goodProgressive, kJpegMaxScans + 10), false,
         "JPEG file has more than 1000 scans"},
        {"garbage for the entropy data",
         good.substr(0, good.find("\xFF\xDA") + 14) + std::string(5000, '\x37'), true},
    };
    // The limit is shared by all decoding, so the old value is kept and put back at the end. One
    // GiB is far below what 65500 x 65500 pixels need.
    const uint64_t limit = SetDecodeByteLimit(uint64_t(1) << 30);
    for (const Case& c : cases)
    {
        ASSERT_FALSE(c.file.empty()) << c.name;
        // A recorder per case keeps an error from an earlier file from passing as this one's.
        MessageRecorder messages;
        const fmttest::DecodeResult r = Decode(c.file);
        EXPECT_EQ(r.opened, c.opens) << c.name;
        if (!c.opens)
        {
            ASSERT_FALSE(messages.errors.empty()) << c.name;
            if (c.error[0])
            {
                EXPECT_EQ(messages.errors.back(), c.error) << c.name;
            }
        }
    }
    SetDecodeByteLimit(limit);
}

// Headers alone claiming a huge image: refused while the header is read,
// before the library sets aside coefficient memory or decodes rows from
// nothing (with the default decode limit, far above these images).
TEST(JpgDecoder, HeadersClaimingMoreThanTheirDataHoldAreRefused)
{
    JpegOptions progressive;
    progressive.progressive = true;
    const std::string baseline = fmttest::MakeJpegFile(fmttest::SmoothImage(40, 30, 19), JpegOptions());
    const std::string prog = fmttest::MakeJpegFile(fmttest::SmoothImage(40, 30, 19), progressive);
    auto resized = [](std::string f, int w, int h)
    {
        // The marker found decides the kind of file: progressive if 0xFF 0xC2 occurs, baseline
        // otherwise.
        const size_t at = f.find(f.find("\xFF\xC2") != std::string::npos ? "\xFF\xC2" : "\xFF\xC0");
        f[at + 5] = char(h >> 8), f[at + 6] = char(h), f[at + 7] = char(w >> 8), f[at + 8] = char(w);
        return f;
    };
    // Everything up to the end of the first scan's header.
    auto headers = [](const std::string& f)
    {
        const size_t sos = f.find("\xFF\xDA");
        // The two bytes after the marker are the header's length, high byte first, and count
        // themselves but not the marker. For three components the length is 12, so the cut falls
        // 14 bytes after the marker's start.
        return f.substr(0, sos + 2 + (uint8_t(f[sos + 2]) << 8 | uint8_t(f[sos + 3])));
    };
    struct Case
    {
        const char* name;
        std::string file;
        const char* error;
    };
    // With no scan data at all the file counts as truncated, even at its true size of 40 x 30.
    // With some data the size is weighed against it: 65500 x 65500 pixels have about 67 million
    // luma blocks of 8 x 8, and 5000 bytes hold only 40000 bits.
    const Case cases[] = {
        {"progressive 30000 x 30000, no scan data", headers(resized(prog, 30000, 30000)), "File truncated"},
        {"baseline 65500 x 65500, no scan data", headers(resized(baseline, 65500, 65500)), "File truncated"},
        {"baseline, end of image right after the scan header", headers(baseline) + "\xFF\xD9",
         "File truncated"},
        {"progressive 30000 x 30000, a few scans of data", resized(prog, 30000, 30000),
         "The image is larger than its data can hold"},
        {"baseline 65500 x 65500, 5000 bytes of data",
         headers(resized(baseline, 65500, 65500)) + std::string(5000, '\x37'),
         "The image is larger than its data can hold"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MessageRecorder messages;
        const fmttest::DecodeResult r = Decode(c.file);
        EXPECT_FALSE(r.opened);
        ASSERT_FALSE(messages.errors.empty());
        EXPECT_EQ(messages.errors.back(), c.error);
    }
}

} // namespace
