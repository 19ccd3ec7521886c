// The TIFF metadata writer: main-directory fields from Exif, IPTC and XMP
// fields, the Exif and GPS directories appended and linked in either byte
// order, maker notes kept, and the whole road through the TIFF encoder.
#include "formats/TifCodec.h"

#include "formats/ExivMetadata.h"
#include "formats/SaveFormatSettings.h"
#include "tif/TifMetadataWriter.h"

#include "CodecTestUtil.h"
#include "JpegFixtures.h"
#include "TestImageFiles.h"
#include "TiffFixtures.h"
#include "support/TempDir.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using fmttest::RawImage;

// A TIFF written by libtiff with the metadata writer run before its rows.
std::string WriteWithMetadata(const Exiv2::ExifData& exif, const Exiv2::IptcData& iptc,
                              const Exiv2::XmpData& xmp, bool bigEndian = false, size_t extraTagBytes = 0)
{
    amtest::TempDir dir;
    const std::string path = (dir / "meta.tif").string();
    // In a libtiff mode the letter after 'w' picks the byte order: 'b' is big-endian, not binary.
    TIFF* tif = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // These plain values are set before the metadata writer runs, so a field it takes from Exif
    // replaces them. The test with orientation 6 relies on that order.
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
    // The Photoshop tag serves as ballast here: its content is never read back, and its size moves
    // the place where later data lands in the file.
    const std::vector<uint8_t> big(extraTagBytes, 0x42);
    if (extraTagBytes)
        TIFFSetField(tif, TIFFTAG_PHOTOSHOP, uint32_t(big.size()), big.data());
    WriteTiffMetadata(tif, exif, iptc, xmp);
    uint8_t row[4] = {1, 2, 3, 4};
    for (uint32_t y = 0; y < 2; ++y)
        TIFFWriteScanline(tif, row, y, 0);
    // Closing writes out what libtiff still holds, so the file must not be read back before this.
    TIFFClose(tif);
    return amtest::ReadFileBytes(path);
}

Exiv2::Image::AutoPtr ReadWithExiv2(const std::string& bytes)
{
    // Exiv2 works on the caller's memory without taking a copy, so bytes must outlive any later
    // read through the image. Metadata that has already been loaded stays in the image.
    Exiv2::Image::AutoPtr image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()), long(bytes.size()));
    image->readMetadata();
    return image;
}

std::string Value(const Exiv2::ExifData& exif, const char* key)
{
    // A missing key gives a visible marker instead of a dereferenced end iterator, so a failed
    // comparison says which value was absent.
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? std::string("<none>") : it->toString();
}

TEST(TifMetadataWriter, SelectsDirectoriesByKind)
{
    Exiv2::ExifData exif;
    // One entry for each group of interest. Exif.Image.Make belongs to the main directory and must
    // turn up in none of the three selections.
    exif["Exif.Image.Make"] = "Cam";
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    exif["Exif.Iop.InteroperabilityIndex"] = "R98";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    exif["Exif.Thumbnail.Compression"] = uint16_t(6);
    exif["Exif.Canon.OwnerName"] = "Me";
    auto keys = [](const Exiv2::ExifData& d)
    {
        std::vector<std::string> k;
        for (const auto& e : d)
            k.push_back(e.key());
        return k;
    };
    // The Canon entry counts as Exif because a maker note is stored inside the Exif directory.
    // Comparing vectors also checks that the entries keep their order.
    EXPECT_EQ(keys(SelectIfdEntries(exif, kExifDirectories)),
              std::vector<std::string>(
                  {"Exif.Photo.ExposureTime", "Exif.Iop.InteroperabilityIndex", "Exif.Canon.OwnerName"}));
    EXPECT_EQ(keys(SelectIfdEntries(exif, kGpsDirectory)),
              std::vector<std::string>({"Exif.GPSInfo.GPSLatitudeRef"}));
    EXPECT_EQ(keys(SelectIfdEntries(exif, kThumbnailDirectory)),
              std::vector<std::string>({"Exif.Thumbnail.Compression"}));
}

TEST(TifMetadataWriter, MainDirectoryFieldsOfTheStandardType)
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Model"] = "Model 7";
    exif["Exif.Image.Artist"] = "A. Person";
    exif["Exif.Image.Copyright"] = "(c) 2024";
    // WriteWithMetadata has already set the top-left orientation, so reading back 6 proves that
    // the Exif value replaced it.
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Image.ResolutionUnit"] = int16_t(3); // signed: not the table's type, skipped
    exif["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.WhitePoint"] = Exiv2::URational(3127, 10000); // one value of two: skipped
    // The value is built by hand because plain assignment would give it the type usual for this
    // key, ASCII, and the type check would not be reached.
    Exiv2::Value::AutoPtr make = Exiv2::Value::create(Exiv2::undefined);
    make->read("1 2 3");
    exif.add(Exiv2::ExifKey("Exif.Image.Make"), make.get()); // undefined, not ASCII: skipped
    // This tag needs six rationals, an x and y pair for each of the three primaries, and all six
    // are supplied. WhitePoint above has one of its two and is dropped.
    Exiv2::URationalValue chroma;
    chroma.read("64/100 33/100 30/100 60/100 15/100 6/100");
    exif.add(Exiv2::ExifKey("Exif.Image.PrimaryChromaticities"), &chroma);
    const fmttest::TiffReader tags(WriteWithMetadata(exif, Exiv2::IptcData(), Exiv2::XmpData()));
    ASSERT_TRUE(tags.tif);
    EXPECT_STREQ(tags.Field<const char*>(TIFFTAG_MODEL, ""), "Model 7");
    EXPECT_STREQ(tags.Field<const char*>(TIFFTAG_ARTIST, ""), "A. Person");
    EXPECT_STREQ(tags.Field<const char*>(TIFFTAG_COPYRIGHT, ""), "(c) 2024");
    EXPECT_EQ(tags.Field<uint16_t>(TIFFTAG_ORIENTATION), 6);
    // A field of the wrong type is left out altogether, neither converted nor replaced by a
    // default.
    EXPECT_FALSE(tags.Has(TIFFTAG_RESOLUTIONUNIT));
    EXPECT_FLOAT_EQ(tags.Field<float>(TIFFTAG_XRESOLUTION), 300);
    EXPECT_FALSE(tags.Has(TIFFTAG_MAKE));
    EXPECT_FALSE(tags.Has(TIFFTAG_WHITEPOINT));
    float* primaries = nullptr;
    ASSERT_TRUE(TIFFGetField(tags.tif, TIFFTAG_PRIMARYCHROMATICITIES, &primaries));
    // libtiff hands back the array as floats: the first is 64/100 and the sixth 6/100, so checking
    // both ends catches a short or shifted array.
    EXPECT_FLOAT_EQ(primaries[0], 0.64f);
    EXPECT_FLOAT_EQ(primaries[5], 0.06f);
    // Main-directory fields alone must not create an Exif or GPS directory, nor a link to one.
    EXPECT_FALSE(tags.Has(TIFFTAG_EXIFIFD));
    EXPECT_FALSE(tags.Has(TIFFTAG_GPSIFD));
}

TEST(TifMetadataWriter, IptcAloneGivesItsFieldOnly)
{
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.City"] = "Oslo"; // 5 + 4 bytes + the record version dataset
    // The expected bytes come straight from Exiv2's own encoder, so the comparison does not rest
    // on the writer under test.
    Exiv2::DataBuf block = Exiv2::IptcParser::encode(iptc);
    const std::string file = WriteWithMetadata(Exiv2::ExifData(), iptc, Exiv2::XmpData());
    const fmttest::TiffReader tags(file);
    uint32_t count = 0;
    const uint32_t* words = nullptr;
    ASSERT_TRUE(TIFFGetField(tags.tif, TIFFTAG_RICHTIFFIPTC, &count, &words));
    const TIFFField* field = TIFFFieldWithTag(tags.tif, TIFFTAG_RICHTIFFIPTC);
    // The count is in the units of the field's type: with LONG, 3 means 12 bytes, otherwise it
    // already is a number of bytes.
    const uint32_t bytes = TIFFFieldDataType(field) == TIFF_LONG ? count * 4 : count;
    // Rounding up to whole words turns 9 bytes into 12 and leaves 16 at 16. The next two checks
    // split the field into the block itself and the zeros after it.
    EXPECT_EQ(bytes, (uint32_t(block.size_) + 3) / 4 * 4) << "whole words, zero padded";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(words), block.size_),
              std::string(reinterpret_cast<const char*>(block.pData_), block.size_));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(words) + block.size_, bytes - block.size_),
              std::string(bytes - block.size_, '\0'));
    EXPECT_FALSE(tags.Has(TIFFTAG_EXIFIFD));
    EXPECT_FALSE(tags.Has(TIFFTAG_GPSIFD));
    EXPECT_EQ(ReadWithExiv2(file)->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.City"))->toString(),
              "Oslo");
}

TEST(TifMetadataWriter, XmpPacketFromTheEntries)
{
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.creator"] = "Photographer";
    const std::string file = WriteWithMetadata(Exiv2::ExifData(), Exiv2::IptcData(), xmp);
    const fmttest::TiffReader tags(file);
    uint32_t size = 0;
    const char* packet = nullptr;
    // The packet is returned with a length and need not end in a zero byte, so the string is built
    // from both.
    ASSERT_TRUE(TIFFGetField(tags.tif, TIFFTAG_XMLPACKET, &size, &packet));
    EXPECT_NE(std::string(packet, size).find("Photographer"), std::string::npos);
    EXPECT_EQ(ReadWithExiv2(file)->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.creator"))->toString(),
              "Photographer");
}

// The parameters are the byte order, true for big-endian, and the number of ballast bytes written
// as tag data.
class TifExifDirectories : public ::testing::TestWithParam<std::tuple<bool, size_t>>
{
};

TEST_P(TifExifDirectories, AppendedAndLinked)
{
    const bool bigEndian = std::get<0>(GetParam());
    const size_t extra = std::get<1>(GetParam()); // tag data in front: the end of the file moves
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "TestCam";
    // A rational takes eight bytes and a directory entry has room for four, so the entry stores an
    // offset. These values therefore come back right only if the offsets match the directory's
    // final position.
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
    exif["Exif.Photo.UserComment"] = "charset=Ascii A long enough comment to be stored outside its entry";
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:20:30";
    exif["Exif.Iop.InteroperabilityIndex"] = "R98";
    exif["Exif.GPSInfo.GPSVersionID"] = "2 2 0 0";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    exif["Exif.GPSInfo.GPSLatitude"] = "59/1 54/1 3000/100";
    const std::string file = WriteWithMetadata(exif, Exiv2::IptcData(), Exiv2::XmpData(), bigEndian, extra);
    EXPECT_EQ(file[0], bigEndian ? 'M' : 'I');

    const fmttest::TiffReader tags(file);
    const uint64_t exifOffset = tags.Field<uint64_t>(TIFFTAG_EXIFIFD);
    const uint64_t gpsOffset = tags.Field<uint64_t>(TIFFTAG_GPSIFD);
    // The first eight bytes are the TIFF header, so no directory can start there. A link left at
    // zero fails here too.
    EXPECT_GT(exifOffset, 8u);
    EXPECT_GT(gpsOffset, exifOffset) << "GPS after Exif";
    // TIFF wants directories on even offsets. The odd ballast size of 5001 is there to provoke a
    // misplaced one.
    EXPECT_EQ(exifOffset % 2, 0u);
    EXPECT_EQ(gpsOffset % 2, 0u);
    // The directories are in the file's byte order: their entry counts read sensibly.
    EXPECT_EQ(fmttest::TiffU16(file, exifOffset, bigEndian),
              5); // four values and the interoperability pointer
    // Three GPS values, three entries. Read in the wrong byte order a count of 3 would appear as
    // 768, so a small exact number also confirms the order.
    EXPECT_EQ(fmttest::TiffU16(file, gpsOffset, bigEndian), 3);

    Exiv2::Image::AutoPtr image = ReadWithExiv2(file);
    const Exiv2::ExifData& read = image->exifData();
    EXPECT_EQ(Value(read, "Exif.Image.Make"), "TestCam");
    EXPECT_EQ(Value(read, "Exif.Photo.ExposureTime"), "1/250");
    // The fraction must come back as written, not reduced to 14/5.
    EXPECT_EQ(Value(read, "Exif.Photo.FNumber"), "28/10");
    EXPECT_EQ(Value(read, "Exif.Photo.DateTimeOriginal"), "2024:05:01 10:20:30");
    EXPECT_EQ(Value(read, "Exif.Photo.UserComment"),
              exif.findKey(Exiv2::ExifKey("Exif.Photo.UserComment"))->toString());
    // This entry sits in a directory of its own, reached through a pointer inside the Exif
    // directory, so two links have to be right.
    EXPECT_EQ(Value(read, "Exif.Iop.InteroperabilityIndex"), "R98");
    EXPECT_EQ(Value(read, "Exif.GPSInfo.GPSLatitude"), "59/1 54/1 3000/100");
    EXPECT_EQ(Value(read, "Exif.GPSInfo.GPSLatitudeRef"), "N");

    // libtiff reads the Exif directory itself too.
    ASSERT_TRUE(TIFFReadEXIFDirectory(tags.tif, exifOffset));
    // Reading the Exif directory makes it libtiff's current one, and the main tags can no longer
    // be fetched through tags. That is why this check comes last.
    float exposure = 0;
    EXPECT_TRUE(TIFFGetField(tags.tif, EXIFTAG_EXPOSURETIME, &exposure));
    EXPECT_NEAR(exposure, 0.004, 1e-6);
}

// Two byte orders and three sizes make six runs: no ballast, an odd amount, and enough to push
// offsets beyond 16 bits.
INSTANTIATE_TEST_SUITE_P(ByteOrderAndPosition, TifExifDirectories,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(size_t(0), size_t(5001), size_t(300000))));

TEST(TifMetadataWriter, MakerNotesStayReadable)
{
    // A JPEG with a Canon maker note written by Exiv2, as a camera's would be read.
    amtest::TempDir dir;
    const std::string jpeg =
        dir.WriteFile("canon.jpg",
                      fmttest::MakeJpegFile(fmttest::SmoothImage(16, 16, 19), fmttest::JpegOptions()))
            .string();
    {
        // The inner block releases Exiv2's image before the file is opened again for reading.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(jpeg);
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        // Exiv2 chooses the maker note format by the camera make, so without this field the Canon
        // entries would not be stored as a Canon note.
        exif["Exif.Image.Make"] = "Canon";
        exif["Exif.Image.Model"] = "Canon EOS 5D";
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 60);
        exif["Exif.Canon.OwnerName"] = "Maker Note Owner";
        exif["Exif.Canon.FirmwareVersion"] = "Firmware 1.1.1";
        // The top bit is set, so the value must stay unsigned: it reads back as 2147484179, where
        // a signed type would make it negative.
        exif["Exif.Canon.ModelID"] = uint32_t(0x80000213);
        image->writeMetadata();
    }
    std::unique_ptr<hvExiv> metadata(hvExiv::New());
    IxaFilePtr stream(wxIxaFile::Open(jpeg.c_str(), IxaFile::kRead));
    ASSERT_TRUE(metadata->ReadFromFile(stream.get()));
    // This guards the test itself. If the source lost its maker note, the checks below would blame
    // the writer.
    ASSERT_NE(metadata->GetExifData().findKey(Exiv2::ExifKey("Exif.Canon.OwnerName")),
              metadata->GetExifData().end());

    for (bool bigEndian : {false, true})
    {
        // Canon notes hold offsets counted from the start of the TIFF structure. The ballast moves
        // the note, so a plain copy of its bytes would leave the long texts pointing elsewhere,
        // and the big-endian pass adds a change of byte order.
        const std::string file =
            WriteWithMetadata(metadata->GetExifData(), Exiv2::IptcData(), Exiv2::XmpData(), bigEndian, 12345);
        Exiv2::Image::AutoPtr image = ReadWithExiv2(file);
        const Exiv2::ExifData& read = image->exifData();
        EXPECT_EQ(Value(read, "Exif.Canon.OwnerName"), "Maker Note Owner") << bigEndian;
        EXPECT_EQ(Value(read, "Exif.Canon.FirmwareVersion"), "Firmware 1.1.1");
        EXPECT_EQ(Value(read, "Exif.Canon.ModelID"), "2147484179");
        EXPECT_EQ(Value(read, "Exif.Photo.ExposureTime"), "1/60");
    }
}

TEST(TifMetadataWriter, TheEncoderEmbedsPreparedMetadata)
{
    SaveFormatSettings settings = GetSaveFormatSettings();
    settings.tiffCompression = kTiffCompressionLzw;
    SetSaveFormatSettings(settings);
    // A source TIFF with Exif, IPTC and XMP written by Exiv2.
    amtest::TempDir dir;
    const std::string source =
        dir.WriteFile("source.tif",
                      fmttest::MakeTiffFile(8, 8,
                                            std::vector<std::vector<uint8_t>>(8, std::vector<uint8_t>(24, 9)),
                                            fmttest::TiffOptions()))
            .string();
    {
        // Again the block ends before the decoder opens the same file, so the metadata is on disk
        // and the image is released.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(source);
        image->readMetadata();
        image->exifData()["Exif.Image.Artist"] = "Someone";
        // The original width, to be compared with the new one after the save.
        image->exifData()["Exif.Photo.PixelXDimension"] = uint32_t(8);
        image->exifData()["Exif.Photo.ISOSpeedRatings"] = uint16_t(400);
        image->iptcData()["Iptc.Application2.Keywords"] = "tree";
        image->xmpData()["Xmp.dc.title"] = "Tree";
        const std::string thumb = fmttest::MakeJpeg(8, 6);
        // The thumbnail goes into the Exif data this object refers to, so it has to be set before
        // writeMetadata.
        Exiv2::ExifThumb(image->exifData())
            .setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumb.data()),
                              static_cast<long>(thumb.size()));
        image->writeMetadata();
    }
    const fmttest::DecodeResult r = fmttest::DecodeFile(new TifDecoder(), source);
    ASSERT_TRUE(r.allRows);
    ASSERT_NE(r.info.GetMetadata(), nullptr);
    // Without a thumbnail in the source, the checks for its absence at the end would pass without
    // proving anything.
    ASSERT_GT(Exiv2::ExifThumbC(r.info.GetMetadata()->GetExifData()).copy().size_, 0)
        << "the source carries a thumbnail directory";

    // Saved three times the size at 300 dpi.
    hv::ImageInfo info = r.info;
    // info is a copy of what the decoder returned and still carries the metadata; just the size
    // and resolution are changed to describe the output.
    info.SetSize(24, 24, 19);
    info.SetXResolution(kUnitDotsPerInch, 300);
    info.SetYResolution(kUnitDotsPerInch, 300);
    const RawImage output = fmttest::PatternImage(24, 24, 19);
    const std::string saved = (dir / "saved.tif").string();
    TifEncoder encoder;
    // The factors match the size change, 8 x 3 = 24 in both directions.
    ASSERT_TRUE(fmttest::EncodeImageToFile(encoder, info, output, saved, 3, 3));

    const std::string bytes = amtest::ReadFileBytes(saved);
    Exiv2::Image::AutoPtr image = ReadWithExiv2(bytes);
    EXPECT_EQ(Value(image->exifData(), "Exif.Image.Artist"), "Someone");
    // The source said 8, so the writer must take the width from the output image. Values unrelated
    // to size, such as the ISO speed, pass through unchanged.
    EXPECT_EQ(Value(image->exifData(), "Exif.Photo.PixelXDimension"), "24");
    EXPECT_EQ(Value(image->exifData(), "Exif.Photo.ISOSpeedRatings"), "400");
    EXPECT_EQ(Value(image->exifData(), "Exif.Image.XResolution"), "300/1");
    EXPECT_EQ(image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.Keywords"))->toString(), "tree");
    // An XMP title is a list of texts by language. Exiv2 files a plain string under x-default and
    // prints that qualifier with it.
    EXPECT_EQ(image->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.title"))->toString(), "lang=\"x-default\" Tree");
    const fmttest::DecodeResult back = fmttest::DecodeFile(new TifDecoder(), saved);
    ASSERT_TRUE(back.allRows);
    // LZW is lossless, so embedding the metadata must leave the pixels identical.
    EXPECT_EQ(back.image.bytes, output.bytes);
    EXPECT_DOUBLE_EQ(back.info.GetXDpi(), 300);
    // The thumbnail showed the image before the resize: the output has no
    // thumbnail directory, and its main directory is its only one.
    EXPECT_EQ(Exiv2::ExifThumbC(image->exifData()).copy().size_, 0);
    // A thumbnail would be a second directory in the main chain. Exif and GPS directories hang on
    // tags instead and do not add to this count.
    EXPECT_EQ(TIFFNumberOfDirectories(fmttest::TiffReader(bytes).tif), 1);
}

} // namespace
