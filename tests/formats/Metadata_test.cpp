// The metadata bridge: reading Exif, IPTC, XMP and comment from a stream,
// adapting them to the output image, writing them into a second file, and
// damaged metadata blocks.
#include "formats/ExivMetadata.h"
#include "formats/FormatMessages.h"
#include "formats/ImageInfo.h"
#include "formats/MetadataLibrary.h"
#include "support/TempDir.h"
#include "tessary/IxaThreadLock.h"
#include "tessary/wxIxaFile.h"

#include "MessageRecorder.h"
#include "TestCodecs.h"
#include "TestImageFiles.h"

#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using fmttest::JpegMarker;

using FilePtr = IxaFilePtr;

// Hands the result of Open to an owning pointer. It can be null, so callers test it before use.
FilePtr OpenForReading(const std::filesystem::path& path)
{
    return FilePtr(wxIxaFile::Open(path.string().c_str(), IxaFile::kRead));
}

String PathText(const std::filesystem::path& path)
{
    return String(path.string().c_str());
}

// Opens a file with Exiv2's own file access, so tests can prepare and check files independently of
// hvExiv. The path must hold a format Exiv2 recognises: for unknown bytes this open overload
// returns an empty pointer, which the next call would dereference.
Exiv2::Image::AutoPtr OpenWithExiv2(const std::filesystem::path& path)
{
    Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(path.string()));
    // Passing io moves its ownership into the image, so io is empty after this line.
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
    image->readMetadata();
    return image;
}

// Source metadata of a photograph: orientation, 72 dpi, pixel dimensions, a
// thumbnail, two IPTC keywords and XMP with the mirrored TIFF/Exif fields.
void AddSourceMetadata(const std::filesystem::path& path, bool withPixelDimensions, const char* comment)
{
    Exiv2::Image::AutoPtr image = OpenWithExiv2(path);
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "TestCam";
    // The C++ type of the assigned value picks the stored Exif type. uint16_t gives an unsigned
    // short, which the round trip later tells apart from the signed short that an update writes.
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
    // The flag covers the Exif pair here and the XMP width below together, so a test can ask for a
    // source in which no pixel dimension exists in either block.
    if (withPixelDimensions) {
        exif["Exif.Photo.PixelXDimension"] = uint32_t(64);
        exif["Exif.Photo.PixelYDimension"] = uint32_t(48);
    }
    const std::string thumb = fmttest::MakeJpeg(8, 6);
    // ExifThumb works on exif by reference and adds entries in the Thumbnail group.
    // HasThumbnailEntries looks for that group.
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumb.data()),
                                            static_cast<long>(thumb.size()));
    Exiv2::IptcData iptc;
    Exiv2::StringValue alpha("alpha");
    Exiv2::StringValue beta("beta");
    // Keywords may repeat, and add() appends a record each time. Assigning through operator[]
    // would find the first record again and overwrite alpha with beta.
    iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &alpha);
    iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &beta);
    Exiv2::XmpData xmp;
    Exiv2::XmpArrayValue subject(Exiv2::xmpBag);
    subject.read("alpha");
    xmp.add(Exiv2::XmpKey("Xmp.dc.subject"), &subject);
    // Xmp.tiff.YResolution is left out on purpose of the set: the round-trip test checks that an
    // update does not create it.
    xmp["Xmp.tiff.XResolution"] = "72/1";
    xmp["Xmp.tiff.ResolutionUnit"] = "2";
    if (withPixelDimensions)
        xmp["Xmp.exif.PixelXDimension"] = "64";
    // The setters only replace the metadata held in memory; the file changes at writeMetadata(). A
    // comment must be null for a TIFF, because Exiv2 throws when one is set on that format.
    image->setExifData(exif);
    image->setIptcData(iptc);
    image->setXmpData(xmp);
    if (comment)
        image->setComment(comment);
    image->writeMetadata();
}

// Each test gets a fresh fixture, and with it a fresh recorder and directory. That keeps to the
// rule of one MessageRecorder at a time, so a test must not create a second one. The recorder is
// declared first and so is destroyed last, after the directory.
class MetadataTest : public ::testing::Test
{
protected:
    std::filesystem::path WriteJpeg(const std::string& name, int w, int h, const std::vector<JpegMarker>& m = {})
    {
        return m_dir.WriteFile(name, fmttest::MakeJpeg(w, h, m));
    }

    // Reads the metadata of a file through the system's own stream.
    std::unique_ptr<hvExiv> Read(const std::filesystem::path& path, bool* result = nullptr)
    {
        // The object is returned even when nothing was found, so that a test can still look at
        // what was kept, such as a lone comment.
        std::unique_ptr<hvExiv> metadata(hvExiv::New());
        FilePtr file = OpenForReading(path);
        EXPECT_TRUE(file);
        // A file that did not open counts as not found. EXPECT_TRUE above does not stop the
        // function, so the null check is needed here.
        const bool found = file && metadata->ReadFromFile(file.get());
        if (result)
            *result = found;
        return metadata;
    }

    fmttest::MessageRecorder m_messages;
    amtest::TempDir m_dir;
};

// Thumbnail is Exiv2's group name for the entries of the second image directory, so this detects a
// thumbnail by its describing tags, whether or not image data follows.
bool HasThumbnailEntries(const Exiv2::ExifData& exif)
{
    for (const Exiv2::Exifdatum& d : exif)
        if (d.groupName() == "Thumbnail")
            return true;
    return false;
}

// One source and target pairing. The two kinds are compared with "jpg", and MakeFile turns any
// other text into a TIFF.
struct RoundTrip
{
    const char* name;
    const char* source;
    const char* target;
};

// googletest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const RoundTrip& c, std::ostream* os)
{
    *os << c.name;
}

class MetadataRoundTripTest : public MetadataTest, public ::testing::WithParamInterface<RoundTrip>
{
protected:
    // Appends the extension itself, so name comes without one: "source" becomes source.jpg or
    // source.tif.
    std::filesystem::path MakeFile(const char* kind, const std::string& name, int w, int h)
    {
        if (std::string(kind) == "jpg")
            return WriteJpeg(name + ".jpg", w, h);
        const std::filesystem::path path = m_dir / (name + ".tif");
        EXPECT_TRUE(fmttest::WriteTiff(path.string(), w, h));
        return path;
    }
};

// Follows one set of metadata through read, UpdateForOutput and WriteToFile, then reopens the
// target with Exiv2 alone. Entries that describe the pixels must follow the new image, while the
// camera's and the user's entries must arrive unchanged.
TEST_P(MetadataRoundTripTest, SourceMetadataReachesTheSavedFileUpdated)
{
    const RoundTrip& rt = GetParam();
    const bool jpegSource = std::string(rt.source) == "jpg";
    const std::filesystem::path source = MakeFile(rt.source, "source", 64, 48);
    AddSourceMetadata(source, true, jpegSource ? "hello" : nullptr);

    bool found = false;
    std::unique_ptr<hvExiv> metadata = Read(source, &found);
    ASSERT_TRUE(found);
    EXPECT_TRUE(metadata->HasExif());
    EXPECT_TRUE(metadata->HasIptc());
    EXPECT_TRUE(metadata->HasXmp());
    int16_t orientation = 0;
    // GetExifShort and GetExifRational take the numeric tag: 274 is 0x0112, Orientation, and 282
    // is 0x011A, XResolution.
    EXPECT_TRUE(metadata->GetExifShort(274, orientation));
    EXPECT_EQ(orientation, 6);
    float xres = 0;
    EXPECT_TRUE(metadata->GetExifRational(282, xres));
    EXPECT_FLOAT_EQ(xres, 72.0f);
    EXPECT_TRUE(HasThumbnailEntries(metadata->GetExifData()));
    if (jpegSource) {
        EXPECT_EQ(metadata->GetComment(), "hello");
    }

    hv::ImageInfo output;
    // Size and density both differ from the source's 64 x 48 at 72 dpi, so any value that was not
    // updated shows up in the checks below.
    output.Init(200, 100, 20, 300, 300);
    metadata->UpdateForOutput(output);
    EXPECT_FALSE(HasThumbnailEntries(metadata->GetExifData()));

    // The target is built after the update and gets no source metadata of its own, so the keywords
    // and XMP found in it later can only come from WriteToFile.
    const std::filesystem::path target = MakeFile(rt.target, "target", 200, 100);
    metadata->WriteToFile(PathText(target));

    Exiv2::Image::AutoPtr saved = OpenWithExiv2(target);
    const Exiv2::ExifData& exif = saved->exifData();
    auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
    ASSERT_NE(x, exif.end());
    EXPECT_EQ(x->typeId(), Exiv2::unsignedRational);
    // Densities are stored as n x 10000 over 10000, so 300 becomes 3000000/10000. Rational is a
    // plain pair and compares without reducing, so 300/1 would fail here although it is the same
    // density.
    EXPECT_EQ(x->toRational(0), Exiv2::Rational(3000000, 10000));
    auto y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
    ASSERT_NE(y, exif.end());
    EXPECT_EQ(y->toRational(0), Exiv2::Rational(3000000, 10000));
    auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
    ASSERT_NE(unit, exif.end());
    // The source held an unsigned short with the same value 2. The signed type is what shows that
    // the entry was rewritten and not merely carried over; the pixel width below goes from
    // unsigned to signed long in the same way.
    EXPECT_EQ(unit->typeId(), Exiv2::signedShort);
    EXPECT_EQ(unit->toLong(0), 2);
    auto px = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
    ASSERT_NE(px, exif.end());
    EXPECT_EQ(px->typeId(), Exiv2::signedLong);
    EXPECT_EQ(px->toLong(0), 200);
    auto py = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension"));
    ASSERT_NE(py, exif.end());
    EXPECT_EQ(py->toLong(0), 100);
    auto o = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    ASSERT_NE(o, exif.end());
    // UpdateForOutput leaves the orientation alone. Setting it to 1 is a separate step,
    // ResetOrientation.
    EXPECT_EQ(o->toLong(0), 6);
    EXPECT_FALSE(HasThumbnailEntries(exif));

    const Exiv2::IptcData& iptc = saved->iptcData();
    std::vector<std::string> keywords;
    for (const Exiv2::Iptcdatum& d : iptc)
        if (d.key() == "Iptc.Application2.Keywords")
            keywords.push_back(d.toString());
    // Comparing whole vectors also checks the order and that no keyword was lost or doubled.
    EXPECT_EQ(keywords, (std::vector<std::string>{"alpha", "beta"}));

    const Exiv2::XmpData& xmp = saved->xmpData();
    auto subject = xmp.findKey(Exiv2::XmpKey("Xmp.dc.subject"));
    ASSERT_NE(subject, xmp.end());
    EXPECT_EQ(subject->toString(0), "alpha");
    auto xmpRes = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.XResolution"));
    ASSERT_NE(xmpRes, xmp.end());
    // XMP stores text, so the source's "72/1" must turn into the same unreduced fraction as the
    // Exif entry.
    EXPECT_EQ(xmpRes->toString(), "3000000/10000");
    auto xmpWidth = xmp.findKey(Exiv2::XmpKey("Xmp.exif.PixelXDimension"));
    ASSERT_NE(xmpWidth, xmp.end());
    EXPECT_EQ(xmpWidth->toString(), "200");
    EXPECT_EQ(xmp.findKey(Exiv2::XmpKey("Xmp.tiff.YResolution")), xmp.end()) << "absent entries stay absent";
    if (jpegSource && std::string(rt.target) == "jpg") {
        EXPECT_EQ(saved->comment(), "hello");
    }
}

// The lambda supplies the suffix of each test name. googletest accepts only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Files, MetadataRoundTripTest,
                         ::testing::Values(RoundTrip{"JpegToJpeg", "jpg", "jpg"}, RoundTrip{"TiffToJpeg", "tif", "jpg"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MetadataTest, WritingIntoAFormatWithoutCommentsSkipsTheComment)
{
    const std::filesystem::path source = WriteJpeg("commented.jpg", 16, 16);
    AddSourceMetadata(source, true, "a comment");
    std::unique_ptr<hvExiv> metadata = Read(source);
    ASSERT_EQ(metadata->GetComment(), "a comment");
    const std::filesystem::path target = m_dir / "target.tif";
    ASSERT_TRUE(fmttest::WriteTiff(target.string(), 16, 16));
    // Exiv2 throws when a comment is set on a TIFF. That must neither surface here nor keep the
    // other blocks from being saved, which the two checks below confirm.
    EXPECT_NO_THROW(metadata->WriteToFile(PathText(target)));
    Exiv2::Image::AutoPtr saved = OpenWithExiv2(target);
    EXPECT_NE(saved->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.Keywords")), saved->iptcData().end());
    EXPECT_NE(saved->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.subject")), saved->xmpData().end());
}

TEST_F(MetadataTest, PixelDimensionsAreOnlyUpdatedWhenPresent)
{
    const std::filesystem::path source = WriteJpeg("nodims.jpg", 16, 16);
    // The false flag leaves the dimensions out of both Exif and XMP, so the update finds nothing
    // to replace.
    AddSourceMetadata(source, false, nullptr);
    std::unique_ptr<hvExiv> metadata = Read(source);
    hv::ImageInfo output;
    output.Init(500, 400, 20, 72, 72);
    metadata->UpdateForOutput(output);
    const Exiv2::ExifData& exif = metadata->GetExifData();
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")), exif.end());
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension")), exif.end());
    EXPECT_EQ(metadata->GetXmpData().findKey(Exiv2::XmpKey("Xmp.exif.PixelXDimension")),
              metadata->GetXmpData().end());
    // The resolution is updated all the same: 72 x 10000 gives 720000 over 10000. Only the
    // dimension entries depend on being there already.
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"))->toRational(0), Exiv2::Rational(720000, 10000));
}

TEST_F(MetadataTest, ResetOrientationSetsPresentEntriesToTopLeft)
{
    const std::filesystem::path source = WriteJpeg("turned.jpg", 16, 16);
    AddSourceMetadata(source, false, nullptr);
    std::unique_ptr<hvExiv> metadata = Read(source);
    // AddSourceMetadata writes no XMP orientation, so one is added here. Its 8 differs from the 6
    // in Exif, and both must end up as 1.
    metadata->GetXmpData()["Xmp.tiff.Orientation"] = "8";
    metadata->ResetOrientation();
    EXPECT_EQ(metadata->GetExifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"))->toLong(0), 1);
    EXPECT_EQ(metadata->GetXmpData().findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"))->toString(), "1");

    // Nothing is added where the source has no orientation.
    std::unique_ptr<hvExiv> empty(hvExiv::New());
    // Reaching an entry through operator[] would create it, so this checks that the reset looks
    // for the entries before it writes.
    empty->ResetOrientation();
    EXPECT_FALSE(empty->HasExif());
    EXPECT_FALSE(empty->HasXmp());
}

TEST_F(MetadataTest, ResolutionInDotsPerCentimetre)
{
    std::unique_ptr<hvExiv> metadata(hvExiv::New());
    hv::ImageInfo output;
    output.SetSize(10, 10, 20);
    // The two axes get different units on purpose. Exif has one ResolutionUnit for both, so one
    // axis has to be converted.
    output.SetXResolution(kUnitDotsPerCm, 118.11);
    output.SetYResolution(kUnitDotsPerInch, 254);
    // The metadata is empty at this point: unlike the pixel dimensions, the resolution entries are
    // created when they are missing.
    metadata->UpdateForOutput(output);
    const Exiv2::ExifData& exif = metadata->GetExifData();
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"))->toRational(0), Exiv2::Rational(1181100, 10000));
    // y converted into the x unit: 254 dpi = 100 dpcm.
    EXPECT_NEAR(exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"))->toFloat(0), 100.0f, 0.001f);
    // In Exif, unit 3 means centimetres and 2 means inches, so the unit of the x axis wins.
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"))->toLong(0), 3);
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"))->typeId(), Exiv2::signedShort);
}

TEST_F(MetadataTest, ResolutionsThatDoNotFitARationalAreClamped)
{
    // n x 10000 over 10000 in 32 bits; beyond that the numerator saturates and
    // negative or NaN densities give 0, never an undefined conversion.
    struct Case
    {
        double dpi;
        // Expected numerator over 10000. For example, 0.00005 dpi scales to 0.5 and ends as 0,
        // while 429496.7295 scales to 4294967295, the largest value 32 bits can hold.
        uint32_t numerator;
    } cases[] = {{300, 3000000},
                 {0.00005, 0},
                 {429496.7295, 4294967295u},
                 {1e9, 4294967295u},
                 {std::numeric_limits<double>::infinity(), 4294967295u},
                 {-72, 0},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        // Each case starts from new metadata, so a value left by the case before cannot satisfy
        // the checks.
        std::unique_ptr<hvExiv> metadata(hvExiv::New());
        hv::ImageInfo output;
        output.SetSize(10, 10, 20);
        output.SetXResolution(kUnitDotsPerInch, c.dpi);
        output.SetYResolution(kUnitDotsPerInch, c.dpi);
        metadata->UpdateForOutput(output);
        const Exiv2::ExifData& exif = metadata->GetExifData();
        for (const char* key : {"Exif.Image.XResolution", "Exif.Image.YResolution"}) {
            auto it = exif.findKey(Exiv2::ExifKey(key));
            ASSERT_NE(it, exif.end()) << key;
            const Exiv2::Rational r = it->toRational(0);
            // toRational gives a signed pair, in which 4294967295 reads as -1. The cast back to
            // unsigned restores the stored numerator before the comparison.
            EXPECT_EQ(static_cast<uint32_t>(r.first), c.numerator) << key << " at " << c.dpi;
            EXPECT_EQ(r.second, 10000) << key;
        }
    }
}

TEST_F(MetadataTest, CommentOnlyCountsAsNoMetadataButIsKept)
{
    const std::filesystem::path path = WriteJpeg("comment.jpg", 8, 8, {{JPEG_COM, "only a comment"}});
    // Starting from true makes sure that the false below was really set by the read.
    bool found = true;
    std::unique_ptr<hvExiv> metadata = Read(path, &found);
    // The result speaks for Exif, IPTC and XMP only. A caller that wants the comment has to ask
    // for it even after a false result.
    EXPECT_FALSE(found);
    EXPECT_EQ(metadata->GetComment(), "only a comment");
}

TEST_F(MetadataTest, ReadingRestoresTheStreamPosition)
{
    const std::filesystem::path source = WriteJpeg("pos.jpg", 16, 16);
    AddSourceMetadata(source, true, nullptr);
    FilePtr file = OpenForReading(source);
    ASSERT_TRUE(file);
    // A position other than 0 checks two things: the reader goes to the start of the file by
    // itself, and it puts the stream back where the caller had it.
    file->Seek(37, IxaFile::kFromStart);
    std::unique_ptr<hvExiv> metadata(hvExiv::New());
    EXPECT_TRUE(metadata->ReadFromFile(file.get()));
    EXPECT_EQ(file->Tell(), 37);
}

TEST_F(MetadataTest, ATiffIsReadThroughABufferedViewOfTheStream)
{
    // TIFF metadata is parsed from a mapping of the stream; a decoder's buffered
    // view maps its inner file.
    const std::filesystem::path source = m_dir / "buffered.tif";
    ASSERT_TRUE(fmttest::WriteTiff(source.string(), 16, 16, 240));
    AddSourceMetadata(source, true, nullptr);
    IxaFile* file = wxIxaFile::Open(source.string().c_str(), IxaFile::kRead);
    ASSERT_NE(file, nullptr);
    IxaFilePtr buffered(file->Buffered(131072));
    // The position is set and checked on the buffered view, since that is the stream a caller goes
    // on reading from.
    buffered->Seek(100, IxaFile::kFromStart);
    std::unique_ptr<hvExiv> metadata(hvExiv::New());
    EXPECT_TRUE(metadata->ReadFromFile(buffered.get()));
    EXPECT_EQ(buffered->Tell(), 100);
    float xres = 0;
    EXPECT_TRUE(metadata->GetExifRational(282, xres));
    // AddSourceMetadata asked for 72, yet the 240 given to WriteTiff is expected. Exiv2 treats the
    // resolution as one of a TIFF's own image tags and keeps the file's value when it writes
    // metadata.
    EXPECT_FLOAT_EQ(xres, 240.0f);
    EXPECT_TRUE(metadata->HasIptc());
}

TEST_F(MetadataTest, MissingTagsLeaveTheOutputUntouched)
{
    std::unique_ptr<hvExiv> metadata(hvExiv::New());
    // Values that no read would plausibly give, so that any write to the outputs on failure is
    // noticed.
    int16_t orientation = 1234;
    float value = -1.5f;
    EXPECT_FALSE(metadata->GetExifShort(274, orientation));
    EXPECT_FALSE(metadata->GetExifRational(282, value));
    // The first two calls ran on empty Exif data. Now an entry exists, but not the one asked for,
    // which must fail in the same way.
    metadata->GetExifData()["Exif.Image.Make"] = "x";
    EXPECT_FALSE(metadata->GetExifShort(274, orientation));
    EXPECT_EQ(orientation, 1234);
    EXPECT_EQ(value, -1.5f);
}

TEST_F(MetadataTest, CloneIsADeepCopy)
{
    std::unique_ptr<hvExiv> a(hvExiv::New());
    a->GetExifData()["Exif.Image.Orientation"] = uint16_t(3);
    a->GetIptcData()["Iptc.Application2.Keywords"] = "k";
    a->GetXmpData()["Xmp.dc.title"] = "t";
    a->SetComment("c");
    std::unique_ptr<hvExiv> b(hvExiv::Clone(*a));
    ASSERT_TRUE(b);
    // Emptying the original before reading the clone shows that the clone holds its own Exif
    // entries. The checks on IPTC, XMP and the comment show that those were copied along.
    a->GetExifData().clear();
    int16_t orientation = 0;
    EXPECT_TRUE(b->GetExifShort(274, orientation));
    EXPECT_EQ(orientation, 3);
    EXPECT_TRUE(b->HasIptc());
    EXPECT_TRUE(b->HasXmp());
    EXPECT_EQ(b->GetComment(), "c");
}

TEST_F(MetadataTest, BytesThatAreNoImageGiveNothing)
{
    // Bytes of no known format are not damaged metadata: the read finds nothing and stays silent.
    // LibraryRefuses draws the same line.
    const std::filesystem::path path = m_dir.WriteFile("junk.bin", std::string(300, 'x'));
    bool found = true;
    Read(path, &found);
    EXPECT_FALSE(found);
    EXPECT_TRUE(m_messages.warnings.empty());
}

TEST_F(MetadataTest, MemoryAndStreamReadTheSame)
{
    const std::filesystem::path source = WriteJpeg("mem.jpg", 16, 16);
    AddSourceMetadata(source, true, nullptr);
    const std::string bytes = amtest::ReadFileBytes(source);
    std::unique_ptr<hvExiv> fromMemory(hvExiv::New());
    ASSERT_TRUE(fromMemory->ReadFromMemory(bytes.data(), bytes.size(), "mem.jpg"));
    std::unique_ptr<hvExiv> fromStream = Read(source);
    // Compares amounts, not contents. For IPTC, Exiv2's size() is the encoded length in bytes,
    // five per record plus its data, so alpha and beta give 10 + 9 = 19.
    EXPECT_EQ(fromMemory->GetExifData().count(), fromStream->GetExifData().count());
    EXPECT_EQ(fromMemory->GetIptcData().size(), fromStream->GetIptcData().size());
    EXPECT_EQ(fromMemory->GetXmpData().count(), fromStream->GetXmpData().count());
}

// A listening socket on the loopback interface that counts connections and
// drops each at once, so that a client never waits for an answer.
class ConnectionCounter
{
public:
    // If any socket call fails, the port stays 0 and no thread starts. A test must check Port()
    // first, because a counter that does not listen would report no connections whatever happens.
    ConnectionCounter()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The address carries port 0, so bind lets the system pick a free one and getsockname
        // reads back which it was. Parallel test runs therefore do not collide on a fixed port.
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 8) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd fd{m_socket, POLLIN, 0};
                // The 20 ms timeout lets the loop look at m_stop again. A plain blocking accept
                // would keep the destructor waiting in join for a connection that never comes.
                if (::poll(&fd, 1, 20) > 0) {
                    const int client = ::accept(m_socket, nullptr, nullptr);
                    if (client >= 0) {
                        ++m_connections;
                        ::close(client);
                    }
                }
            }
        });
    }
    ~ConnectionCounter()
    {
        // The order matters: stop the loop, wait for the thread, then close the socket. The thread
        // uses the descriptor until it is joined, and a closed number could already belong to
        // another file.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    int Port() const { return m_port; }
    int Connections() const { return m_connections; }

private:
    int m_socket = -1;
    int m_port = 0;
    // Both atomics are shared between the accept thread and the test's thread; m_port is written
    // before the thread starts and needs no such care.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

TEST_F(MetadataTest, WritingNeverLeavesTheLocalFileSystem)
{
    std::unique_ptr<hvExiv> metadata(hvExiv::New());
    metadata->GetExifData()["Exif.Image.Make"] = "x";
    EXPECT_THROW(metadata->WriteToFile(PathText(m_dir / "missing.jpg")), Exiv2::AnyError);
    // A URL-like name is a local path that does not exist, never a download.
    ConnectionCounter server;
    // Without a listening server, the zero connections checked at the end would prove nothing.
    ASSERT_NE(server.Port(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/photo.jpg";
    // Exiv2 can choose network access from the prefix of a path, so the name must not reach that
    // choice. The exception alone would not show this, as a failed download throws too; the
    // connection count does.
    EXPECT_THROW(metadata->WriteToFile(String(url.c_str())), Exiv2::AnyError);
    EXPECT_EQ(server.Connections(), 0);
}

// Big-endian TIFF header of an Exif block, IFD0 at offset 8.
std::string ExifHeader()
{
    // The length is given because the text contains NUL bytes. It is 6 bytes of Exif marker plus 8
    // of TIFF header, and TIFF offsets count from the MM, not from the start of the block.
    return std::string("Exif\0\0MM\0*\0\0\0\x08", 14);
}

std::string Be16(unsigned v)
{
    // High byte first, as MM announces: 0x0112 gives 01 12. Only the low 16 bits are kept.
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

std::string Be32(uint32_t v)
{
    return Be16(v >> 16) + Be16(v & 0xFFFF);
}

// One IFD entry: tag, type, count, value/offset.
std::string Entry(unsigned tag, unsigned type, uint32_t count, uint32_t value)
{
    // Makes 12 bytes. Values that fit in four bytes sit in the last field, left-aligned in
    // big-endian order, so a short of 6 is passed as 0x00060000.
    return Be16(tag) + Be16(type) + Be32(count) + Be32(value);
}

// An APP13 block up to the resource id: "Photoshop 3.0", NUL, "8BIM".
const std::string kPhotoshop = std::string("Photoshop 3.0", 13) + std::string(1, '\0') + "8BIM";

// APP1 carries both Exif and XMP, and this prefix marks the XMP kind. The length of 29 counts 28
// characters and the closing NUL, which belongs to the prefix.
const std::string kXmpNamespace("http://ns.adobe.com/xap/1.0/\0", 29);

struct BrokenCase
{
    const char* name;
    // Segments for MakeJpeg, each a marker with its payload. The damage sits inside the payloads.
    std::vector<JpegMarker> markers;
    bool exifSurvives; // a good Exif block beside the broken one
    bool warns;        // the metadata library gives up on the block
};

void PrintTo(const BrokenCase& c, std::ostream* os)
{
    *os << c.name;
}

class BrokenMetadataTest : public MetadataTest, public ::testing::WithParamInterface<BrokenCase>
{
};

TEST_P(BrokenMetadataTest, NeverCrashesAndKeepsWhatIsReadable)
{
    const BrokenCase& c = GetParam();
    const std::filesystem::path path = WriteJpeg(std::string(c.name) + ".jpg", 8, 8, c.markers);
    FilePtr file = OpenForReading(path);
    ASSERT_TRUE(file);
    file->Seek(3, IxaFile::kFromStart);
    std::unique_ptr<hvExiv> metadata(hvExiv::New());
    const bool found = metadata->ReadFromFile(file.get());
    EXPECT_EQ(file->Tell(), 3);
    // Checked in both directions: a good block must be kept, and a broken one must not leave
    // entries behind.
    EXPECT_EQ(metadata->HasExif(), c.exifSurvives);
    if (c.exifSurvives) {
        EXPECT_TRUE(found);
    }
    // Warnings are expected only where the library gives up, here for a missing or impossible
    // offset to the first directory. Damage further in, such as an impossible entry count, is
    // skipped silently even when no Exif remains.
    EXPECT_EQ(!m_messages.warnings.empty(), c.warns);
    for (const std::string& w : m_messages.warnings)
        EXPECT_NE(w.find(path.filename().string()), std::string::npos) << w;
}

// A complete block of 32 bytes: 14 of header, 2 for the entry count, one 12-byte entry with
// orientation 6, and 4 zero bytes for no further directory.
const std::string kGoodExif = ExifHeader() + Be16(1) + Entry(0x0112, 3, 1, 0x00060000) + Be32(0);

// Each case breaks one length or offset. ValueCountOverflows claims 0x40000000 values of 4 bytes,
// a product of 2^32 that wraps to 0 in 32 bits. In ThumbnailOffsetPastTheEnd the second directory
// starts at 26: offset 8, plus 2 for the count, 12 for the entry and 4 for the link.
// IptcDatasetLengthLies has an honest resource length of 8 around a dataset that claims 0x7FF0
// bytes and holds two. SegmentsTruncatedMidway keeps 4 of the entry's 12 bytes inside a segment of
// correct length.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BrokenMetadataTest,
    ::testing::Values(
        BrokenCase{"ExifWithoutIfd", {{JPEG_APP0 + 1, std::string("Exif\0\0MM\0*", 10)}}, false, true},
        BrokenCase{"IfdOffsetPastTheEnd", {{JPEG_APP0 + 1, std::string("Exif\0\0MM\0*\xFF\xFF\xFF\xF0", 14)}}, false, true},
        BrokenCase{"EntryCountBeyondBlock", {{JPEG_APP0 + 1, ExifHeader() + Be16(0xFFFF) + Entry(0x0112, 3, 1, 0)}},
                   false, false},
        BrokenCase{"ValueCountOverflows",
                   {{JPEG_APP0 + 1, ExifHeader() + Be16(1) + Entry(0x010F, 4, 0x40000000, 0x10) + Be32(0)}}, false, false},
        BrokenCase{"ThumbnailOffsetPastTheEnd",
                   {{JPEG_APP0 + 1, ExifHeader() + Be16(1) + Entry(0x0112, 3, 1, 0x00060000) + Be32(26) + Be16(2) +
                                        Entry(0x0201, 4, 1, 0x7FFFFFF0) + Entry(0x0202, 4, 1, 0x7FFFFFF0) + Be32(0)}},
                   true, false},
        BrokenCase{"IptcResourceLengthLies",
                   {{JPEG_APP0 + 1, kGoodExif},
                    {JPEG_APP0 + 13, kPhotoshop + "\x04\x04" + std::string(2, '\0') + Be32(0x7FFFFFFF) + "\x1C\x02"}},
                   true, false},
        BrokenCase{"IptcDatasetLengthLies",
                   {{JPEG_APP0 + 1, kGoodExif},
                    {JPEG_APP0 + 13, kPhotoshop + "\x04\x04" + std::string(2, '\0') + Be32(8) + "\x1C\x02\x19" +
                                         Be16(0x7FF0) + "ab" + std::string(1, '\0')}},
                   true, false},
        BrokenCase{"XmpNotXml", {{JPEG_APP0 + 1, kGoodExif}, {JPEG_APP0 + 1, kXmpNamespace + "<x:xmpmeta><rdf"}}, true, false},
        BrokenCase{"SegmentsTruncatedMidway", {{JPEG_APP0 + 1, kGoodExif.substr(0, 20)}}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike SegmentsTruncatedMidway, where a short block sits in an intact file, here the file itself
// ends too soon. The library gives up on it, so a warning is due.
TEST_F(MetadataTest, TruncatedFileReportsAWarningNamingIt)
{
    const std::filesystem::path full = WriteJpeg("full.jpg", 16, 16);
    AddSourceMetadata(full, true, nullptr);
    std::string bytes = amtest::ReadFileBytes(full);
    // Cut inside the Exif segment: its length now runs past the end of the file.
    const std::filesystem::path cut = m_dir.WriteFile("cut.jpg", bytes.substr(0, 60));
    bool found = true;
    Read(cut, &found);
    EXPECT_FALSE(found);
    ASSERT_FALSE(m_messages.warnings.empty());
    EXPECT_NE(m_messages.warnings[0].find("cut.jpg"), std::string::npos) << m_messages.warnings[0];
}

// What a read kept, to compare two reads of the same bytes.
struct ReadSummary
{
    bool found = false;
    long exif = 0;
    // Encoded size in bytes, as IptcData::size() returns it, whereas exif and xmp are entry
    // counts.
    long iptc = 0;
    long xmp = 0;
    std::string comment;
    size_t warnings = 0;

    // The defaulted comparison covers every member, so a field added later takes part by itself,
    // the warning count included.
    bool operator==(const ReadSummary&) const = default;
};

void PrintTo(const ReadSummary& r, std::ostream* os)
{
    *os << "found " << r.found << ", exif " << r.exif << ", iptc " << r.iptc << ", xmp " << r.xmp << ", comment '"
        << r.comment << "', warnings " << r.warnings;
}

ReadSummary Summarise(const hvExiv& metadata, bool found, size_t warnings)
{
    // The cast gives access to the getters through the const parameter; they are only read from
    // here. Callers pass objects that are not const themselves, which keeps the cast well defined.
    hvExiv& m = const_cast<hvExiv&>(metadata);
    return {found, m.GetExifData().count(), static_cast<long>(m.GetIptcData().size()), m.GetXmpData().count(),
            m.GetComment(), warnings};
}

TEST_F(MetadataTest, ReadsOnSeveralThreadsAtOnceAgree)
{
    // Decoders read metadata on job threads; the XMP toolkit is shared and the
    // library is prepared by whichever thread comes first.
    const std::filesystem::path source = WriteJpeg("threads.jpg", 16, 16);
    AddSourceMetadata(source, true, "threads");
    const std::string bytes = amtest::ReadFileBytes(source);
    std::unique_ptr<hvExiv> reference(hvExiv::New());
    ASSERT_TRUE(reference->ReadFromMemory(bytes.data(), bytes.size(), "threads.jpg"));
    const ReadSummary expected = Summarise(*reference, true, 0);
    // Without XMP in the reference, the threads would never enter the shared toolkit and the test
    // would pass without testing it.
    ASSERT_GT(expected.xmp, 0);
    // The reference read has already prepared the library. Releasing it makes the threads compete
    // for the first preparation again.
    ReleaseMetadataLibrary();
    // Job threads are IxaThreads, whose start makes the named locks real;
    // plain threads need that switched on by hand.
    EnableThreadLocks();

    constexpr int kThreads = 4;
    constexpr int kReads = 25;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The threads share bytes and expected, which are only read, and both outlive the threads
        // because of the join below. Each read fills its own hvExiv.
        threads.emplace_back([&] {
            for (int i = 0; i < kReads; ++i) {
                std::unique_ptr<hvExiv> metadata(hvExiv::New());
                const bool found = metadata->ReadFromMemory(bytes.data(), bytes.size(), "threads.jpg");
                // Failures are counted and judged after the join. The warning count is passed as 0
                // because the threads do not look at the recorder; the pending message count at
                // the end covers reported damage.
                if (!(Summarise(*metadata, found, 0) == expected))
                    ++mismatches;
                hv::ImageInfo output;
                output.Init(32, 32, 20, 300, 300);
                metadata->UpdateForOutput(output);
                // Relies on the XMP resolution being in the source, where AddSourceMetadata puts
                // it, since the result of findKey is used without a check.
                if (metadata->GetXmpData().findKey(Exiv2::XmpKey("Xmp.tiff.XResolution"))->toString() != "3000000/10000")
                    ++mismatches;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(GetPendingFormatMessageCount(), 0u) << "no damage reported";
}

// Whether the metadata library itself gives up on the bytes.
bool LibraryRefuses(const std::string& bytes)
{
    try {
        // MemIo reads from the caller's buffer without copying it, so bytes has to live as long as
        // the image. Both end inside this function's scope.
        Exiv2::BasicIo::AutoPtr io(
            new Exiv2::MemIo(reinterpret_cast<const Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size())));
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        // An empty pointer means an unknown format, which is no refusal: ReadFromMemory is
        // expected to give no warning for such bytes either.
        if (image.get())
            image->readMetadata();
    } catch (const std::exception&) {
        return true;
    }
    return false;
}

// End of the JPEG's application and comment segments: the metadata to mutate.
size_t JpegMetadataEnd(const std::string& jpeg)
{
    // Skips the two bytes of the start-of-image marker. After that, each segment is FF, a marker
    // byte and a two-byte length.
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[pos]) == 0xFF) {
        const uint8_t marker = static_cast<uint8_t>(jpeg[pos + 1]);
        if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE))
            break;
        // The length counts its own two bytes but not the marker, so a segment at 2 with length 16
        // leads to 2 + 2 + 16 = 20. Since at least 2 is added, the loop always moves on.
        pos += 2 + (static_cast<uint8_t>(jpeg[pos + 2]) << 8 | static_cast<uint8_t>(jpeg[pos + 3]));
    }
    // A length may point past the end of the data, so the result is limited to the size.
    return std::min(pos, jpeg.size());
}

// A few random edits inside [begin, end): bit flips, boundary bytes, boundary
// 32-bit words (lengths and offsets), cuts, and an end of file.
std::string Mutate(const std::string& seed, size_t begin, size_t end, std::mt19937& rng)
{
    std::string bytes = seed;
    const uint32_t kWords[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu,
                               static_cast<uint32_t>(seed.size())};
    const int edits = 1 + static_cast<int>(rng() % 6);
    // More than four bytes must be left, so that the modulus below is not zero and a whole word
    // fits at the chosen place. The highest start is end - 5.
    for (int e = 0; e < edits && end > begin + 4; ++e) {
        const size_t at = begin + rng() % (end - begin - 4);
        switch (rng() % 6) {
        // Two of the six draws lead here, so a flipped bit is twice as likely as each other kind
        // of edit.
        case 0:
        case 1:
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << (rng() % 8)));
            break;
        case 2:
            // Only the first five words, up to 0xFF, fit in one byte.
            bytes[at] = static_cast<char>(kWords[rng() % 5]);
            break;
        case 3: {
            const uint32_t w = kWords[rng() % std::size(kWords)];
            // Either byte order is tried, because JPEG lengths are big-endian while TIFF data can
            // be in either. 0xFFFF is written as 00 00 FF FF or FF FF 00 00.
            const bool big = rng() % 2;
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = static_cast<char>(big ? w >> (24 - 8 * i) : w >> (8 * i));
            break;
        }
        case 4:
            bytes.erase(at, 1 + rng() % 64);
            // Erasing shortens the data, so end must not stay beyond it or a later edit would
            // write out of bounds. It is not moved by the erased amount, so later edits can also
            // land slightly behind the metadata.
            end = std::min(end, bytes.size());
            break;
        default:
            // The file ends inside the metadata.
            bytes.resize(at);
            return bytes;
        }
    }
    return bytes;
}

// Mutated Exif, IPTC, XMP and comment blocks of a JPEG, and mutated TIFF
// directories, read from memory and through the system's stream: never a
// crash, the stream back where it was, both reads the same, and a warning
// exactly when the metadata library gives up on the bytes. Bounded in count
// and time.
TEST_F(MetadataTest, MutatedBlocksNeverCrashAndDamageIsReported)
{
    EnsureMetadataLibrary(); // the library's own log stays quiet for the direct reads too
    const std::filesystem::path jpeg = WriteJpeg("seed.jpg", 16, 16);
    AddSourceMetadata(jpeg, true, "seed comment");
    const std::filesystem::path tiff = m_dir / "seed.tif";
    ASSERT_TRUE(fmttest::WriteTiff(tiff.string(), 8, 8));
    AddSourceMetadata(tiff, true, nullptr);
    const std::string jpegSeed = amtest::ReadFileBytes(jpeg);
    const std::string tiffSeed = amtest::ReadFileBytes(tiff);
    struct Seed
    {
        const std::string* bytes;
        size_t begin;
        // For the JPEG, edits start after the first marker and stop where the metadata ends, so
        // they are not wasted on image data. In a TIFF, directories can lie anywhere, so the whole
        // file is open to edits.
        size_t end;
    } seeds[] = {{&jpegSeed, 2, JpegMetadataEnd(jpegSeed)}, {&tiffSeed, 0, tiffSeed.size()}};
    ASSERT_GT(seeds[0].end, 1000u) << "the seed carries its metadata segments";

    int refused = 0;
    int found = 0;
    // Reads one case both ways; false once a check failed.
    auto check = [&](const std::string& bytes, const std::string& label) {
        // The direct read serves as the yardstick: it decides whether hvExiv has to warn about
        // these bytes.
        const bool refuses = LibraryRefuses(bytes);
        refused += refuses;

        // Cleared before each of the two reads, so that each summary counts its own warnings only.
        m_messages.warnings.clear();
        std::unique_ptr<hvExiv> fromMemory(hvExiv::New());
        const bool memoryFound = fromMemory->ReadFromMemory(bytes.data(), bytes.size(), "fuzz.jpg");
        const ReadSummary memory = Summarise(*fromMemory, memoryFound, m_messages.warnings.size());
        // rfind with position 0 can match only at the start, so this requires the given name to
        // come first in the message.
        for (const std::string& w : m_messages.warnings)
            EXPECT_EQ(w.rfind("fuzz.jpg: Damaged metadata ignored (", 0), 0u) << w;
        EXPECT_EQ(memory.warnings, refuses ? 1u : 0u) << label;
        // Pins down the return value: true exactly when one of the three blocks has content, even
        // if the library gave up partway.
        EXPECT_EQ(memoryFound, fromMemory->HasExif() || fromMemory->HasIptc() || fromMemory->HasXmp());
        found += memoryFound;

        m_messages.warnings.clear();
        IxaFilePtr file = fmttest::MemoryStream(bytes);
        // Cut or mutated data can be shorter than five bytes, so the start position is limited to
        // its size.
        const int64_t position = std::min<int64_t>(5, static_cast<int64_t>(bytes.size()));
        file->Seek(position, IxaFile::kFromStart);
        std::unique_ptr<hvExiv> fromStream(hvExiv::New());
        const bool streamFound = fromStream->ReadFromFile(file.get());
        EXPECT_EQ(file->Tell(), position) << label;
        // The summaries include the warning count, so both ways of reading must also agree on
        // whether damage is reported.
        EXPECT_EQ(Summarise(*fromStream, streamFound, m_messages.warnings.size()), memory) << label;
        // EXPECT does not leave the lambda, so the state is returned and the caller's ASSERT_TRUE
        // stops at the first bad input, with its label in the output.
        return !HasFailure();
    };

    // A file that ends exactly at a segment boundary, or one byte before or after it.
    for (size_t pos = 2; pos + 4 <= seeds[0].end;
         pos += 2 + (static_cast<uint8_t>(jpegSeed[pos + 2]) << 8 | static_cast<uint8_t>(jpegSeed[pos + 3]))) {
        // The first round, at position 2, leaves files of 1, 2 and 3 bytes, so nearly empty input
        // is covered too.
        for (size_t cut : {pos - 1, pos, pos + 1})
            ASSERT_TRUE(check(jpegSeed.substr(0, cut), "cut at " + std::to_string(cut)));
    }

    constexpr int kCasesPerSeed = 600;
    // The time limit is shared by both seeds, so a slow machine runs fewer cases instead of
    // failing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    // The fixed seed repeats the same cases in each run. mt19937 is fully specified and Mutate
    // uses plain remainders, not library distributions, so the sequence does not depend on the
    // standard library.
    std::mt19937 rng(20261221);
    for (const Seed& seed : seeds) {
        for (int i = 0; i < kCasesPerSeed && std::chrono::steady_clock::now() < deadline; ++i)
            ASSERT_TRUE(check(Mutate(*seed.bytes, seed.begin, seed.end, rng), "case " + std::to_string(i)));
    }
    // The pass exercised both outcomes.
    EXPECT_GT(refused, 0);
    // If every case were refused, or none, the checks above would have covered only one side of
    // the behaviour.
    EXPECT_GT(found, 0);
}

} // namespace
