// The codecs on real photographs (extracted from Debian packages at test
// time; skipped when that is not possible): decoding equals the libraries'
// own reading, profiles and metadata (maker notes too) survive saving in
// every format.
#include "formats/BmpCodec.h"
#include "formats/ExivMetadata.h"
#include "formats/JpgCodec.h"
#include "formats/PngCodec.h"
#include "formats/SaveFormatSettings.h"
#include "formats/TgaCodec.h"
#include "formats/TifCodec.h"

#include "CodecTestUtil.h"
#include "JpegFixtures.h"
#include "MessageRecorder.h"
#include "PngFixtures.h"
#include "support/TempDir.h"
#include "support/TestPhotos.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{

using fmttest::RawImage;

// Checks the image codecs in two ways. The decoding tests set a decoder's pixels beside what
// libjpeg, libpng or libtiff gives for the same file, byte for byte, or pin the messages of a file
// that must be refused. The saving tests decode a JPEG, hand its pixels and image info together to
// an encoder, and look for the colour profile or maker note in what was written. Saved files go to
// the fixture's temporary directory. A photograph that cannot be fetched ends its test as skipped,
// not failed.
const char* const kSkimage = "python3-skimage";
const char* const kMate = "mate-backgrounds";

std::string SkimagePath(const std::string& name)
{
    return "usr/lib/python3/dist-packages/skimage/data/" + name;
}

std::string MatePath(const std::string& name)
{
    return "usr/share/backgrounds/mate/nature/" + name;
}

// Declares var in the caller's scope, which is why the macro is not wrapped in a block of its own.
// GTEST_SKIP returns from the enclosing function, so inside a loop one missing photograph also
// leaves the later ones unchecked, and the macro fits only functions that return void. The closing
// semicolon comes from the caller.
#define PHOTO_OR_SKIP(var, package, path)                                                                    \
    const std::string var = amtest::FetchPackageFile(package, path);                                         \
    if (var.empty())                                                                                         \
    GTEST_SKIP() << "test photograph not available: " << (path)

// libpng's reading of a file expanded to 8-bit grey, BGR or BGRA.
RawImage LibpngRead(const std::string& bytes)
{
    // libpng's simplified interface needs the structure zeroed and its version set before the
    // first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    RawImage out;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return out;
    // Grey with alpha does not count as grey here: it takes the alpha branch and is expanded to
    // BGRA, so three layouts are enough.
    const bool grey =
        (image.format & PNG_FORMAT_FLAG_COLOR) == 0 && (image.format & PNG_FORMAT_FLAG_ALPHA) == 0;
    const bool alpha = image.format & PNG_FORMAT_FLAG_ALPHA;
    // The begin call has filled in the file's own format; overwriting it before the finish call is
    // what asks libpng to convert, palettes included.
    image.format = grey ? PNG_FORMAT_GRAY : alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    // The layouts are format codes 10 for grey, 20 for BGR and 22 for BGRA. The buffer has to
    // exist before the finish call, which writes straight into it. The row stride of 0 passed
    // there means rows packed without padding.
    out = fmttest::BlankImage(image.width, image.height, grey ? 10 : alpha ? 22 : 20);
    if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr))
        return RawImage();
    return out;
}

std::vector<uint8_t> ProfileOf(const hv::ImageInfo& info)
{
    // The bytes are copied, so the result does not depend on the life of info. An empty vector
    // stands for an image without a profile.
    return info.GetIccProfile() ? std::vector<uint8_t>(info.GetIccProfileData(),
                                                       info.GetIccProfileData() + info.GetIccProfileSize())
                                : std::vector<uint8_t>();
}

class RealPhotos : public ::testing::Test
{
protected:
    // Saves the decoded image with the codec and reads it back.
    fmttest::DecodeResult SaveAndRead(FormatCodec* codec, const fmttest::DecodeResult& source,
                                      const char* name)
    {
        // Takes over the raw pointer that the codec's New returned, so callers can pass it inline
        // and must not delete it.
        std::unique_ptr<FormatCodec> owned(codec);
        std::unique_ptr<FormatEncoder> encoder(owned->NewEncoder());
        const std::string path = (m_dir / name).string();
        // The ASSERT macros need a void function, so a failed save is only recorded here and the
        // read below still runs. Callers therefore check allRows before they compare anything.
        EXPECT_TRUE(fmttest::EncodeImageToFile(*encoder, source.info, source.image, path)) << name;
        return fmttest::DecodeFile(owned->NewDecoder(), path);
    }

    // GoogleTest builds a new fixture for each test, so files saved by one test are not seen by
    // another.
    amtest::TempDir m_dir;
};

TEST_F(RealPhotos, JpegPhotographsDecodeAsLibjpegDoes)
{
    struct Case
    {
        const char* package;
        std::string path;
        bool profile;
    };
    for (const Case& c :
         {Case{kSkimage, SkimagePath("rocket.jpg"), true},
          Case{kSkimage, SkimagePath("hubble_deep_field.jpg"), true},
          Case{kSkimage, SkimagePath("retina.jpg"), false}, Case{kMate, MatePath("Blinds.jpg"), false},
          Case{kMate, MatePath("Wood.jpg"), false}})
    {
        PHOTO_OR_SKIP(path, c.package, c.path);
        const fmttest::DecodeResult r = fmttest::DecodeFile(new JpgDecoder(), path);
        ASSERT_TRUE(r.opened && r.allRows) << path;
        // The libjpeg-turbo colour space JCS_EXT_BGR delivers blue first, the byte order of the
        // decoded image, so the two buffers can be compared without swapping channels.
        EXPECT_EQ(r.image.bytes, fmttest::LibraryDecode(amtest::ReadFileBytes(path), JCS_EXT_BGR).bytes)
            << path;
        // Checked in both directions: a profile must be found where the table says so, and none
        // may appear for the other photographs.
        EXPECT_EQ(r.info.GetIccProfile() != nullptr, c.profile) << path;
    }
}

TEST_F(RealPhotos, TruncatedJpegFailsNamingTheFile)
{
    // Cut inside its Huffman tables: nothing can be decoded.
    PHOTO_OR_SKIP(path, kSkimage, SkimagePath("truncated.jpg"));
    // The recorder has to exist before decoding starts, or the messages would be missed.
    fmttest::MessageRecorder messages;
    const fmttest::DecodeResult r = fmttest::DecodeFile(new JpgDecoder(), path);
    EXPECT_FALSE(r.opened);
    // Errors and warnings are counted apart: running out of data is only a warning, and the
    // incomplete table is the one error that stops the decoder.
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_EQ(messages.errors[0], path + ": Bogus Huffman table definition");
    ASSERT_EQ(messages.warnings.size(), 1u);
    EXPECT_EQ(messages.warnings[0], path + ": Premature end of JPEG file");
}

TEST_F(RealPhotos, PngPhotographsDecodeAsLibpngDoes)
{
    for (const char* name : {"coffee.png", "chelsea.png", "astronaut.png", "camera.png", "palette_color.png",
                             "foo3x5x4indexed.png"})
    {
        PHOTO_OR_SKIP(path, kSkimage, SkimagePath(name));
        const fmttest::DecodeResult r = fmttest::DecodeFile(new PngDecoder(), path);
        ASSERT_TRUE(r.opened && r.allRows) << name;
        const RawImage library = LibpngRead(amtest::ReadFileBytes(path));
        // The format is compared besides the bytes, so that a wrong layout is told apart from
        // wrong pixel values. If libpng could not read the file, library is an empty image and the
        // byte comparison fails.
        EXPECT_EQ(r.info.GetPixelFormat().GetCode(), library.format.GetCode()) << name;
        EXPECT_EQ(r.image.bytes, library.bytes) << name;
    }
}

TEST_F(RealPhotos, TiffsDecodeAsLibtiffDoes)
{
    for (const char* name : {"chessboard_GRAY_U16.tif", "chessboard_GRAY_U16B.tif", "multipage.tif"})
    {
        PHOTO_OR_SKIP(path, kSkimage, SkimagePath(name));
        const fmttest::DecodeResult r = fmttest::DecodeFile(new TifDecoder(), path);
        ASSERT_TRUE(r.opened && r.allRows) << name;
        // TIFFOpen starts at the first directory, so for a file with several pages the decoder is
        // expected to give the first one.
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_TRUE(tif);
        // The row size is taken from libtiff, not from the decoder, so it serves as an independent
        // check below. libtiff also returns 16-bit samples in the machine's byte order whatever
        // the order in the file.
        std::vector<uint8_t> row(TIFFScanlineSize(tif));
        // Rows are read in ascending order, since libtiff cannot reach arbitrary rows in many
        // compressed strips.
        for (uint32_t y = 0; y < r.info.GetHeight(); ++y)
        {
            ASSERT_GE(TIFFReadScanline(tif, row.data(), y, 0), 0);
            // Has to hold before the next line, which takes row.size() bytes from the decoded row
            // and would read beyond it if libtiff's row were longer.
            ASSERT_EQ(row.size(), r.image.RowBytes()) << name;
            EXPECT_EQ(std::vector<uint8_t>(r.image.Row(y), r.image.Row(y) + row.size()), row)
                << name << " row " << y;
        }
        TIFFClose(tif);
    }
}

TEST_F(RealPhotos, DoubleSamplesAreRefusedByName)
{
    // 64-bit float planar RGB: no layout of the system holds it.
    PHOTO_OR_SKIP(path, kSkimage, SkimagePath("multipage_rgb.tif"));
    fmttest::MessageRecorder messages;
    EXPECT_FALSE(fmttest::DecodeFile(new TifDecoder(), path).opened);
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_EQ(messages.errors[0], path + ": Unknown image type");
}

TEST_F(RealPhotos, ProfilesSurviveEveryFormatThatHoldsThem)
{
    PHOTO_OR_SKIP(path, kSkimage, SkimagePath("rocket.jpg"));
    const fmttest::DecodeResult source = fmttest::DecodeFile(new JpgDecoder(), path);
    ASSERT_TRUE(source.allRows);
    const std::vector<uint8_t> profile = ProfileOf(source.info);
    // Without a profile in the source the comparisons below could succeed by matching empty with
    // empty.
    ASSERT_FALSE(profile.empty());

    const fmttest::DecodeResult png = SaveAndRead(PngCodec::New(), source, "rocket.png");
    ASSERT_TRUE(png.allRows);
    EXPECT_EQ(png.image.bytes, source.image.bytes) << "PNG is lossless";
    EXPECT_EQ(ProfileOf(png.info), profile);

    const fmttest::DecodeResult tif = SaveAndRead(TifCodec::New(), source, "rocket.tif");
    ASSERT_TRUE(tif.allRows);
    EXPECT_EQ(ProfileOf(tif.info), profile);

    const fmttest::DecodeResult jpg = SaveAndRead(JpgCodec::New(), source, "rocket.jpg");
    ASSERT_TRUE(jpg.allRows);
    EXPECT_EQ(ProfileOf(jpg.info), profile);
    // Quality 100 with the library's default 4:2:0 chroma sampling.
    EXPECT_GE(fmttest::Psnr(source.image, jpg.image), 33);

    // These two formats do not store a profile, so only the pixels are compared, although the
    // source info still carries one. Both are written under the same name; the first result is
    // already in memory when the second file replaces it.
    for (FormatCodec* codec : {BmpCodec::New(), TgaCodec::New()})
    {
        const fmttest::DecodeResult other = SaveAndRead(codec, source, "rocket.other");
        ASSERT_TRUE(other.allRows);
        EXPECT_EQ(other.image.bytes, source.image.bytes);
    }
}

TEST_F(RealPhotos, SrgbProfileInPngIsIccpAlone)
{
    PHOTO_OR_SKIP(path, kSkimage, SkimagePath("hubble_deep_field.jpg"));
    const fmttest::DecodeResult source = fmttest::DecodeFile(new JpgDecoder(), path);
    ASSERT_TRUE(source.allRows);
    ASSERT_NE(source.info.GetIccProfile(), nullptr);
    std::unique_ptr<FormatCodec> codec(PngCodec::New());
    std::unique_ptr<FormatEncoder> png(codec->NewEncoder());
    std::string file;
    // Encoded into memory, because the test looks at the chunk names of the file and not at its
    // pixels.
    ASSERT_TRUE(fmttest::EncodeImage(*png, source.info, source.image, file));
    const auto chunks = fmttest::PngChunks(file);
    EXPECT_NE(std::find(chunks.begin(), chunks.end(), "iCCP"), chunks.end());
    for (const char* other : {"sRGB", "gAMA", "cHRM"})
        EXPECT_EQ(std::find(chunks.begin(), chunks.end(), other), chunks.end()) << other;
}

// The value of every maker-note entry of the Exif data, apart from where the
// note and its parts lie in the file and its byte order, which follow the file.
std::map<std::string, std::string> MakerNote(const Exiv2::ExifData& exif)
{
    std::map<std::string, std::string> entries;
    for (const Exiv2::Exifdatum& e : exif)
    {
        const std::string name = e.tagName();
        // A tag is left out if something precedes the suffix: "ThumbnailOffset" has 15 characters,
        // the comparison starts at 9 and matches. A tag named just "Offset" is kept by the size
        // test, which also stops size() - 6 from wrapping around for shorter names.
        const bool position = name.size() > 6 && name.compare(name.size() - 6, 6, "Offset") == 0;
        if (Exiv2::ExifTags::isMakerGroup(e.groupName()) && e.groupName() != "MakerNote" && !position)
            entries[e.key()] = e.toString();
    }
    return entries;
}

TEST_F(RealPhotos, MakerNotesSurviveSavingAsTiffAndJpeg)
{
    for (const char* name : {"Blinds.jpg", "Dune.jpg", "Storm.jpg", "Wood.jpg"})
    {
        PHOTO_OR_SKIP(path, kMate, MatePath(name));
        Exiv2::Image::AutoPtr original = Exiv2::ImageFactory::open(path);
        // Opening alone does not load the metadata; exifData() is filled by this call.
        original->readMetadata();
        const auto expected = MakerNote(original->exifData());
        // Guards against an empty check: if Exiv2 recognised no maker note here, the loop over
        // expected below would pass without comparing anything.
        ASSERT_GT(expected.size(), 10u) << name;

        const fmttest::DecodeResult source = fmttest::DecodeFile(new JpgDecoder(), path);
        ASSERT_TRUE(source.allRows);
        ASSERT_NE(source.info.GetMetadata(), nullptr);
        for (FormatCodec* codec : {TifCodec::New(), JpgCodec::New()})
        {
            // The list is copied into a string at once, as GetExtensions returns a temporary. Its
            // first three characters become the extension of the saved file below.
            const std::string extension = codec->GetExtensions().c_str();
            std::unique_ptr<FormatCodec> owned(codec);
            std::unique_ptr<FormatEncoder> encoder(owned->NewEncoder());
            const std::string saved = (m_dir / (std::string(name) + "." + extension.substr(0, 3))).string();
            ASSERT_TRUE(fmttest::EncodeImageToFile(*encoder, source.info, source.image, saved));
            Exiv2::Image::AutoPtr written = Exiv2::ImageFactory::open(saved);
            written->readMetadata();
            const auto got = MakerNote(written->exifData());
            // Goes through the entries of the original, so entries that exist only in the written
            // file are not reported.
            for (const auto& [key, value] : expected)
            {
                const auto it = got.find(key);
                // Must stop the test on a lost entry, since the next line dereferences the
                // iterator.
                ASSERT_NE(it, got.end()) << name << " " << extension << " lost " << key;
                EXPECT_EQ(it->second, value) << name << " " << extension << " " << key;
            }
            // An ordinary Exif tag outside the maker note, to see that the rest of the metadata
            // came along too.
            EXPECT_EQ(written->exifData().findKey(Exiv2::ExifKey("Exif.Image.Model"))->toString(),
                      original->exifData().findKey(Exiv2::ExifKey("Exif.Image.Model"))->toString());
        }
    }
}

} // namespace
