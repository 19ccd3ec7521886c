// The library-backed codecs among the others as start-up registers them
// (camera raw first, GIF last): each fixture is claimed by its own codec's
// signature, and the file name decides between camera raw and TIFF.
#include "formats/FormatCodec.h"
#include "formats/LibraryCodecs.h"
#include "formats/RegisterImageCodecs.h"
#include "tessary/wxIxaFile.h"

#include "DngFixtures.h"
#include "ExrFixtures.h"
#include "GifFixtures.h"
#include "LibDecoderSupport.h"
#include "PsdFixtures.h"
#include "WebPFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <iterator>

namespace
{

// Fills the codec list as start-up does before a test and empties it afterwards, so no test
// depends on codecs left by another. Claimant then asks FindCodecForFile which registered codec
// takes a file, and the tests compare its description with the expected one. The files are either
// fixtures in memory or, where the name matters, real files in a temporary directory.
class LibraryCodecOrderTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterImageCodecs(); }
    void TearDown() override { DeleteAllCodecs(); }

    static std::string Claimant(IxaFile* file)
    {
        const FormatCodec* codec = FindCodecForFile(file);
        // Both arms are plain C strings, which are copied into the returned string before the
        // expression ends.
        return codec ? codec->GetDescription().c_str() : "none";
    }

    amtest::TempDir m_dir;
};

TEST_F(LibraryCodecOrderTest, StartUpRegistersTheFormatsInOrder)
{
    const char* expected[] = {"Raw",
                              "TIFF - Tagged Image File Format",
                              "PNG - Portable Network Graphics",
                              "JPEG - JFIF Compliant",
                              "PSD - Adobe Photoshop Document",
                              "WebP",
                              "EXR - EXR Documents",
                              "BMP - Windows Bitmap",
                              "TGA - Truevision Targa",
                              "GIF - Graphics Interchange Format",
                              "Printer"};
    // The count is checked first because the loop uses the index for both lists.
    ASSERT_EQ(GetCodecCount(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_STREQ(GetCodec(i)->GetDescription().c_str(), expected[i]) << i;
}

TEST_F(LibraryCodecOrderTest, EachFixtureIsClaimedByItsOwnCodec)
{
    fmttest::PsdSpec psd;
    psd.width = 5;
    psd.height = 4;
    // 4 x 4 pixels of four bytes each make the 64 bytes.
    fmttest::BgraPicture webp{4, 4, std::vector<uint8_t>(64, 0x80)};
    struct Case
    {
        std::string bytes;
        const char* codec;
    };
    // The last case carries no known signature, so even the codecs late in the list must decline
    // it.
    const Case cases[] = {
        {fmttest::WritePsd(psd, fmttest::PsdSamples(psd)), "PSD - Adobe Photoshop Document"},
        {fmttest::EncodeLosslessWebP(webp), "WebP"},
        {fmttest::WriteExr(fmttest::MakeHalfPicture(Imath::Box2i({0, 0}, {3, 3})), Imf::ZIP_COMPRESSION),
         "EXR - EXR Documents"},
        {fmttest::WriteGifWithToolkit(fmttest::MakeGifPicture(4, 4, 4)), "GIF - Graphics Interchange Format"},
        {std::string(200, 'x'), "none"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.codec);
        ASSERT_FALSE(c.bytes.empty());
        IxaFilePtr file = fmttest::MemoryStream(c.bytes);
        EXPECT_EQ(Claimant(file.get()), c.codec);
        // Probing reads from the file, so the position has to be put back; a decoder opened next
        // can then start at the first byte.
        EXPECT_EQ(file->Tell(), 0);
    }
}

TEST_F(LibraryCodecOrderTest, TheNameDecidesBetweenCameraRawAndTiff)
{
    // Camera raw is probed first and takes this TIFF-based file; so does the TIFF codec.
    const std::string dng = fmttest::WriteDng(fmttest::DngSpec(), m_dir / "seed.dng");
    struct Case
    {
        const char* name;
        const char* codec;
    };
    // The same bytes are stored under five names, so only the name can change the answer. Upper
    // and lower case count alike, and a name without an extension goes to TIFF.
    const Case cases[] = {{"photo.dng", "Raw"},
                          {"photo.DNG", "Raw"},
                          {"photo.nef", "Raw"},
                          {"photo.tif", "TIFF - Tagged Image File Format"},
                          {"photo", "TIFF - Tagged Image File Format"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Opened from disk, since the choice depends on the file's name.
        IxaFilePtr file(wxIxaFile::Open(m_dir.WriteFile(c.name, dng).c_str(), IxaFile::kRead));
        ASSERT_TRUE(file);
        EXPECT_EQ(Claimant(file.get()), c.codec);
    }
}

} // namespace
