// The open path: every format through both loaders against the decoder's own
// whole-image decode, codec choice by source kind, widening of paletted
// files, and the failures (unknown format, no memory, a cut file, cancel).
#include "OpenTestSupport.h"

#include "common/OpenImage.h"
#include "common/ProgressReport.h"
#include "formats/DecodeImage.h"
#include "formats/FormatBase.h"
#include "tessary/IxaImage.h"

#include <wx/progdlg.h>

#include <cstring>

namespace
{

using opentest::OpenFile;

// Adds nothing of its own; the base fixture supplies the directory, WriteFile and the collected
// messages used below.
class OpenImageTest : public opentest::CodecTest
{
};

// Both loaders hold the same pixels as the reference, row by row.
void ExpectRowsEqual(const IxaImage& reference, const IxaImage& whole, const LineImage& lines)
{
    // Size and format are asserted, not just expected, because the row comparison below would read
    // past the end of a smaller image.
    ASSERT_EQ(whole.GetWidth(), reference.GetWidth());
    ASSERT_EQ(whole.GetHeight(), reference.GetHeight());
    ASSERT_EQ(whole.GetFormat(), reference.GetFormat());
    ASSERT_EQ(int(lines.GetWidth()), reference.GetWidth());
    ASSERT_EQ(int(lines.GetHeight()), reference.GetHeight());
    ASSERT_EQ(lines.GetPixelFormat(), reference.GetFormat());
    const size_t rowBytes = IxaImage::RowBytes(reference.GetWidth(), reference.GetFormat());
    EXPECT_EQ(whole.GetStride(), int(rowBytes)) << "rows are stored unpadded";
    EXPECT_EQ(lines.GetRowBytes(), rowBytes);
    for (int y = 0; y < reference.GetHeight(); ++y)
    {
        ASSERT_EQ(std::memcmp(whole.GetRow(y), reference.GetRow(y), rowBytes), 0) << "row " << y;
        ASSERT_EQ(std::memcmp(lines.GetRow(uint32_t(y)), reference.GetRow(y), rowBytes), 0) << "row " << y;
    }
}

TEST_F(OpenImageTest, EveryFormatThroughBothLoadersEqualsTheDecoder)
{
    // The reference comes from the decoder directly, so a difference points to the open path and
    // not to the codec.
    for (const opentest::FormatFile& format : opentest::EveryFormat())
    {
        SCOPED_TRACE(format.kind);
        const std::string path = format.write(dir);
        ASSERT_FALSE(path.empty());
        IxaFilePtr referenceFile = OpenFile(path);
        std::unique_ptr<IxaImage> reference(DecodeWholeImage(referenceFile.get(), PixelFormat()));
        ASSERT_TRUE(reference);
        // Chosen by probing, and by the source kind naming the codec.
        for (const wxString kind : {wxString(), wxString(format.kind)})
        {
            // Each loader gets its own file object, so neither depends on where the other stopped
            // reading.
            IxaFilePtr first = OpenFile(path), second = OpenFile(path);
            const std::unique_ptr<IxaImage> whole = LoadIxaImageFromFile(first.get(), kind);
            const std::unique_ptr<LineImage> lines = LoadLineImageFromFile(second.get(), kind);
            ASSERT_TRUE(whole && lines) << "source kind \"" << kind << "\"";
            ExpectRowsEqual(*reference, *whole, *lines);
        }
    }
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.errors.empty()) << messages.errors.front();
}

// An uncompressed BMP, rows bottom-up; 8-bit files carry the palette.
std::string MakeBmp(uint32_t width, uint32_t height, int bits, const std::vector<uint32_t>& palette,
                    const std::vector<uint8_t>& topDownRows)
{
    using fmttest::Le16;
    using fmttest::Le32;
    const uint32_t rowBytes = width * bits / 8;
    // BMP rows are padded to a multiple of four bytes: 37 bytes of 8-bit pixels take 40.
    const uint32_t stride = (rowBytes + 3) & ~3u;
    // 14 bytes of file header and 40 of info header, then four bytes for each palette entry; with
    // 256 colours the pixels start at 1078.
    const uint32_t offset = 54 + uint32_t(palette.size()) * 4;
    // The file size counts the rows really given, while the height field takes the caller's
    // number. A header can therefore claim far more rows than follow.
    std::string file = "BM" + Le32(offset + stride * uint32_t(topDownRows.size() / rowBytes)) + Le32(0) +
                       Le32(offset) + Le32(40) + Le32(width) + Le32(height) + Le16(1) + Le16(uint16_t(bits)) +
                       Le32(0) + Le32(0) + Le32(2835) + Le32(2835) + Le32(uint32_t(palette.size())) + Le32(0);
    // The mask clears the top byte, which is reserved in a BMP palette; little-endian order then
    // gives blue, green, red, 0.
    for (uint32_t argb : palette)
        file += Le32(argb & 0xFFFFFF);
    const size_t rows = topDownRows.size() / rowBytes;
    for (size_t i = 0; i < rows; ++i)
    {
        // The last row of the picture is written first.
        const uint8_t* row = topDownRows.data() + (rows - 1 - i) * rowBytes;
        file.append(reinterpret_cast<const char*>(row), rowBytes);
        file.append(stride - rowBytes, '\0');
    }
    return file;
}

TEST_F(OpenImageTest, PalettedFilesOpenAs24BitRgbWithTheirColours)
{
    // A width of 37 leaves three padding bytes in each stored row, so a reader that ignores the
    // stride would shift the picture.
    const uint32_t width = 37, height = 9;
    std::vector<uint32_t> palette;
    // In each channel the 256 entries are all different, since the factors 37 and 101 are odd. A
    // wrong index or swapped channels would therefore show.
    for (uint32_t i = 0; i < 256; ++i)
        palette.push_back(((i * 37 + 11) & 0xFF) << 16 | ((255 - i) & 0xFF) << 8 | ((i * 101 + 7) & 0xFF));
    std::vector<uint8_t> indices;
    // The index wraps at 256: x = 36, y = 8 gives 252 + 248 = 500, stored as 244.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            indices.push_back(uint8_t(x * 7 + y * 31));
    const std::string path = WriteFile("palette.bmp", MakeBmp(width, height, 8, palette, indices));

    IxaFilePtr first = OpenFile(path), second = OpenFile(path);
    // One loader finds the codec by probing and the other by name, so both ways are covered for
    // paletted files.
    const auto whole = LoadIxaImageFromFile(first.get(), "");
    const auto lines = LoadLineImageFromFile(second.get(), "bmp");
    ASSERT_TRUE(whole && lines);
    EXPECT_EQ(whole->GetFormat(), PixelFormat(PF_BGR24));
    EXPECT_EQ(lines->GetPixelFormat(), PixelFormat(PF_BGR24));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint32_t colour = palette[indices[y * width + x]];
            const uint8_t* a = whole->GetRow(int(y)) + x * 3;
            const uint8_t* b = lines->GetPixelAddress(x, y);
            // Pixels are stored blue first. Index 0 has the colour 0x0BFF07, so the bytes are 07,
            // FF, 0B.
            ASSERT_EQ(a[0] | a[1] << 8 | a[2] << 16, int(colour)) << x << ", " << y;
            ASSERT_EQ(std::memcmp(a, b, 3), 0);
        }
}

TEST_F(OpenImageTest, ASourceKindNamesTheCodecEvenWhenProbingWouldFindAnother)
{
    // A valid PNG that probing would open, so a refusal can come only from the source kind.
    const std::string path = WriteFile("photo.png", opentest::EncodeBytes("png", opentest::Picture(8, 8)));
    for (const char* kind : {"plugin", "doc"})
    {
        IxaFilePtr first = OpenFile(path), second = OpenFile(path);
        EXPECT_FALSE(LoadIxaImageFromFile(first.get(), kind));
        EXPECT_FALSE(LoadLineImageFromFile(second.get(), kind));
    }
    // Two source kinds through two loaders make four messages.
    EXPECT_EQ(messages.errors, std::vector<std::string>(4, "Unrecognized file format"));
    // A codec that cannot read the file reports why (through the driver).
    messages.errors.clear();
    // Here the named codec exists but does not match the content. Only the number of messages is
    // checked, as the wording comes from the decoder.
    IxaFilePtr file = OpenFile(path);
    EXPECT_FALSE(LoadIxaImageFromFile(file.get(), "jpg"));
    ASSERT_EQ(messages.errors.size(), 1u);
    // An unknown file without a source kind.
    messages.errors.clear();
    IxaFilePtr text = OpenFile(WriteFile("notes.txt", "not an image at all"));
    EXPECT_FALSE(LoadLineImageFromFile(text.get(), ""));
    EXPECT_EQ(messages.errors, std::vector<std::string>{"Unrecognized file format"});
}

TEST_F(OpenImageTest, AnImageThatDoesNotFitInMemoryIsReportedWithItsSize)
{
    // A header claiming 200000 x 200000 RGB pixels (111.76 GiB); the decoder's
    // own limit is lifted so that the open path's allocation is what fails.
    const uint64_t limit = SetDecodeByteLimit(UINT64_MAX);
    // The header alone, without rows. 200000 x 200000 pixels of 3 bytes are 120,000,000,000 bytes,
    // or 111.76 when divided by 2^30.
    const std::string header = MakeBmp(200000, 200000, 24, {}, {});
    // Two rows of 600000 bytes follow, so the file has some pixel data behind its header.
    const std::string path = WriteFile("huge.bmp", header + std::string(600000 * 2, '\0'));
    IxaFilePtr first = OpenFile(path), second = OpenFile(path);
    EXPECT_FALSE(LoadIxaImageFromFile(first.get(), ""));
    EXPECT_FALSE(LoadLineImageFromFile(second.get(), ""));
    // The limit is global, so it is put back for the tests that follow; the checks above do not
    // leave the test when they fail.
    SetDecodeByteLimit(limit);
    EXPECT_EQ(messages.errors, (std::vector<std::string>{
                                   "Out of memory (allocating 111.76 GB, 200000 x 200000 pixels)",
                                   "Out of memory (allocating 111.76 GB of lines, 200000 x 200000 pixels)"}));
}

TEST_F(OpenImageTest, ACutFileGivesAnErrorAndNoImage)
{
    // Half of the file keeps the beginning intact, so the format is recognized and the failure
    // comes during decoding.
    const std::string png = opentest::EncodeBytes("png", opentest::Picture(64, 64));
    const std::string bmp = opentest::EncodeBytes("bmp", opentest::Picture(64, 64));
    for (const std::string& cut : {png.substr(0, png.size() / 2), bmp.substr(0, bmp.size() / 2)})
    {
        // The name has no extension, and the empty source kind below leaves the choice of codec to
        // the content.
        const std::string path = WriteFile("cut", cut);
        IxaFilePtr first = OpenFile(path), second = OpenFile(path);
        EXPECT_FALSE(LoadIxaImageFromFile(first.get(), ""));
        EXPECT_FALSE(LoadLineImageFromFile(second.get(), ""));
    }
    // Each failed load said why; the partial images were freed (the leak
    // checker of the test build sees to that).
    EXPECT_GE(messages.errors.size(), 4u);
}

// A clock that moves two seconds a reading and, once the dialog is shown,
// presses its Cancel button.
int64_t g_fakeTimeUs = 0;
// The progress code calls this for the time, which lets the test act in the middle of a load
// without a second thread.
int64_t ClockPressingCancel()
{
    // Until a dialog exists the readings just move time forward, which is what brings the dialog
    // up.
    if (wxProgressDialog* dialog = GetProgressDialog())
    {
        // The event is built and processed directly, so Cancel takes effect within this very
        // reading and no event loop has to run.
        wxCommandEvent press(wxEVT_BUTTON, wxID_CANCEL);
        press.SetEventObject(dialog->FindWindow(wxID_CANCEL));
        dialog->GetEventHandler()->ProcessEvent(press);
    }
    return g_fakeTimeUs += 2000000;
}

TEST_F(OpenImageTest, CancellingTheProgressDialogGivesNoImageAndNoMessage)
{
    // The dialog needs a display; without one the test is skipped, not failed.
    if (!amtest::EnsureGui())
        GTEST_SKIP() << "no display";
    const std::string path = WriteFile("a.png", opentest::EncodeBytes("png", opentest::Picture(40, 30)));
    EnableProgressReports(true);
    // The clock and the reports switch are global, so both are set back before the test ends.
    SetProgressClock(ClockPressingCancel);
    IxaFilePtr first = OpenFile(path), second = OpenFile(path);
    EXPECT_FALSE(LoadIxaImageFromFile(first.get(), ""));
    // The dialog of the first load must be gone by now, so that the second load has to show and
    // cancel its own.
    EXPECT_EQ(GetProgressDialog(), nullptr) << "the report ends with the open";
    EXPECT_FALSE(LoadLineImageFromFile(second.get(), ""));
    SetProgressClock(nullptr);
    EnableProgressReports(false);
    // Cancelling is the user's choice and not an error, so the empty result comes without a
    // message.
    EXPECT_TRUE(messages.errors.empty());
}

} // namespace
