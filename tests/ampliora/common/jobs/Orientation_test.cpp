// A source's Orientation entry travels into the saved file unless the pixels
// were turned or mirrored on the way, in which case it says top-left.
#include "JobTestSupport.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

namespace
{

using jobtest::ScriptedMethod;

// The Exif and XMP orientation of a file; 0 where there is none.
std::pair<long, long> OrientationOf(const std::string& path)
{
    Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(path));
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
    image->readMetadata();
    const auto exif = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    const auto xmp = image->xmpData().findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    return {exif != image->exifData().end() ? exif->toLong(0) : 0,
            xmp != image->xmpData().end() ? xmp->toLong(0) : 0};
}

class OrientationTest : public jobtest::JobTest
{
protected:
    // A JPEG shown turned a quarter clockwise (orientation 6, Exif and XMP).
    void SetUp() override
    {
        source = WriteFile("source.jpg", opentest::EncodeBytes("jpg", opentest::Picture(24, 16, 4)));
        Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(source));
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        image->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "TestCam";
        exif["Exif.Image.Orientation"] = uint16_t(6);
        Exiv2::XmpData xmp;
        xmp["Xmp.tiff.Orientation"] = "6";
        image->setExifData(exif);
        image->setXmpData(xmp);
        image->writeMetadata();
    }

    std::string source;
};

TEST_F(OrientationTest, TurnedOrMirroredPixelsSayTopLeft)
{
    struct Case
    {
        const char* name;
        std::function<bool(FilterDoc&)> edit;
        long expected;
    } cases[] = {
        {"unchanged", [](FilterDoc&) { return true; }, 6},
        {"turned right", [](FilterDoc& d) { return d.RotateRight(nullptr); }, 1},
        {"turned left", [](FilterDoc& d) { return d.RotateLeft(nullptr); }, 1},
        {"mirrored", [](FilterDoc& d) { return d.FlipHorizontal(nullptr); }, 1},
        {"upside down", [](FilterDoc& d) { return d.FlipVertical(nullptr); }, 1},
    };
    ScriptedMethod method(jobtest::CopyRows);
    for (const char* format : {"jpg", "tif"})
        for (const Case& c : cases)
        {
            const std::string output = (dir / (std::string(c.name) + "." + format)).string();
            auto doc = OpenDocument(source, method, 32, 32, output, format);
            ASSERT_TRUE(doc);
            ASSERT_TRUE(c.edit(*doc)) << c.name;
            jobtest::TestSaveJob job;
            job.Start();
            job.Run(doc.get(), nullptr);
            ASSERT_TRUE(job.GetResult()) << c.name << " " << format;
            EXPECT_EQ(OrientationOf(output), std::make_pair(c.expected, c.expected))
                << c.name << " " << format;
        }
    // The source keeps its own.
    EXPECT_EQ(OrientationOf(source), std::make_pair(6L, 6L));
}

} // namespace
