/*
 * Exercises an image class from construction to drawing, comparing results with literal bytes,
 * hand-worked colours or a pattern image from the test support. The first tests settle geometry
 * and ownership: strides, refused sizes, buffers kept or replaced, and views that share another
 * image's pixels. The next ones move pixels in and out, raw or converted to ARGB, with coordinates
 * outside the image clamped, wrapped or dropped. In the drawing tests DrawOne reduces a blend to
 * one colour and CountSet reduces an outline to a number. The last test covers the free memory
 * functions for fills, strided copies and comparison.
 */
#include "tessary/IxaImage.h"
#include "tessary/Memory.h"

#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>

namespace
{

TEST(IxaImageTest, DefaultImageIsEmptyRgb32)
{
    IxaImage img;
    EXPECT_EQ(img.GetWidth(), 0);
    EXPECT_EQ(img.GetHeight(), 0);
    EXPECT_EQ(img.GetStride(), 0);
    EXPECT_EQ(img.GetData(), nullptr);
    EXPECT_TRUE(img.GetFormat() == 21);
    EXPECT_TRUE(img.IsEmpty());
}

TEST(IxaImageTest, ComputedStride)
{
    struct Case
    {
        int width, format, stride;
    };
    // Strides of 12, 8 and 20 are padded to a multiple of four bytes, but 2 and 5 show that some
    // formats round only to a whole byte. Format 9, for example, puts 9 pixels into 5 bytes.
    const Case cases[] = {{3, 20, 12}, {10, 7, 2}, {5, 10, 8}, {1, 22, 4},
                          {3, 25, 20}, {9, 9, 5},  {7, 3, 2},  {1, 27, 8}};
    for (const Case& c : cases)
    {
        // No stride is passed, so the constructor has to work it out and agree with the static
        // calculation, which needs no image.
        IxaImage img(c.width, 2, PixelFormat(c.format));
        EXPECT_EQ(img.GetStride(), c.stride) << c.width << " px of format " << c.format;
        EXPECT_EQ(IxaImage::ComputeStride(c.width, c.format), c.stride);
    }
}

TEST(IxaImageTest, SizesAreSixtyFourBit)
{
    // 65536 x 16384 ARGB32 is exactly 4 GiB: a 32-bit product would be 0.
    EXPECT_EQ(IxaImage::ComputeStride(65536, PF_ARGB32), 262144);
    // The null data pointer is enough because only the size arithmetic is read; no 4 GiB buffer is
    // needed.
    IxaImage view(nullptr, 65536, 16384, PF_ARGB32);
    EXPECT_EQ(view.GetByteSize(), int64_t(1) << 32);
    // A row that does not fit a 32-bit stride, and an image larger than memory, are refused.
    IxaImage wide;
    // At 8 bytes a pixel this single row takes 4,800,000,000 bytes, more than an int stride can
    // hold.
    EXPECT_FALSE(wide.Create(600000000, 1, PF_ARGB64));
    EXPECT_EQ(wide.GetData(), nullptr);
    EXPECT_TRUE(wide.IsEmpty());
    IxaImage huge;
    // Here the row of 8,000,000 bytes fits an int, so it is the total of 8,000,000,000,000 bytes
    // that has to be refused.
    EXPECT_FALSE(huge.Create(1000000, 1000000, PF_ARGB64));
    EXPECT_TRUE(huge.IsEmpty());
    // New reports the same failure as a null pointer instead of returning an empty image.
    EXPECT_EQ(IxaImage::New(1000000, 1000000, PF_ARGB64), nullptr);
}

TEST(IxaImageTest, CreateRefusesBadArguments)
{
    IxaImage img;
    // The refused calls must leave the object empty but usable, because the same image is created
    // successfully further down.
    EXPECT_FALSE(img.Create(-1, 10, PF_ARGB32));
    EXPECT_FALSE(img.Create(10, -1, PF_ARGB32));
    EXPECT_FALSE(img.Create(10, 10, PF_ARGB32, 39)); // stride below the row's 40 bytes
    EXPECT_TRUE(img.IsEmpty());
    // A stride above the minimum is kept as given: 40 bytes of pixels and 4 spare bytes a row.
    EXPECT_TRUE(img.Create(10, 10, PF_ARGB32, 44));
    EXPECT_EQ(img.GetStride(), 44);
}

TEST(IxaImageTest, RecreatingWithTheSameByteSizeKeepsTheBuffer)
{
    IxaImage img(100, 100, PF_ARGB32);
    ASSERT_NE(img.GetData(), nullptr);
    uint8_t* before = img.GetData();
    // 100 x 100 and 200 x 50 pixels both take 40,000 bytes at 4 bytes a pixel, so the second shape
    // fits the existing allocation exactly.
    ASSERT_TRUE(img.Create(200, 50, PF_ARGB32));
    EXPECT_EQ(img.GetData(), before);
    EXPECT_EQ(img.GetWidth(), 200);
    // A size of zero is a valid request, not a failure: Create returns true and the buffer is
    // given up.
    ASSERT_TRUE(img.Create(0, 0));
    EXPECT_EQ(img.GetData(), nullptr);
    // With no format passed the image comes out as 22, unlike a default-constructed image, which
    // has 21.
    EXPECT_TRUE(img.Create(3, 3));
    EXPECT_TRUE(img.GetFormat() == 22);
}

TEST(IxaImageTest, ViewsShareAndOwnCopiesDoNot)
{
    auto src = amtest::MakePatternImage(7, 5, PF_BGR24);
    // The second argument chooses ownership: false points at the pixels of src, which must then
    // outlive the view, and true allocates and copies.
    IxaImage view(*src, false);
    EXPECT_EQ(view.GetData(), src->GetData());
    EXPECT_FALSE(view.OwnsBuffer());
    IxaImage copy(*src, true);
    EXPECT_NE(copy.GetData(), src->GetData());
    EXPECT_TRUE(copy.OwnsBuffer());
    EXPECT_TRUE(amtest::ImagesEqual(*src, copy));

    // MakeOwnCopy turns the view into an owner with its own stride. Seven BGR24 pixels need 21
    // bytes, so 32 leaves 11 spare bytes in each row.
    ASSERT_TRUE(view.MakeOwnCopy(32));
    EXPECT_EQ(view.GetStride(), 32);
    EXPECT_TRUE(amtest::ImagesEqual(*src, view));
    // Clearing the source pixel shows that the memory is no longer shared. The check relies on the
    // pattern having a nonzero first pixel.
    src->SetPixel(0, 0, 0);
    EXPECT_NE(view.GetPixel(0, 0), 0u);

    uint8_t external[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    {
        IxaImage ext(external, 2, 2, PF_ARGB32);
        // Two 4-byte pixels make a stride of 8, so pixel (1, 1) starts at byte 8 + 4 = 12. Its
        // bytes 13, 14, 15, 16 are read lowest first, giving 0x100F0E0D.
        EXPECT_EQ(ext.GetPixel(1, 1), 0x100F0E0Du);
    } // a view never frees its data (ASan would report a bad free)
    EXPECT_EQ(external[15], 16);
}

TEST(IxaImageTest, SubImagesAreClippedViews)
{
    auto src = amtest::MakePatternImage(10, 8, PF_ARGB32);
    IxaImage sub;
    ASSERT_TRUE(sub.AttachSubImage(*src, 2, 3, 4, 2));
    EXPECT_EQ(sub.GetPixel(0, 0), src->GetPixel(2, 3));
    // Sub-image coordinates are offset by its origin: (3, 1) is (2 + 3, 3 + 1) = (5, 4) in the
    // source. The stride has to stay that of the source because the rows still lie in its buffer.
    EXPECT_EQ(sub.GetPixel(3, 1), src->GetPixel(5, 4));
    EXPECT_EQ(sub.GetStride(), src->GetStride());
    ASSERT_TRUE(sub.AttachSubImage(*src, 8, 6, 10, 10)); // clipped to 2 x 2
    EXPECT_EQ(sub.GetWidth(), 2);
    EXPECT_EQ(sub.GetHeight(), 2);
    EXPECT_EQ(sub.GetPixel(1, 1), src->GetPixel(9, 7));
    // Starting at x = 20 in a 10-pixel-wide image leaves nothing after clipping. The call fails
    // and also drops the view attached before it, so sub does not keep showing old pixels.
    EXPECT_FALSE(sub.AttachSubImage(*src, 20, 0, 2, 2));
    EXPECT_TRUE(sub.IsEmpty());

    auto bits = amtest::MakePatternImage(32, 2, PF_Gray1);
    EXPECT_FALSE(sub.AttachSubImage(*bits, 3, 0, 8, 1)); // not on a byte boundary
    // Pixel 8 is the first bit of the second byte, so a plain byte pointer can address it. Pixel 5
    // of the view is then pixel 8 + 5 = 13 of the source.
    ASSERT_TRUE(sub.AttachSubImage(*bits, 8, 1, 8, 1));
    EXPECT_EQ(sub.GetPixel(5, 0), bits->GetPixel(13, 1));
}

TEST(IxaImageTest, CopyFromCopiesRowsOfStridedMemory)
{
    uint8_t rows[3][8];
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 8; ++i)
            rows[y][i] = static_cast<uint8_t>(y * 16 + i);
    IxaImage img;
    // The 8 is the distance between source rows, of which two BGR24 pixels use 6 bytes. Pixel (1,
    // 2) covers bytes 3 to 5 of row 2, which hold 0x23, 0x24 and 0x25, and reads as 0x252423.
    ASSERT_TRUE(img.CopyFrom(rows, 2, 3, PF_BGR24, 8));
    EXPECT_EQ(img.GetStride(), 8);
    EXPECT_EQ(img.GetPixel(1, 2), 0x252423u);
    EXPECT_TRUE(img.OwnsBuffer());
}

TEST(IxaImageTest, ReformatToTheSameByteSizeKeepsThePicture)
{
    // 22 -> 21 and 100 x 100 -> 200 x 50 both keep the byte size; the old pixels
    // must not be overwritten while they are being copied.
    auto src = amtest::MakePatternImage(16, 16, PF_ARGB32);
    IxaImage img(*src, true);
    ASSERT_TRUE(img.SetFormat(PF_RGB32));
    EXPECT_TRUE(img.GetFormat() == 21);
    // RGB32 has no alpha of its own and reads back as opaque, so the expected value is the source
    // pixel with its top byte set to 0xFF.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(img.GetPixelARGB32(x, y), src->GetPixel(x, y) | 0xFF000000u);

    IxaImage sq(*src, true);
    // The width doubles and the height halves, so with flags 0 each source column is repeated and
    // every second row is skipped. Pixel (31, 7), for instance, comes from (15, 14), with no
    // averaging.
    ASSERT_TRUE(sq.Resize(32, 8, 0));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(sq.GetPixel(x, y), src->GetPixel(x / 2, y * 2)) << x << "," << y;

    IxaImage deep(*src, true);
    // Going to 16 bits and back must lose nothing: a channel of 0x40 becomes 0x4040 and narrows to
    // 0x40 again.
    ASSERT_TRUE(deep.SetFormat(PF_ARGB64));
    ASSERT_TRUE(deep.SetFormat(PF_ARGB32));
    EXPECT_TRUE(amtest::ImagesEqual(*src, deep));
}

TEST(IxaImageTest, ReformatFailureKeepsTheOldPixels)
{
    auto src = amtest::MakePatternImage(4, 4, PF_ARGB32);
    IxaImage img(*src, true);
    // The target would need 8,000,000,000,000 bytes. The old buffer may be released only once its
    // replacement exists, or this failure would lose the picture.
    EXPECT_FALSE(img.Reformat(1000000, 1000000, PF_ARGB64, 0, 0));
    EXPECT_TRUE(amtest::ImagesEqual(*src, img));
}

TEST(IxaImageTest, SubBytePixelsArePackedLowBitsFirst)
{
    IxaImage one(16, 1, PF_Gray1);
    // SetPixel changes one bit of a byte and leaves the others, so the bytes are cleared first to
    // make the whole-byte comparisons below hold.
    std::memset(one.GetData(), 0, 2);
    one.SetPixel(0, 0, 1);
    EXPECT_EQ(one.GetData()[0], 0x01);
    // Pixel x lives in byte x / 8 at bit x % 8, so pixel 7 adds 0x80 to the 0x01 already there and
    // pixel 8 moves on to bit 0 of the next byte.
    one.SetPixel(7, 0, 1);
    EXPECT_EQ(one.GetData()[0], 0x81);
    one.SetPixel(8, 0, 1);
    EXPECT_EQ(one.GetData()[1], 0x01);
    EXPECT_EQ(one.GetPixel(7, 0), 1u);
    EXPECT_EQ(one.GetPixel(6, 0), 0u);

    IxaImage four(4, 1, PF_Gray4);
    std::memset(four.GetData(), 0, 2);
    // An even x uses the low four bits and an odd x the high four. Writing 0xA at x = 1 gives
    // 0xA0, and 0x5 at x = 0 must keep that neighbour, giving 0xA5.
    four.SetPixel(1, 0, 0xA);
    EXPECT_EQ(four.GetData()[0], 0xA0);
    four.SetPixel(0, 0, 0x5);
    EXPECT_EQ(four.GetData()[0], 0xA5);
    EXPECT_EQ(four.GetPixel(1, 0), 0xAu);
}

TEST(IxaImageTest, RawPixelsRoundTripInEveryLayout)
{
    // Codes 2 to 28 except 6, and two formats built from lcms type words.
    const PixelFormat formats[] = {2,
                                   3,
                                   4,
                                   5,
                                   7,
                                   8,
                                   9,
                                   10,
                                   11,
                                   12,
                                   13,
                                   14,
                                   15,
                                   16,
                                   17,
                                   18,
                                   19,
                                   20,
                                   21,
                                   22,
                                   23,
                                   24,
                                   25,
                                   26,
                                   27,
                                   28,
                                   PixelFormat::FromLcmsType(lcmsword::RGBA_16),
                                   PixelFormat::FromLcmsType(lcmsword::GRAY_16)};
    for (const PixelFormat& f : formats)
    {
        IxaImage img(5, 3, f);
        ASSERT_FALSE(img.IsEmpty()) << f.GetCode();
        const int bits = f.GetBitsPerPixel();
        // All pixels are written before the first is read, so a write that spills into a
        // neighbouring pixel shows up as a mismatch.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                img.SetPixel64(x, y, amtest::PatternValue(x, y, bits, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(img.GetPixel64(x, y), amtest::PatternValue(x, y, bits, 3))
                    << f.GetCode() << " at " << x;
    }
}

TEST(IxaImageTest, ReadsClampOrWrapAndWritesOutsideAreDropped)
{
    auto img = amtest::MakePatternImage(4, 3, PF_ARGB32);
    const auto at = [&](int x, int y) { return img->GetPixel(x, y); };
    EXPECT_EQ(img->GetPixel(-1, 0, BF_Wrap), at(3, 0));
    // Without BF_Wrap a read is clamped to the nearest edge pixel: in this 4 x 3 image (-1, 0)
    // becomes (0, 0) and (9, 7) becomes (3, 2).
    EXPECT_EQ(img->GetPixel(-1, 0), at(0, 0));
    EXPECT_EQ(img->GetPixel(9, 7), at(3, 2));
    EXPECT_EQ(img->GetPixel(9, 7, BF_Wrap), at(1, 1));
    // Wrapping has to be a true modulo. Here -5 becomes 3 for width 4 and -4 becomes 2 for height
    // 3, while the C++ remainder would give -1 for both and index outside the image.
    EXPECT_EQ(img->GetPixel(-5, -4, BF_Wrap), at(3, 2));

    IxaImage copy(*img, true);
    // Writes differ from reads: without BF_Wrap they are dropped, not clamped, so drawing past the
    // border does not smear colour along the edge.
    copy.SetPixel(-1, 0, 0x12345678);
    copy.SetPixel(4, 0, 0x12345678);
    EXPECT_TRUE(amtest::ImagesEqual(*img, copy));
    copy.SetPixel(-1, 0, 0x12345678, BF_Wrap);
    EXPECT_EQ(copy.GetPixel(3, 0), 0x12345678u);

    // This image has a format but no size. Wrapping by a width of 0 would divide by zero, so reads
    // have to return 0 and AdjustCoords has to return false before any such step.
    IxaImage empty(PF_ARGB32);
    EXPECT_EQ(empty.GetPixel(0, 0), 0u);
    EXPECT_EQ(empty.GetPixel(-1, 5, BF_Wrap), 0u);
    empty.SetPixel(0, 0, 1, BF_Wrap); // nothing to write into, must not crash
    empty.DrawPixel(0, 0, 1, BF_Wrap | BM_Xor);
    int x = 3, y = 4;
    EXPECT_FALSE(empty.AdjustCoords(x, y, BF_Wrap));
}

TEST(IxaImageTest, ColourAccessConvertsThroughTheLayout)
{
    IxaImage grey16(2, 1, PF_Gray16);
    grey16.SetPixel64(0, 0, 0x1234); // raw values keep their low byte
    EXPECT_EQ(grey16.GetPixel(0, 0), 0x1234u);
    grey16.SetPixelARGB32(1, 0, 0xFFFFFFFF);
    EXPECT_EQ(grey16.GetPixel(1, 0), 65535u);

    IxaImage deep(1, 1, PF_ARGB64);
    // Each byte is widened by repeating it, 0x40 to 0x4040, so 0xFF reaches the full 0xFFFF and
    // narrowing gives the original back.
    deep.SetPixelARGB32(0, 0, 0x80FF4000);
    EXPECT_EQ(deep.GetPixel64(0, 0), 0x8080FFFF40400000ull);
    EXPECT_EQ(deep.GetPixelARGB32(0, 0), 0x80FF4000u);
    deep.SetPixelARGB64(0, 0, 0x1111222233334444ull);
    EXPECT_EQ(deep.GetPixelARGB64(0, 0), 0x1111222233334444ull);

    IxaImage rgb(1, 1, PF_RGB24);
    rgb.SetPixelARGB32(0, 0, 0xFF112233);
    // PF_RGB24 keeps red at the lowest address. It stores no alpha, so the 64-bit read below
    // reports 0xFFFF for it.
    EXPECT_EQ(rgb.GetData()[0], 0x11);
    EXPECT_EQ(rgb.GetData()[2], 0x33);
    EXPECT_EQ(rgb.GetPixelARGB64(0, 0), 0xFFFF111122223333ull);
}

// --- drawing -------------------------------------------------------------------

uint32_t DrawOne(uint32_t c, uint32_t o, int flags)
{
    IxaImage img(1, 1, PF_ARGB32);
    img.SetPixel(0, 0, o);
    img.DrawPixel(0, 0, c, flags);
    return img.GetPixel(0, 0);
}

TEST(IxaImageDrawTest, CombineModes)
{
    const uint32_t c = 0x80102030, o = 0xFF405060;
    // In the green byte, c has 0x20 and o has 0x50: entry 1 adds to 0x70, entry 2 takes c from o
    // for 0x30, entry 3 averages to 0x38 and entry 9 multiplies and shifts right by 8 for 0x0A,
    // all with alpha 0. Entries 6, 7 and 8 are OR, AND and XOR over all four bytes.
    const uint32_t expected[16] = {0x80102030, 0x00507090, 0x00303030, 0x00283848, 0x00507090, 0x00303030,
                                   0xFF507070, 0x80000020, 0x7F507050, 0x00040A12, 0x80102030, 0xFF405060,
                                   0,          0,          0,          0};
    for (int mode = 0; mode < 16; ++mode)
        EXPECT_EQ(DrawOne(c, o, mode), expected[mode]) << "mode " << mode;
    // saturation versus wrap-around
    EXPECT_EQ(DrawOne(0xFFF0F0F0, o, BM_AddClamp), 0x00FFFFFFu);
    // Each channel wraps by itself: 0xF0 + 0x40 = 0x130 keeps 0x30, and the carry must not reach
    // the next byte.
    EXPECT_EQ(DrawOne(0xFFF0F0F0, o, BM_AddWrap), 0x00304050u);
    EXPECT_EQ(DrawOne(0xFFF0F0F0, o, BM_SubClamp), 0x00000000u);
    EXPECT_EQ(DrawOne(0xFF010101, 0xFF000000, BM_SubWrap), 0x00FFFFFFu);
    EXPECT_EQ(DrawOne(0xFF000000, 0xFFFFFFFF, BM_AddClamp), 0x00FFFFFFu); // white stays white, alpha 0
}

TEST(IxaImageDrawTest, SourceAlphaAndTransparency)
{
    const uint32_t o = 0xFF405060;
    EXPECT_EQ(DrawOne(0x00FFFFFF, o, BF_SourceAlpha), o);
    EXPECT_EQ(DrawOne(0xFFFFFFFF, o, BlitTransparency(256)), o);
    // Full transparency takes precedence over the combine mode: the old pixel stays as it was even
    // with BM_Xor.
    EXPECT_EQ(DrawOne(0xFFFFFFFF, o, BlitTransparency(256) | BM_Xor), o);
    // 128 of 256 gives both colours equal weight, and alpha is blended like the rest: 0xFF * 128
    // >> 8 = 0x7F in every byte.
    EXPECT_EQ(DrawOne(0x00FFFFFF, 0xFF000000, BlitTransparency(128)), 0x7F7F7F7Fu);
    EXPECT_EQ(DrawOne(0xFF102030, o, BF_SourceAlpha), 0xFF102030u); // opaque colour replaces
    // alpha 0x7F: s = 128, d = 128 per byte
    EXPECT_EQ(DrawOne(0x7F000000, 0xFFFEFEFE, BF_SourceAlpha), 0xBF7F7F7Fu);
}

TEST(IxaImageDrawTest, SixteenBitDrawingBlendsInSixteenBits)
{
    IxaImage img(1, 1, PF_ARGB64);
    img.SetPixelARGB64(0, 0, 0xFFFF000000000000ull);
    img.DrawPixelARGB64(0, 0, 0x7FFFFFFFFFFFFFFFull, BF_SourceAlpha);
    // s = 0x8000, d = 0x8000: each channel (0x8000 * o + 0x8000 * c) >> 16
    EXPECT_EQ(img.GetPixelARGB64(0, 0), 0xBFFF7FFF7FFF7FFFull);
    img.DrawPixelARGB64(0, 0, 0x0000FFFFFFFFFFFFull, BF_SourceAlpha);
    EXPECT_EQ(img.GetPixelARGB64(0, 0), 0xBFFF7FFF7FFF7FFFull);
    img.DrawPixelARGB64(0, 0, 0xFFFF123412341234ull, 0);
    EXPECT_EQ(img.GetPixelARGB64(0, 0), 0xFFFF123412341234ull);
}

// Counts pixels whose raw value is not 0, so it works only on an image cleared to 0 and drawn on
// with a nonzero colour.
int CountSet(const IxaImage& img)
{
    int n = 0;
    for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = 0; x < img.GetWidth(); ++x)
            n += img.GetPixel(x, y) != 0;
    return n;
}

TEST(IxaImageDrawTest, OutlinesDrawEachPixelOnce)
{
    struct Case
    {
        int w, h, pixels;
    };
    // A 5 x 4 outline has 2 * 5 + 2 * 4 - 4 = 14 pixels, since the corners belong to two edges.
    // With a width or height of 1 the opposite edges coincide and must be drawn once.
    const Case cases[] = {{1, 1, 1}, {2, 2, 4}, {1, 3, 3}, {3, 1, 3}, {5, 4, 14}, {0, 4, 0}};
    for (const Case& c : cases)
    {
        IxaImage img(8, 8, PF_ARGB32);
        img.Fill(0);
        // XOR exposes repeated drawing: a corner hit twice would return to 0 and lower the count.
        // The second identical call must then clear exactly the same pixels.
        img.DrawRect(1, 1, c.w, c.h, 0x01010101, BM_Xor);
        EXPECT_EQ(CountSet(img), c.pixels) << c.w << "x" << c.h;
        img.DrawRect(1, 1, c.w, c.h, 0x01010101, BM_Xor);
        EXPECT_EQ(CountSet(img), 0) << c.w << "x" << c.h;
    }
    // An outline reaching far outside draws its visible edges only, and wraps
    // onto the image with BF_Wrap.
    IxaImage big(8, 8, PF_ARGB32);
    big.Fill(0);
    // The right edge lies at x = INT_MAX - 2, so the clipping has to work with coordinates close
    // to the int limit.
    big.DrawRect(-1, 1, INT_MAX, 5, 0xFFFFFFFF);
    EXPECT_EQ(CountSet(big), 16); // rows 1 and 5; both sides lie outside
    EXPECT_EQ(big.GetPixel(0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(big.GetPixel(7, 5), 0xFFFFFFFFu);
    EXPECT_EQ(big.GetPixel(0, 3), 0u);
    big.Fill(0);
    big.DrawRect(-1, -1, 10, 10, 0xFFFFFFFF, BF_Wrap);
    EXPECT_EQ(CountSet(big), 8 + 8 + 6 + 6); // edges -1 and 8 wrap onto rows and columns 7 and 0
}

TEST(IxaImageDrawTest, FilledShapes)
{
    auto src = amtest::MakePatternImage(6, 5, PF_ARGB32);
    IxaImage img(*src, true);
    img.Fill(0xFF000000, BM_Or);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(img.GetPixel(x, y), src->GetPixel(x, y) | 0xFF000000u);

    IxaImage nib(10, 6, PF_Gray4);
    nib.Fill(0xFF000000);
    // The rectangle covers x = 4 to 6, so its last pixel fills only the low half of a byte; pixel
    // 7 in the high half must stay 0.
    nib.DrawRect(4, 2, 3, 2, 0xFFFFFFFF, BF_Filled);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(nib.GetPixel(x, y), (x >= 4 && x < 7 && y >= 2 && y < 4) ? 15u : 0u) << x << "," << y;

    IxaImage lines(5, 5, PF_ARGB32);
    lines.Fill(0);
    // End points may come in either order and are inclusive: x from 3 down to -2 leaves the four
    // pixels 0 to 3, and the vertical line from y = 9 to 3 leaves rows 3 and 4.
    lines.DrawHLine(3, -2, 1, 0xFFFFFFFF);
    lines.DrawVLine(4, 9, 3, 0xFF00FF00);
    EXPECT_EQ(CountSet(lines), 4 + 2);
    EXPECT_EQ(lines.GetPixel(0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(lines.GetPixel(3, 1), 0xFFFFFFFFu);
    EXPECT_EQ(lines.GetPixel(4, 1), 0u);
    EXPECT_EQ(lines.GetPixel(4, 3), 0xFF00FF00u);
}

TEST(IxaImageDrawTest, FillMatchesSettingEveryPixel)
{
    const PixelFormat formats[] = {5,  7,  8,  9,  10, 11, 14, 15, 16, 17, 18,
                                   19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
    for (const PixelFormat& f : formats)
        for (uint32_t colour : {0xFF8040C0u, 0x7F102030u})
        {
            // Fill is checked against one converted write per pixel. The width of 7 leaves the
            // last byte partly used in formats below 8 bits, and the colour with alpha 0x7F must
            // be stored, not blended.
            IxaImage filled(7, 3, f), expected(7, 3, f);
            filled.Fill(colour);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 7; ++x)
                    expected.SetPixelARGB32(x, y, colour);
            EXPECT_TRUE(amtest::ImagesEqual(expected, filled)) << f.GetCode();
        }
}

TEST(IxaImageDrawTest, LargeBlendedFillsGoRowByRow)
{
    IxaImage img(300, 300, PF_ARGB32);
    img.Fill(0xFF000000);
    img.Fill(0x00102030, BM_AddClamp);
    // AddClamp applied once to black gives 0x102030; a row blended twice would show 0x204060. The
    // first and last pixels stand for both ends of the image.
    EXPECT_EQ(img.GetPixel(0, 0), 0x00102030u);
    EXPECT_EQ(img.GetPixel(299, 299), 0x00102030u);
}

TEST(MemoryTest, FillsAndStridedCopies)
{
    uint8_t buf[32] = {};
    // The count is in values, not bytes, and the low byte goes first: three values fill bytes 1 to
    // 9 from an odd address, and byte 10 must stay 0.
    MemFill24(buf + 1, 0xAABBCC, 3);
    const uint8_t expect24[] = {0, 0xCC, 0xBB, 0xAA, 0xCC, 0xBB, 0xAA, 0xCC, 0xBB, 0xAA, 0};
    EXPECT_EQ(std::memcmp(buf, expect24, sizeof expect24), 0);
    MemFill48(buf + 3, 0x665544332211ull, 2);
    EXPECT_EQ(buf[3], 0x11);
    EXPECT_EQ(buf[8], 0x66);
    EXPECT_EQ(buf[9], 0x11);
    EXPECT_EQ(buf[15], 0); // untouched after the last value
    MemFill32(buf + 1, 0x04030201, 2);
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(buf[8], 4);

    uint8_t src[12] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}, dst[9] = {};
    // Three bytes are taken from each 4-byte source row and written without gaps, so the zero
    // padding must not appear in dst.
    MemCopyStrided(dst, src, 3, 3, 3, 4);
    const uint8_t packed[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_TRUE(MemEqual(dst, packed, 9));
    EXPECT_FALSE(MemEqual(dst, src, 9));
    MemFree(nullptr);
    // A request for zero bytes gives null, which MemFree accepts, so such a result needs no
    // special case.
    EXPECT_EQ(MemAlloc(0), nullptr);
}

} // namespace
