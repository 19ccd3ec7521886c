// The in-memory image pseudo format and the whole-image decoding helpers.
#include "formats/DecodeImage.h"
#include "formats/FormatMessages.h"
#include "formats/IxaImageCodec.h"
#include "tessary/IxaImage.h"

#include "MessageRecorder.h"
#include "TestCodecs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using fmttest::MakeTestFile;
using fmttest::MemoryStream;
using fmttest::TestCodec;
using fmttest::TestFormat;

// Decodes small images held in memory through a registry of test codecs and compares the pixels,
// the format and the reported errors. This signature starts each generated file, and the
// registered test format is recognised by it. The fixture fills the registry before each test and
// empties it afterwards, while its recorder collects messages, so a test can tell a silent null
// result from one with a reason. The pseudo format is tested first, directly and without the
// registry.
const std::string kSig = "IMG1";

TEST(IxaImageCodec, APseudoFormatThatOnlyChoosesTheOutputFormat)
{
    std::unique_ptr<FormatCodec> codec(IxaImageCodec::New());
    EXPECT_TRUE(codec->IsPseudo());
    EXPECT_STREQ(codec->GetDescription().c_str(), "IxaImage");
    EXPECT_STREQ(codec->GetExtensions().c_str(), "ixaimage");

    std::unique_ptr<FormatEncoder> encoder(codec->NewEncoder());
    ASSERT_EQ(encoder->GetPixelFormatCount(), 4);
    const int expected[] = {19, 20, 21, 22};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(encoder->GetPixelFormats()[i].GetCode(), expected[i]);
    EXPECT_TRUE(encoder->SupportsLargeImages());
    EXPECT_FALSE(encoder->IsBottomUp());
    hv::ImageInfo info;
    info.Init(100000, 3, 27, 72, 72);
    // Format 27 is not among the four on offer, so the encoder settles on 22. Lines written
    // afterwards must use the format that GetInfo reports, not the one requested.
    ASSERT_TRUE(encoder->Open(MemFile::New(), info, 1, 1));
    EXPECT_EQ(encoder->GetInfo()->GetPixelFormat().GetCode(), 22);
    ImageLine line(100000, 22);
    EXPECT_TRUE(encoder->WriteLine(line));
    encoder->Close(true);

    IxaFilePtr file = MemoryStream("anything");
    std::unique_ptr<FormatDecoder> decoder(codec->NewDecoder());
    decoder->AttachFile(file.get());
    EXPECT_FALSE(decoder->ReadHeader(FormatDecoder::kReadHeader));
    EXPECT_FALSE(decoder->Open());
    ImageLine untouched(1, 10);
    // A marker value: the decoder refuses the header and the opening, yet ReadLineRaw returns
    // true, and the surviving 0x42 shows that it wrote nothing.
    untouched.GetData()[0] = 0x42;
    EXPECT_TRUE(decoder->ReadLineRaw(0, untouched));
    EXPECT_EQ(untouched.GetData()[0], 0x42);
}

// A registry holding one readable test format whose decoders fail at failRow.
class DecodeImageTest : public ::testing::Test
{
protected:
    // Static because the lambda registered in SetUp captures nothing and reads it directly. At -1
    // no row fails.
    static int s_failRow;

    void SetUp() override
    {
        RegisterCodec([]() -> FormatCodec* {
            TestFormat format{"Test", "tst", {kSig}};
            format.failRow = s_failRow;
            return new TestCodec(format);
        });
        RegisterCodec(IxaImageCodec::New);
    }
    // The registry and s_failRow outlive the fixture object, so both are reset here to keep one
    // test from affecting the next.
    void TearDown() override
    {
        DeleteAllCodecs();
        s_failRow = -1;
    }

    // Collects messages for one test. Tests compare the whole error list, so an extra or repeated
    // message fails them too.
    fmttest::MessageRecorder m_messages;
};

int DecodeImageTest::s_failRow = -1;

// Produces 1, 8, 15, 22 and so on, modulo 256. The first zero comes at index 73, so the 20 bytes
// of the failing-row test contain none and cannot be mistaken for rows left black.
std::vector<uint8_t> Rows(uint32_t width, uint32_t height, int bytesPerPixel)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * bytesPerPixel);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

TEST_F(DecodeImageTest, OwnFormatWhenNoneIsAsked)
{
    const std::vector<uint8_t> pixels = Rows(5, 3, 3);
    IxaFilePtr file = MemoryStream(MakeTestFile(kSig, 5, 3, 20, pixels));
    std::unique_ptr<IxaImage> image(DecodeWholeImage(file.get(), PixelFormat()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), 5);
    EXPECT_EQ(image->GetHeight(), 3);
    EXPECT_EQ(image->GetFormat().GetCode(), 20);
    // Five pixels of 3 bytes make 15: rows follow each other without padding to a multiple of
    // four.
    EXPECT_EQ(image->GetStride(), 15);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(image->GetRow(y), pixels.data() + y * 15, 15), 0) << y;
}

TEST_F(DecodeImageTest, ConvertedToTheAskedFormat)
{
    // A paletted image decoded as 32-bit ARGB takes its colours from the palette.
    IxaFilePtr file = MemoryStream(MakeTestFile(kSig, 3, 2, 5, {0, 1, 2, 2, 1, 0}, 72, 72,
                                                {0xFF102030, 0x80405060, 0xFFFFFFFF}));
    // Row 1 holds the indices 2, 1, 0, so the palette colours come out in reverse order. The alpha
    // of 0x80 must come through unchanged.
    std::unique_ptr<IxaImage> image(DecodeWholeImage(file.get(), 22));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetFormat().GetCode(), 22);
    uint32_t row[3];
    std::memcpy(row, image->GetRow(1), 12);
    EXPECT_EQ(row[0], 0xFFFFFFFFu);
    EXPECT_EQ(row[1], 0x80405060u);
    EXPECT_EQ(row[2], 0xFF102030u);
}

TEST_F(DecodeImageTest, AFailingRowEndsTheImageEarly)
{
    // SetUp has already run with -1, so the registry is emptied and filled again for the test
    // format to pick up the new row.
    s_failRow = 2;
    DeleteAllCodecs();
    SetUp();
    const std::vector<uint8_t> pixels = Rows(4, 5, 1);
    IxaFilePtr file = MemoryStream(MakeTestFile(kSig, 4, 5, 10, pixels));
    std::unique_ptr<IxaImage> image(DecodeWholeImage(file.get(), 10));
    ASSERT_TRUE(image) << "the image with the rows read so far";
    EXPECT_EQ(std::memcmp(image->GetRow(0), pixels.data(), 4), 0);
    EXPECT_EQ(std::memcmp(image->GetRow(1), pixels.data() + 4, 4), 0);
    for (int y = 2; y < 5; ++y)
        EXPECT_EQ(std::vector<uint8_t>(image->GetRow(y), image->GetRow(y) + 4), std::vector<uint8_t>(4, 0))
            << "row " << y << " is black, not what the memory held";
    // Three rows are missing but there is one message, because decoding stops at the first row
    // that fails.
    EXPECT_EQ(m_messages.errors, (std::vector<std::string>{"Damaged row"}));
}

TEST_F(DecodeImageTest, FromMemory)
{
    const std::vector<uint8_t> pixels = Rows(2, 2, 1);
    const std::string bytes = MakeTestFile(kSig, 2, 2, 10, pixels);
    std::unique_ptr<IxaImage> image(DecodeImageFromMemory(bytes.data(), bytes.size(), 20));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetFormat().GetCode(), 20);
    // Each row has 2 grey pixels, so row 1 starts with pixels[2], which is 15. Grey converted to
    // RGB repeats the value in each channel, so the first byte is enough to check.
    EXPECT_EQ(image->GetRow(1)[0], pixels[2]);
    const std::string junk = "no codec reads this";
    // Unrecognised bytes, null data and a zero length give null without any error message, unlike
    // the refusals in the next test.
    EXPECT_EQ(DecodeImageFromMemory(junk.data(), junk.size(), PixelFormat()), nullptr);
    EXPECT_EQ(DecodeImageFromMemory(nullptr, 10, PixelFormat()), nullptr);
    EXPECT_EQ(DecodeImageFromMemory(bytes.data(), 0, PixelFormat()), nullptr);
    EXPECT_TRUE(m_messages.errors.empty());
}

TEST_F(DecodeImageTest, RefusalsGiveNullWithAReason)
{
    // A truncated header: the decoder cannot open the file.
    const std::string full = MakeTestFile(kSig, 2, 2, 10, Rows(2, 2, 1));
    IxaFilePtr truncated = MemoryStream(full.substr(0, 12));
    EXPECT_EQ(DecodeWholeImage(truncated.get(), PixelFormat()), nullptr);
    // 40000 x 20000 at 8 bytes a pixel passes the decode limit but not the
    // 32-bit sizes of the image buffer.
    IxaFilePtr huge = MemoryStream(MakeTestFile(kSig, 40000, 20000, 27, {}));
    // The image would need 6.4 billion bytes, above the 32-bit limit of about 4.29 billion. The
    // file has no pixel data, yet the size is what gets reported, so it is checked before any row
    // is read.
    EXPECT_EQ(DecodeWholeImage(huge.get(), PixelFormat()), nullptr);
    EXPECT_EQ(m_messages.errors, (std::vector<std::string>{"File truncated", "Image is too large to hold in memory"}));
}

} // namespace
