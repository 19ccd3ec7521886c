// The library-backed codecs among the others in start-up order (camera raw
// first, GIF last; the other codecs stood in by test codecs): each fixture is
// claimed by its own codec's signature, and the file name decides between
// camera raw and TIFF.
#include "formats/FormatCodec.h"
#include "formats/LibraryCodecs.h"
#include "tessary/wxIxaFile.h"

#include "DngFixtures.h"
#include "ExrFixtures.h"
#include "GifFixtures.h"
#include "LibDecoderSupport.h"
#include "PsdFixtures.h"
#include "WebPFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace
{

using fmttest::TestCodec;
using fmttest::TestFormat;

template <int N> FormatCodec* MakeStandIn()
{
    static const TestFormat formats[] = {
        {"TIFF - Tagged Image File Format", "tif;tiff", {std::string("II*\0", 4), std::string("MM\0*", 4)}},
        {"PNG - Portable Network Graphics", "png;ping", {"\x89PNG"}},
        {"JPEG - JFIF Compliant", "jpg;jpeg;jpe;jfif;jif", {"\xFF\xD8\xFF"}},
        {"BMP - Windows Bitmap", "bmp;dib", {"BM"}},
        {"TGA - Truevision Targa", "tga;targa;tpic;vda;icb;vst", {"TGA!"}},
    };
    return new TestCodec(formats[N]);
}

class LibraryCodecOrderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterCodec(RawCodec::New);
        RegisterCodec(MakeStandIn<0>);
        RegisterCodec(MakeStandIn<1>);
        RegisterCodec(MakeStandIn<2>);
        RegisterCodec(PsdCodec::New);
        RegisterCodec(WebPCodec::New);
        RegisterCodec(ExrCodec::New);
        RegisterCodec(MakeStandIn<3>);
        RegisterCodec(MakeStandIn<4>);
        RegisterCodec(GifCodec::New);
    }
    void TearDown() override { DeleteAllCodecs(); }

    static std::string Claimant(IxaFile* file)
    {
        const FormatCodec* codec = FindCodecForFile(file);
        return codec ? codec->GetDescription().c_str() : "none";
    }

    amtest::TempDir m_dir;
};

TEST_F(LibraryCodecOrderTest, EachFixtureIsClaimedByItsOwnCodec)
{
    fmttest::PsdSpec psd;
    psd.width = 5;
    psd.height = 4;
    fmttest::BgraPicture webp{4, 4, std::vector<uint8_t>(64, 0x80)};
    struct Case
    {
        std::string bytes;
        const char* codec;
    };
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
    const Case cases[] = {{"photo.dng", "Raw"},
                          {"photo.DNG", "Raw"},
                          {"photo.nef", "Raw"},
                          {"photo.tif", "TIFF - Tagged Image File Format"},
                          {"photo", "TIFF - Tagged Image File Format"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        IxaFilePtr file(wxIxaFile::Open(m_dir.WriteFile(c.name, dng).c_str(), IxaFile::kRead));
        ASSERT_TRUE(file);
        EXPECT_EQ(Claimant(file.get()), c.codec);
    }
}

} // namespace
