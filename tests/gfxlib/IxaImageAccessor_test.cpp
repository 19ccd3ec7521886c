// IxaImageAccessor: zero-copy reads and writes only inside the image and in
// its own format, copies and conversions otherwise, windows and edge rules.
#include "gfxlib/IxaImageAccessor.h"

#include "tessary/IxaImage.h"

#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

// The accessor under test looks at a 20 x 10 pattern image, and the tests compare row addresses
// with the image's own to tell a direct pointer from a copy. Pixel values are checked against the
// edge rules applied to the image, after window coordinates have been turned into image
// coordinates.
class IxaImageAccessorTest : public ::testing::Test
{
protected:
    static constexpr int kW = 20;
    static constexpr int kH = 10;

    // The factor 4 is the pixel size of ARGB32, the image's own format, whatever format the
    // accessor has been set to deliver.
    const uint8_t* ImageAt(int x, int y) const { return image->GetRow(y) + x * 4; }

    // The accessor's pixel at window coordinates, by the edge rules on the image.
    uint32_t Expected(int x, int y, int windowX = 0, int windowY = 0, int mode = kEdgeClamp) const
    {
        // The window offset is subtracted before the edge rule is applied, because edges are those
        // of the image and not of the window. With an offset of 5, window x 4 is image x -1, which
        // clamps to 0.
        return image->GetPixel(MapEdgeCoordinate(x - windowX, kW, mode),
                               MapEdgeCoordinate(y - windowY, kH, mode));
    }

    // The image is declared before the accessor because the accessor's initializer takes its
    // pointer; members are destroyed in reverse order, so the image also outlives the accessor.
    // The reader serves only as an address that identifies the caller.
    std::unique_ptr<IxaImage> image = amtest::MakePatternImage(kW, kH, PixelFormat(PF_ARGB32));
    IxaImageAccessor accessor{image.get(), 0};
    const int reader = 0;
};

TEST_F(IxaImageAccessorTest, AttachShowsTheWholeImage)
{
    EXPECT_EQ(accessor.GetWidth(), kW);
    EXPECT_EQ(accessor.GetHeight(), kH);
    EXPECT_EQ(accessor.GetPixelFormat(), PixelFormat(PF_ARGB32));
    EXPECT_EQ(accessor.GetMode(), 0);
    EXPECT_EQ(accessor.GetWindow(), IntRect(0, 0, kW, kH));
    EXPECT_EQ(accessor.HasNativeFormat(PixelFormat(PF_ARGB32)), 3);
    EXPECT_EQ(accessor.HasNativeFormat(PixelFormat(PF_ARGB64)), PixelFormat(PF_ARGB32).MatchLevel(PF_ARGB64));

    // Attaching a second image replaces size, format and mode together, so nothing of the first
    // image may show through.
    auto grey = amtest::MakePatternImage(3, 2, PixelFormat(PF_Gray8));
    accessor.Attach(grey.get(), 1);
    EXPECT_EQ(accessor.GetWidth(), 3);
    EXPECT_EQ(accessor.GetPixelFormat(), PixelFormat(PF_Gray8));
    EXPECT_EQ(accessor.GetMode(), 1);
}

TEST_F(IxaImageAccessorTest, ZeroCopyInsideTheImage)
{
    // Columns 2..6 and rows 3..6 stay clear of all four edges, so the row table can hold addresses
    // within the image itself.
    const uint8_t* const* rows = accessor.GetLines(IntRect(2, 3, 5, 4), &reader);
    ASSERT_NE(rows, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rows[i], ImageAt(2, 3 + i));
}

TEST_F(IxaImageAccessorTest, RectanglesAtOrBeyondTheEdgesAreCopied)
{
    // The first two rectangles lie wholly within the image but end exactly at its last column or
    // last row, and even these are copied. The others overhang one or more sides, and the last one
    // surrounds the image.
    const IntRect cases[] = {{15, 3, 5, 2}, {0, 8, 4, 2}, {-2, 1, 6, 3}, {17, -1, 6, 4}, {-5, -5, 30, 20}};
    for (const IntRect& rect : cases)
    {
        const uint8_t* const* rows = accessor.GetLines(rect, &reader);
        ASSERT_NE(rows, nullptr);
        for (int i = 0; i < rect.height; ++i)
        {
            const auto* row = reinterpret_cast<const uint32_t*>(rows[i]);
            // The address comparison is made only where the rectangle's row starts inside the
            // image; elsewhere there is no image address to compare with.
            if (rect.y + i >= 0 && rect.y + i < kH && rect.x >= 0)
            {
                EXPECT_NE(rows[i], ImageAt(rect.x, rect.y + i));
            }
            for (int j = 0; j < rect.width; ++j)
                ASSERT_EQ(row[j], Expected(rect.x + j, rect.y + i))
                    << rect.x << "," << rect.y << " " << i << " " << j;
        }
    }
}

TEST_F(IxaImageAccessorTest, WindowOffsetAndLargerThanTheImage)
{
    // An offset of (5, 3) places image pixel (0, 0) at window position (5, 3), so the rectangle at
    // (6, 4) starts at image pixel (1, 1) and is still served without a copy.
    accessor.SetWindow(5, 3, 30, 20);
    EXPECT_EQ(accessor.GetWidth(), 30);
    const uint8_t* const* inside = accessor.GetLines(IntRect(6, 4, 3, 2), &reader);
    EXPECT_EQ(inside[0], ImageAt(1, 1));
    EXPECT_EQ(inside[1], ImageAt(1, 2));

    // Partly beyond the image but inside the window: copied, outside pixels by the edge rules.
    for (int mode : {kEdgeClamp, kEdgeMirror, kEdgeWrap})
    {
        // The same rectangle is read by the same reader under each mode, so rows kept from the
        // previous mode would fail. It covers image columns 15..23 and rows 7..11 of a 20 x 10
        // image; column 20 becomes 19 when clamped, 18 when mirrored and 0 when wrapped.
        accessor.SetEdgeModes(mode, mode);
        const IntRect rect(20, 10, 9, 5);
        const uint8_t* const* rows = accessor.GetLines(rect, &reader);
        for (int i = 0; i < rect.height; ++i)
        {
            const auto* row = reinterpret_cast<const uint32_t*>(rows[i]);
            for (int j = 0; j < rect.width; ++j)
                ASSERT_EQ(row[j], Expected(rect.x + j, rect.y + i, 5, 3, mode))
                    << mode << " " << i << " " << j;
        }
    }
}

TEST_F(IxaImageAccessorTest, AnotherPixelFormatIsConvertedNotPointedTo)
{
    accessor.SetPixelFormat(PixelFormat(PF_ARGB64));
    const uint8_t* const* rows = accessor.GetLines(IntRect(2, 3, 5, 2), &reader);
    ASSERT_NE(rows, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_NE(rows[i], ImageAt(2, 3 + i));
        const uint8_t* source = ImageAt(2, 3 + i);
        for (int k = 0; k < 5 * 4; ++k)
        {
            // Each 8-bit sample is widened by 257, which repeats the byte: 0xAB becomes 0xABAB and
            // 255 becomes 65535, so both ends of the range are reached exactly. The samples keep
            // their order, and memcpy reads the words without relying on alignment.
            uint16_t word;
            std::memcpy(&word, rows[i] + 2 * k, 2);
            ASSERT_EQ(word, source[k] * 257) << "row " << i << " sample " << k;
        }
    }
}

TEST_F(IxaImageAccessorTest, EndReadOfOneReaderKeepsAnothersRows)
{
    const int other = 0;
    accessor.BeginRead(IntRect(), &reader);
    accessor.BeginRead(IntRect(), &other);
    const uint8_t* const* mine = accessor.GetLines(IntRect(1, 1, 4, 3), &reader);
    const uint8_t* const* theirs = accessor.GetLines(IntRect(2, 5, 4, 3), &other);
    accessor.EndRead(&reader);
    // Ending a reader that has already ended must not count against the other one, whose row table
    // has to remain valid until its own EndRead.
    accessor.EndRead(&reader);
    EXPECT_EQ(theirs[2], ImageAt(2, 7));
    (void)mine;
    accessor.EndRead(&other);
}

TEST_F(IxaImageAccessorTest, FirstWriteBufferPointsIntoTheImage)
{
    // Two buffers are requested before any commit. The first is the image row itself, so its
    // pixels are in place as soon as they are set; the second cannot be direct while the first is
    // pending and gets separate memory. Commits apply in the order of the requests. Once both are
    // done a direct pointer is given again, even for a full row at the bottom edge, where a read
    // would be copied.
    auto* direct = accessor.GetWriteBuffer(2, 1, 4, &reader);
    EXPECT_EQ(direct, ImageAt(2, 1));
    auto* buffered = reinterpret_cast<uint32_t*>(accessor.GetWriteBuffer(6, 2, 2, &reader));
    EXPECT_NE(reinterpret_cast<uint8_t*>(buffered), ImageAt(6, 2));
    std::memset(direct, 0x11, 16);
    buffered[0] = 0xAABBCCDD;
    buffered[1] = 0x01020304;
    accessor.CommitWriteBuffer(&reader); // the direct line: already in place
    accessor.CommitWriteBuffer(&reader); // the buffered line
    EXPECT_EQ(image->GetPixel(5, 1), 0x11111111u);
    EXPECT_EQ(image->GetPixel(6, 2), 0xAABBCCDDu);
    EXPECT_EQ(image->GetPixel(7, 2), 0x01020304u);
    // The next line points into the image again.
    EXPECT_EQ(accessor.GetWriteBuffer(0, 9, kW, &reader), ImageAt(0, 9));
    accessor.CommitWriteBuffer(&reader);
}

TEST_F(IxaImageAccessorTest, WritesBeyondTheImageOrInAnotherFormatAreNotDirect)
{
    // The first three of the six pixels fall on image columns -3..-1 and are dropped at the
    // commit, so line[3] lands in column 0 and line[5] in column 2.
    accessor.SetWindow(3, 0, kW + 6, kH);
    auto* line = reinterpret_cast<uint32_t*>(accessor.GetWriteBuffer(0, 4, 6, &reader)); // image x -3..2
    ASSERT_NE(line, nullptr);
    for (int i = 0; i < 6; ++i)
        line[i] = 0xF0000000u + i;
    accessor.CommitWriteBuffer(&reader);
    EXPECT_EQ(image->GetPixel(0, 4), 0xF0000003u);
    EXPECT_EQ(image->GetPixel(2, 4), 0xF0000005u);

    // The window is put back over the image so that the format alone rules out a direct pointer.
    // The commit narrows each 16-bit sample to 8 bits, 0x1100 to 0x11, and the four together read
    // as 0xFF332211.
    accessor.SetWindow(0, 0, kW, kH);
    accessor.SetPixelFormat(PixelFormat(PF_ARGB64));
    auto* wide = reinterpret_cast<uint16_t*>(accessor.GetWriteBuffer(1, 0, 1, &reader));
    EXPECT_NE(reinterpret_cast<uint8_t*>(wide), ImageAt(1, 0));
    wide[0] = 0x1100; // B
    wide[1] = 0x2200; // G
    wide[2] = 0x3300; // R
    wide[3] = 0xFF00; // A
    accessor.CommitWriteBuffer(&reader);
    EXPECT_EQ(image->GetPixel(1, 0), 0xFF332211u);
}

TEST_F(IxaImageAccessorTest, PrimitivesKeepToTheImage)
{
    // Lines are cut to the image on both sides, and rows -1 and 10 have no target at all. The
    // untouched neighbours, columns 3 and 17, show that the cut falls at the right pixel.
    std::vector<uint32_t> pixels(8, 0x55555555u);
    accessor.WriteLine(-2, 0, 5, pixels.data(), &reader); // image pixels 0..2
    accessor.WriteLine(18, 1, 5, pixels.data(), &reader); // image pixels 18, 19
    accessor.WriteLine(0, -1, 5, pixels.data(), &reader);
    accessor.WriteLine(0, kH, 5, pixels.data(), &reader);
    EXPECT_EQ(image->GetPixel(2, 0), 0x55555555u);
    EXPECT_NE(image->GetPixel(3, 0), 0x55555555u);
    EXPECT_EQ(image->GetPixel(19, 1), 0x55555555u);
    EXPECT_NE(image->GetPixel(17, 1), 0x55555555u);

    // Reading differs from writing beyond the image: nothing is cut, and columns -3..-1 are filled
    // by the clamp rule with the value of column 0.
    std::vector<uint32_t> read(6);
    accessor.ReadLine(-3, 2, 6, read.data(), &reader);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(read[i], Expected(-3 + i, 2));
}

TEST(IxaImageAccessor, WithoutAnImage)
{
    // With no image attached a read clears the caller's pixels instead of leaving the 7 in them,
    // and a write has no effect. No format counts as native, not even the usual one.
    IxaImageAccessor accessor;
    EXPECT_EQ(accessor.GetWidth(), 0);
    EXPECT_EQ(accessor.GetImage(), nullptr);
    uint32_t pixels[2] = {7, 7};
    accessor.ReadLine(0, 0, 2, pixels, nullptr);
    EXPECT_EQ(pixels[0], 0u);
    accessor.WriteLine(0, 0, 2, pixels, nullptr);
    EXPECT_EQ(accessor.HasNativeFormat(PixelFormat(PF_ARGB32)), 0);
}

} // namespace
