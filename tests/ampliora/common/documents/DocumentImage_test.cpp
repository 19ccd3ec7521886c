// The document image: creation and header, identity and assignment, the
// state hash, becoming current (also after a failed decode), and the lines
// of the operated source in all eight orientations against the stored pixels
// turned and mirrored pixel by pixel.
#include "DocumentTestSupport.h"

#include "formats/FormatMessages.h"

#include <filesystem>
#include <random>

namespace
{

using doctest::ExpectedLine;
using doctest::ExpectedOperatedSource;
using doctest::PixelGrid;

// Runs amImage on small files written for each test and compares the lines it serves with a slow
// reference built pixel by pixel. A test creates an image, changes its operations, then calls
// MakeCurrent, which prepares the shared caches for that image and display format; GetPixels and
// FillLine are compared after that. ExpectOperatedLines makes this comparison for one state of the
// image, and ExpectEveryOrientation repeats it for the eight turns and mirrorings, with and
// without a crop. The remaining tests cover creation, assignment, hashing and failed decoding.
class DocumentImageTest : public doctest::DocumentTest
{
protected:
    // Every line of the operated source through the line cache, in the
    // display format, against the pixel-by-pixel reference; lines are read
    // in a shuffled order and also as parts, as the caches ask for them.
    void ExpectOperatedLines(amImage& image, PixelFormat display, const std::string& what)
    {
        // Comes first because the caches are shared by all images: the lines read below belong to
        // whichever image and display format was made current last.
        ASSERT_TRUE(image.MakeCurrent(display, false)) << what;
        const PixelGrid expected = ExpectedOperatedSource(image);
        const wxSize size = image.GetSize();
        ASSERT_EQ(size.x, expected.width) << what;
        ASSERT_EQ(size.y, expected.height) << what;
        std::vector<int> order(size_t(size.y));
        for (int y = 0; y < size.y; ++y)
            order[size_t(y)] = y;
        // The fixed seed gives the same order on each run with the same library, so a failing line
        // can be reproduced.
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        const size_t pixelBytes = size_t(display.GetBitsPerPixel() / 8);
        for (int y : order)
        {
            // Converted from the image's own format to the display format, so it is as long as the
            // line must be in display bytes; the comparison takes its length from here.
            const std::vector<uint8_t> want =
                ExpectedLine(expected, 0, y, size.x, image.GetPixelFormat(), display);
            const uint8_t* got = image.GetPixels(0, y, size.x);
            ASSERT_TRUE(got) << what << " line " << y;
            ASSERT_EQ(std::vector<uint8_t>(got, got + want.size()), want) << what << " line " << y;
        }
        // Parts of lines served straight, as the line cache fills spans.
        const int x = size.x / 3, count = std::max(1, size.x / 2);
        // The part lies inside the line for any width: 13 pixels give x = 4 and count = 6, and a
        // width of 1 gives x = 0 and count = 1. The display format must use whole bytes per pixel,
        // or this buffer would come out too small.
        std::vector<uint8_t> part(size_t(count) * pixelBytes);
        // Going upwards in steps of three visits the lines in an order that differs from both the
        // shuffled pass and a plain top-down read.
        for (int y = size.y - 1; y >= 0; y -= 3)
        {
            image.FillLine(x, y, count, part.data());
            ASSERT_EQ(part, ExpectedLine(expected, x, y, count, image.GetPixelFormat(), display))
                << what << " part of line " << y;
        }
    }

    // Each orientation with and without a crop.
    void ExpectEveryOrientation(amImage& image, PixelFormat display, const std::string& what)
    {
        // g packs an orientation into one number: g % 4 counts quarter turns and g >= 4 adds the
        // mirroring. For example, g = 6 is 180 degrees, mirrored.
        for (int g = 0; g < 8; ++g)
            for (bool cropped : {false, true})
            {
                ImageOperations& ops = image.GetOperations();
                // Starts each case from untouched operations on the full source, since the same
                // image is reused and the crop of the previous case would otherwise remain.
                ops.Reset(ops.sourceWidth, ops.sourceHeight);
                ops.rotation = float((g % 4) * 90);
                ops.flipHorizontal = g >= 4;
                if (cropped)
                {
                    SelectionArea area;
                    // Given as fractions, so the same area fits each of the differently sized
                    // sources.
                    area.SetFractionRect(FloatRect(0.2f, 0.1f, 0.5f, 0.7f));
                    ops.SetCrop(area);
                }
                ExpectOperatedLines(image, display,
                                    what + " g=" + std::to_string(g) + (cropped ? " cropped" : ""));
                // A failed ASSERT in the helper returns from the helper alone; without this check
                // the loop would go on through the remaining orientations.
                if (HasFatalFailure())
                    return;
            }
    }
};

TEST_F(DocumentImageTest, CreateReadsTheHeaderAndResetsTheOperations)
{
    const std::string path = WritePicture("a.png", "png", opentest::Picture(31, 17));
    amImage image = amImage::Create(wxString::FromUTF8(path), "");
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetSourceWidth(), 31u);
    EXPECT_EQ(image.GetSourceHeight(), 17u);
    // The crop starts out as the whole source, which is why the size below equals the file's.
    EXPECT_EQ(image.GetOperations().cropPixels, IntRect(0, 0, 31, 17));
    EXPECT_EQ(image.GetSize(), wxSize(31, 17));
    EXPECT_EQ(image.GetFileSize(), int64_t(std::filesystem::file_size(path)));
    EXPECT_FALSE(image.IsHdr());
    EXPECT_EQ(image.GetSourceCache(), &GetIxaImageCache());
    EXPECT_FALSE(image.IsFileChanged());
    image.GetOperations().rotation = 90;
    // A quarter turn swaps width and height in the size at once, without MakeCurrent being called;
    // the source itself keeps its 31 by 17.
    EXPECT_EQ(image.GetSize(), wxSize(17, 31));
    EXPECT_EQ(image.GetFullSize(), wxSize(17, 31));
    const hv::BasicImageInfo basic = image.MakeBasicImageInfo(true);
    EXPECT_EQ(basic.GetWidth(), 17u);
    EXPECT_EQ(basic.GetHeight(), 31u);

    // A paletted file is served widened; its own format is kept.
    using fmttest::Le16;
    using fmttest::Le32;
    // Two palette entries of four bytes each, in blue, green, red order, and one row of four
    // indices. The row is already a multiple of four bytes long, so it needs no padding.
    const std::string table = fmttest::Bytes({10, 20, 30, 0, 40, 50, 60, 0}),
                      pixels = fmttest::Bytes({0, 1, 1, 0});
    const std::string info = Le32(40) + Le32(4) + Le32(1) + Le16(1) + Le16(8) + Le32(0) + Le32(4) +
                             Le32(3780) + Le32(3780) + Le32(2) + Le32(0);
    // The pixels follow the 14-byte file header, the 40-byte info header and the 8-byte table:
    // offset 62, file size 66.
    const uint32_t offset = uint32_t(14 + info.size() + table.size());
    const std::string bmp = "BM" + Le32(offset + 4) + Le32(0) + Le32(offset) + info + table + pixels;
    amImage widened = amImage::Create(wxString::FromUTF8(WriteFile("p.bmp", bmp)), "");
    ASSERT_TRUE(widened.IsValid());
    EXPECT_EQ(widened.GetFilePixelFormat(), PF_Pal8);
    EXPECT_EQ(widened.GetPixelFormat(), PF_BGR24);
    ASSERT_TRUE(widened.MakeCurrent(PF_BGR24, false));
    const uint8_t* row = widened.GetPixels(0, 0, 4);
    ASSERT_TRUE(row);
    // Indices 0, 1, 1, 0 looked up in the table; the unused fourth byte of each entry is gone.
    EXPECT_EQ(std::vector<uint8_t>(row, row + 12),
              std::vector<uint8_t>({10, 20, 30, 40, 50, 60, 40, 50, 60, 10, 20, 30}));
}

TEST_F(DocumentImageTest, CreateReportsWhatCannotBeOpened)
{
    const amImage missing = amImage::Create(wxString::FromUTF8((dir / "none.png").string()), "");
    EXPECT_FALSE(missing.IsValid());
    // An image that failed to open can still be asked for its size, which is then empty.
    EXPECT_EQ(missing.GetSize(), wxSize(0, 0));
    ASSERT_FALSE(messages.errors.empty());
    EXPECT_EQ(messages.errors.back(), "Could not open file '" + (dir / "none.png").string() + "'.");
    const amImage plugin = amImage::Create("from host", "plugin");
    EXPECT_FALSE(plugin.IsValid());
    // For the kind "plugin" the message leaves out the name, unlike the one for a file.
    EXPECT_EQ(messages.errors.back(), "Could not open document.");
}

TEST_F(DocumentImageTest, AssigningAnImageOfTheSamePathKeepsTheTarget)
{
    const wxString path = wxString::FromUTF8(WritePicture("a.png", "png", opentest::Picture(8, 8)));
    amImage target = amImage::Create(path, "");
    target.GetOperations().rotation = 180;
    amImage other = amImage::Create(path, "");
    // Both images name the same file, so the assignment leaves the target's own edits alone: the
    // rotation stays 180 although other has none.
    target = other;
    EXPECT_EQ(target.GetOperations().rotation, 180);
    amImage empty;
    // An empty target has a different path, so here the assignment takes over the source.
    empty = other;
    EXPECT_EQ(empty.GetPath(), path);
    EXPECT_EQ(empty.GetSourceWidth(), 8u);
}

TEST_F(DocumentImageTest, StateHashFollowsWhatChangesTheRenderedSource)
{
    const fmttest::RawImage picture = opentest::Picture(8, 8);
    const wxString a = wxString::FromUTF8(WritePicture("a.png", "png", picture));
    const wxString b = wxString::FromUTF8(WritePicture("b.png", "png", picture));
    amImage first = amImage::Create(a, ""), second = amImage::Create(b, "");
    EXPECT_NE(first.GetStateHash(), second.GetStateHash()); // equal pixels, other path
    amImage copy = first;
    EXPECT_EQ(copy.GetStateHash(), first.GetStateHash());
    // Moved by five seconds so that the change also shows on file systems with coarse time stamps.
    std::filesystem::last_write_time(a.ToStdString(), std::filesystem::last_write_time(a.ToStdString()) +
                                                          std::chrono::seconds(5));
    EXPECT_TRUE(copy.IsFileChanged());
    // Takes the new time into this copy; first keeps the time it read before, so the two hashes
    // differ although both name one file.
    copy.UpdateFileTime();
    EXPECT_NE(copy.GetStateHash(), first.GetStateHash());

    // The exposure of an image that is no HDR changes the hash, not the
    // global exposure.
    amImage exposed = first;
    exposed.SetExposure(1.5f);
    EXPECT_NE(exposed.GetStateHash(), first.GetStateHash());
    ASSERT_TRUE(exposed.MakeCurrent(PF_ARGB32, false));
    EXPECT_EQ(GetHdrExposure(), -100.0f);
    exposed.SetExposure(1e30f); // far beyond what 16-bit scaling holds
    EXPECT_NE(exposed.GetStateHash(), first.GetStateHash());
    for (int change = 0; change < 3; ++change)
    {
        // Each edit starts from a fresh copy, so a difference in the hash comes from that one edit
        // and not from an earlier one.
        amImage edited = first;
        ImageOperations& ops = edited.GetOperations();
        if (change == 0)
            ops.rotation = 90;
        if (change == 1)
            ops.flipHorizontal = true;
        if (change == 2)
            ops.aspect = 2;
        EXPECT_NE(edited.GetStateHash(), first.GetStateHash()) << change;
    }
}

TEST_F(DocumentImageTest, BecomingCurrentRefillsOnlyOnChangeAndCallsBack)
{
    // Static, so the lambda can count without capturing anything.
    static int calls = 0;
    SetImageChangedCallback([] { ++calls; });
    const wxString path = wxString::FromUTF8(WritePicture("a.png", "png", opentest::Picture(8, 8)));
    amImage image = amImage::Create(path, "");
    ASSERT_TRUE(image.MakeCurrent(PF_ARGB32, true));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(amImage::GetCurrent(), &image);
    EXPECT_EQ(GetLineCache().GetPixelFormat(), PF_ARGB32);
    EXPECT_EQ(GetLineCache().GetWidth(), 8);
    ASSERT_TRUE(image.MakeCurrent(PF_ARGB32, true));
    EXPECT_EQ(calls, 1); // nothing changed
    ASSERT_TRUE(image.MakeCurrent(PixelFormat(), true));
    EXPECT_EQ(calls, 1); // no display format: the caches stay as they are
    image.GetOperations().rotation = 90;
    ASSERT_TRUE(image.MakeCurrent(PF_ARGB32, true));
    EXPECT_EQ(calls, 2);
    // The picture is square, so the turn leaves the width at 8; the refill is seen through the
    // callback instead.
    EXPECT_EQ(GetLineCache().GetWidth(), 8);
    amImage empty;
    EXPECT_FALSE(empty.MakeCurrent(PF_ARGB32, true));
    // Removed here so that the calls to MakeCurrent below, and those of later tests, no longer
    // count.
    SetImageChangedCallback(nullptr);
    {
        // The copy is current when its scope ends. Its destruction must clear the current image,
        // or GetCurrent would return a dangling pointer.
        amImage gone = image;
        ASSERT_TRUE(gone.MakeCurrent(PF_RGB32, true));
    }
    EXPECT_EQ(amImage::GetCurrent(), nullptr);
}

TEST_F(DocumentImageTest, AFailedDecodeLeavesNothingCurrent)
{
    const fmttest::RawImage picture = opentest::Picture(9, 7);
    const std::string path = WritePicture("b.png", "png", picture);
    amImage image = amImage::Create(wxString::FromUTF8(path), "");
    amImage other =
        amImage::Create(wxString::FromUTF8(WritePicture("a.png", "png", opentest::Picture(5, 5))), "");
    ASSERT_TRUE(image.MakeCurrent(PF_ARGB32, false));
    // Makes the other image current, so that image has to load its source again below instead of
    // being accepted as already current.
    ASSERT_TRUE(other.MakeCurrent(PF_ARGB32, false));
    // The file goes, and with the cached images nothing holds its pixels.
    std::filesystem::remove(path);
    ReleaseImageCaches();
    messages.errors.clear();
    EXPECT_FALSE(image.MakeCurrent(PF_ARGB32, false));
    // Exactly one message per attempt: the failure is reported once, and the next attempt reports
    // it again.
    EXPECT_EQ(messages.errors.size(), 1u);
    // Asked again, it tries again instead of serving an empty cache.
    EXPECT_FALSE(image.MakeCurrent(PF_ARGB32, false));
    EXPECT_EQ(messages.errors.size(), 2u);
    // Filled with a value that is not zero, so the zeros below prove that FillLine cleared the
    // line and did not just leave it alone.
    std::vector<uint32_t> line(9, 0xdeadbeef);
    image.FillLine(0, 0, 9, line.data());
    EXPECT_EQ(line, std::vector<uint32_t>(9, 0)) << "no pixels are invented";
    EXPECT_EQ(image.GetPixelARGB(3, 3, 0), 0u);
    // The same picture under the same path: the image object must recover from its failed attempts
    // without being created again.
    WriteFile("b.png", opentest::EncodeBytes("png", picture));
    ExpectOperatedLines(image, PF_ARGB32, "after the file came back");
    ExpectOperatedLines(other, PF_ARGB32, "the other image");
}

TEST_F(DocumentImageTest, EveryOrientationMatchesTurningAndMirroringPixelByPixel)
{
    struct Source
    {
        std::string name;
        std::string path;
    };
    // Width and height differ in each of these sources, so mixing up the axes in a quarter turn
    // shows as a wrong size or wrong pixels. The packed grey rows end inside a byte: 19 pixels of
    // 1 bit take two bytes and three bits, and 7 pixels of 4 bits take three and a half bytes.
    const fmttest::RawImage rgb = opentest::Picture(13, 7, 3);
    fmttest::RawImage rgb16 = fmttest::PatternImage(11, 6, PixelFormat(PF_BGR48), 5);
    fmttest::RawImage argb = fmttest::PatternImage(10, 9, PixelFormat(PF_ARGB32), 6);
    fmttest::RawImage grey = fmttest::PatternImage(12, 5, PixelFormat(PF_Gray8), 7);
    const Source sources[] = {
        {"rgb24", WritePicture("rgb.png", "png", rgb)},
        {"rgb48", WritePicture("rgb16.png", "png", rgb16)},
        {"argb32", WritePicture("argb.png", "png", argb)},
        {"grey8", WritePicture("grey.png", "png", grey)},
        {"grey1", WritePackedGreyPng("grey1.png", 19, 6, 1, 8)},
        {"grey4", WritePackedGreyPng("grey4.png", 7, 5, 4, 9)},
    };
    for (const Source& s : sources)
    {
        amImage image = amImage::Create(wxString::FromUTF8(s.path), "");
        ASSERT_TRUE(image.IsValid()) << s.name;
        // The comparison as stored works on whole bytes, so formats with less than a byte per
        // pixel are checked just in their conversion to ARGB.
        const PixelFormat own = image.GetPixelFormat();
        // In the stored format (rows copied, reversed or gathered as they
        // are) and converted for display.
        if (own.GetBitsPerPixel() % 8 == 0)
            ExpectEveryOrientation(image, own, s.name + " as stored");
        ExpectEveryOrientation(image, PixelFormat(PF_ARGB32), s.name + " as ARGB");
        // Drops the decoded images and cached lines, so each source starts with empty caches.
        ReleaseImageCaches();
        if (HasFatalFailure())
            return;
    }
}

TEST_F(DocumentImageTest, MirroredQuarterTurnReadsTheLastColumnUpwards)
{
    const fmttest::RawImage picture = fmttest::PatternImage(3, 2, PixelFormat(PF_Gray8), 11);
    amImage image = amImage::Create(wxString::FromUTF8(WritePicture("g.png", "png", picture)), "");
    image.GetOperations().flipHorizontal = true;
    image.GetOperations().rotation = 90;
    ASSERT_TRUE(image.MakeCurrent(PF_Gray8, false));
    const uint8_t* line = image.GetPixels(0, 0, 2);
    ASSERT_TRUE(line);
    // For rows a b c and d e f, mirroring gives c b a and f e d, and a clockwise quarter turn then
    // makes the first line f c: the last stored column read from the bottom up. With the two steps
    // in the opposite order the line would be a d, so this fixes their order.
    EXPECT_EQ(line[0], picture.Row(1)[2]);
    EXPECT_EQ(line[1], picture.Row(0)[2]);
}

TEST_F(DocumentImageTest, TurnedLinesFollowEveryChange)
{
    // Lines of a turned image are gathered a band at a time: a change of
    // the operations, of the image or of its file must never serve a band
    // gathered before it.
    const wxString a =
        wxString::FromUTF8(WritePicture("a.png", "png", fmttest::PatternImage(40, 70, PF_BGR24, 1)));
    const wxString b =
        wxString::FromUTF8(WritePicture("b.png", "png", fmttest::PatternImage(40, 70, PF_BGR24, 2)));
    amImage first = amImage::Create(a, ""), second = amImage::Create(b, "");
    first.GetOperations().rotation = 90;
    second.GetOperations().rotation = 90;
    ExpectOperatedLines(first, PF_BGR24, "first");
    // Size, format and rotation all match the first image, so a band left over from it would fit
    // perfectly and show up only through its pixels.
    ExpectOperatedLines(second, PF_BGR24, "second, same geometry");
    // Going back must gather the lines anew too, not reuse the band of the second image.
    ExpectOperatedLines(first, PF_BGR24, "first again");
    first.GetOperations().flipHorizontal = true;
    ExpectOperatedLines(first, PF_BGR24, "first mirrored");
    WriteFile("a.png", opentest::EncodeBytes("png", fmttest::PatternImage(40, 70, PF_BGR24, 3)));
    // The operations are untouched by the new file, so the reload itself has to discard both the
    // old pixels and the lines gathered from them.
    ASSERT_TRUE(first.ReloadSource());
    ExpectOperatedLines(first, PF_BGR24, "first reloaded");
}

TEST_F(DocumentImageTest, LargeSourcesServeTheirLinesFromRowChunks)
{
    // Above 0x1ffffff decoded bytes the source is held in row chunks.
    const fmttest::RawImage picture = fmttest::PatternImage(3400, 3300, PF_BGR24, 4);
    amImage image = amImage::Create(wxString::FromUTF8(WritePicture("big.tga", "tga", picture)), "");
    ASSERT_TRUE(image.IsValid());
    // 3400 * 3300 * 3 = 33660000 bytes, just above the limit of 33554431. Checked first, because
    // with a smaller picture the rest of the test would pass without touching the chunks.
    ASSERT_EQ(image.GetSourceCache(), &GetLineImageCache());
    // A quarter turn, a half turn, and a mirrored three-quarter turn: 7 % 4 = 3 gives 270 degrees.
    for (int g : {1, 2, 7})
    {
        ImageOperations& ops = image.GetOperations();
        ops.rotation = float((g % 4) * 90);
        ops.flipHorizontal = g >= 4;
        ASSERT_TRUE(image.MakeCurrent(PF_BGR24, false));
        const PixelGrid expected = ExpectedOperatedSource(image);
        const wxSize size = image.GetSize();
        // A sample of lines from the start, the middle and the very end; the last is 3399 for the
        // quarter turns and 3299 for the half turn.
        for (int y : {0, 1, 31, 32, 1000, size.y - 1})
        {
            const uint8_t* got = image.GetPixels(0, y, size.x);
            ASSERT_TRUE(got);
            const std::vector<uint8_t> want = ExpectedLine(expected, 0, y, size.x, PF_BGR24, PF_BGR24);
            ASSERT_EQ(std::vector<uint8_t>(got, got + want.size()), want) << "g=" << g << " line " << y;
        }
    }
}

} // namespace
