// Start-up registration as the save formats see it (numbering and size
// limits; the order itself is pinned with the library-backed codecs' tests),
// and probing of the files the encoders write.
#include "formats/RegisterImageCodecs.h"

#include "formats/FormatCodec.h"
#include "formats/SaveFormatSettings.h"

#include "CodecTestUtil.h"
#include "formats/BmpCodec.h"
#include "formats/JpgCodec.h"
#include "formats/PngCodec.h"
#include "formats/TgaCodec.h"
#include "formats/TifCodec.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

// Registers the codecs before each test and deletes them afterwards, so the tests reach encoders
// and codecs only through the registry's lookups. One test asks by extension for numbers, size
// limits and profile support. The other encodes a small image with the encoder found by extension,
// then lets the registry identify the bytes by content and read the header back.
class RegisterImageCodecsTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterImageCodecs(); }
    void TearDown() override { DeleteAllCodecs(); }
};

TEST_F(RegisterImageCodecsTest, SaveFormatsAndTheirLimits)
{
    // The save formats are numbered TIFF, PNG, JPEG, BMP, TGA.
    EXPECT_EQ(GetSaveFormatIndex("tiff"), 0);
    // The queries use less common extensions on purpose: "jpe", "dib" and "vda" must lead to the
    // same number as the main extension of their format.
    EXPECT_EQ(GetSaveFormatIndex("png"), 1);
    EXPECT_EQ(GetSaveFormatIndex("jpe"), 2);
    EXPECT_EQ(GetSaveFormatIndex("dib"), 3);
    EXPECT_EQ(GetSaveFormatIndex("vda"), 4);
    // An extension that is no save format gives -1, not the number of some default.
    EXPECT_EQ(GetSaveFormatIndex("gif"), -1);
    EXPECT_FALSE(FormatSupportsLargeImages("jpg"));
    EXPECT_FALSE(FormatSupportsLargeImages("tga"));
    EXPECT_TRUE(FormatSupportsLargeImages("png"));
    EXPECT_TRUE(FormatSupportsLargeImages("tif"));
    EXPECT_TRUE(FormatSupportsLargeImages("bmp"));
    // Only these keep a colour profile with the image.
    for (const char* extension : {"tif", "png", "jpg", "bmp", "tga"})
    {
        std::unique_ptr<FormatEncoder> encoder(CreateEncoderForExtension(extension));
        ASSERT_NE(encoder, nullptr) << extension;
        // The expected value is a search in the text: "png" is found in it, "bmp" is not, so BMP
        // and TGA must answer false.
        EXPECT_EQ(encoder->StoresIccProfile(), std::string("tif png jpg").find(extension) != std::string::npos)
            << extension;
    }
}

TEST_F(RegisterImageCodecsTest, WrittenFilesAreFoundByTheirSignature)
{
    struct Case
    {
        const char* extension;
        const char* description;
    };
    const fmttest::RawImage image = fmttest::PatternImage(8, 4, 20);
    for (const Case& c :
         {Case{"tif", "TIFF - Tagged Image File Format"}, Case{"png", "PNG - Portable Network Graphics"},
          Case{"jpg", "JPEG - JFIF Compliant"}, Case{"bmp", "BMP - Windows Bitmap"},
          Case{"tga", "TGA - Truevision Targa"}})
    {
        std::unique_ptr<FormatEncoder> encoder(CreateEncoderForExtension(c.extension));
        ASSERT_NE(encoder, nullptr) << c.extension;
        std::string file;
        ASSERT_TRUE(fmttest::EncodeImage(*encoder, fmttest::InfoFor(image), image, file)) << c.extension;
        IxaFilePtr stream(MemFile::NewReadOnly(file.data(), file.size()));
        // The stream has no file name, so the content alone decides. The codec is borrowed from
        // the registry and must not be deleted here.
        const FormatCodec* codec = FindCodecForFile(stream.get());
        ASSERT_NE(codec, nullptr) << c.extension;
        EXPECT_STREQ(codec->GetDescription().c_str(), c.description);
        // The next read uses the same stream without seeking, so it would start in the wrong place
        // if probing had moved it.
        EXPECT_EQ(stream->Tell(), 0) << "probing leaves the position";
        hv::ImageInfo info;
        EXPECT_TRUE(ReadImageFileInfo(stream.get(), info, FormatDecoder::kReadMetadata, ""));
        EXPECT_EQ(info.GetWidth(), 8u);
        EXPECT_EQ(info.GetHeight(), 4u);
    }
}

} // namespace
