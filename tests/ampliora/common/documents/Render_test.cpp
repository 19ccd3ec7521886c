// Drawing the operated source into images: the direct path against nearest
// sampling in 20.12 fixed point in every orientation, 1:1 copies, alpha over
// the background by both formulas, the kernel path, and combine modes.
#include "DocumentTestSupport.h"

#include "tessary/IxaImage.h"

#include <cmath>

namespace
{

using doctest::ExpectedOperatedSource;
using doctest::PixelGrid;

// Draws small pattern images through RenderScaled and RenderRect and compares target pixels with
// values worked out in the test itself. A test opens a picture with Open, may change its
// operations, and draws into an IxaImage filled with a known colour beforehand, so that pixels
// left alone can be told from drawn ones. ExpectedOperatedSource then gives the picture as it
// looks after rotation and flip, and Argb reads single pixels from that grid. The last argument of
// both render calls selects the path: 0 for plain sampling, or alpha, kernel, combine and
// transparency flags.
class RenderTest : public doctest::DocumentTest
{
protected:
    // Goes through a PNG file on disk, so the picture takes the normal loading route before it is
    // made current as PF_RGB32. The checks are EXPECT because ASSERT cannot be used in a function
    // that returns a value; a failed load therefore shows up here first and then in the caller.
    amImage Open(const fmttest::RawImage& picture, const char* name = "r.png")
    {
        amImage image = amImage::Create(wxString::FromUTF8(WritePicture(name, "png", picture)), "");
        EXPECT_TRUE(image.IsValid());
        EXPECT_TRUE(image.MakeCurrent(PF_RGB32, false));
        return image;
    }
    // The format must be the one the grid's pixels are stored in, not that of the target; the
    // callers pass PF_BGR24.
    static uint32_t Argb(const PixelGrid& grid, int x, int y, PixelFormat format)
    {
        return PixelToARGB32(uint32_t(grid.At(x, y)), format);
    }
};

// Where the direct path samples: 20.12 positions, nearest pixel, clamped.
int64_t Fixed(float v)
{
    // Adding 0.5 before floor rounds to the nearest 1/4096, also for negative positions: 2.5 gives
    // 10240 and 1.25 gives 5120.
    return int64_t(std::floor(double(v) * 4096 + 0.5));
}

TEST_F(RenderTest, ScaledDrawingSamplesTheNearestPixelInEveryOrientation)
{
    amImage image = Open(fmttest::PatternImage(40, 30, PF_BGR24, 3));
    // The values 0 to 3 are the quarter turns and 4 to 7 the same turns with a horizontal flip, so
    // g = 5 is 90 degrees flipped.
    for (int g = 0; g < 8; ++g)
    {
        ImageOperations& ops = image.GetOperations();
        ops.Reset(40, 30);
        ops.rotation = float((g % 4) * 90);
        ops.flipHorizontal = g >= 4;
        // Read only after the operations are set, because a turn by 90 or 270 degrees swaps the
        // sides to 30 x 40.
        const wxSize size = image.GetSize();
        // The origin is fractional so that rounding to a pixel matters, and the far edges stay
        // inside the source: unrotated, x runs from 2.5 to 37.5 and y from 1.25 to 28.25.
        const FloatRect source(2.5f, 1.25f, float(size.x) - 5, float(size.y) - 3);
        // The first rectangle lies wholly inside the 25 x 17 target and leaves a border; the
        // second sticks out on all four sides, so clipping must not shift the sampling.
        for (const IntRect dest : {IntRect(3, 2, 20, 12), IntRect(-7, -3, 50, 40)})
        {
            IxaImage target(25, 17, PixelFormat(PF_RGB32));
            target.Fill(0xff123456);
            image.RenderScaled(source, target, dest.x, dest.y, dest.width, dest.height, 0);
            const PixelGrid grid = ExpectedOperatedSource(image);
            // The division drops the remainder, and the expectation must do the same to agree on
            // every pixel. A source width of 35 over 50 pixels gives 143360 / 50 = 2867, not
            // 2867.2.
            const int64_t stepX = Fixed(source.width) / dest.width,
                          stepY = Fixed(source.height) / dest.height;
            for (int y = 0; y < target.GetHeight(); ++y)
                for (int x = 0; x < target.GetWidth(); ++x)
                {
                    const bool inside =
                        x >= dest.x && x < dest.x + dest.width && y >= dest.y && y < dest.y + dest.height;
                    uint32_t want = 0x123456;
                    if (inside)
                    {
                        // Steps are counted from the rectangle's own left edge even when that lies
                        // off the target. With dest.x = -7 and step 2867, target column 0 samples
                        // 10240 + 7 * 2867 = 30309, which is source column 7.
                        const int64_t sx = (Fixed(source.x) + (x - dest.x) * stepX) >> 12;
                        const int64_t sy = (Fixed(source.y) + (y - dest.y) * stepY) >> 12;
                        want = Argb(grid, int(std::min<int64_t>(sx, size.x - 1)),
                                    int(std::min<int64_t>(sy, size.y - 1)), PF_BGR24) &
                               0xffffff;
                    }
                    ASSERT_EQ(target.GetPixelARGB32(x, y) & 0xffffff, want)
                        << "g=" << g << " at " << x << ", " << y;
                }
        }
    }
}

TEST_F(RenderTest, OneToOneDrawsWhatLiesInsideTheSource)
{
    amImage image = Open(fmttest::PatternImage(40, 30, PF_BGR24, 4));
    image.GetOperations().rotation = 90;
    image.GetOperations().flipHorizontal = true;
    IxaImage target(30, 20, PixelFormat(PF_BGR24));
    target.Fill(0xff000000);
    // Reaches beyond the operated source (30 x 40) at the right and beyond
    // the target at the bottom.
    image.RenderRect(IntRect(25, 30, 20, 20), target, 2, 5, 0);
    const PixelGrid grid = ExpectedOperatedSource(image);
    for (int y = 0; y < target.GetHeight(); ++y)
        for (int x = 0; x < target.GetWidth(); ++x)
        {
            // Target pixel (2, 5) shows source pixel (25, 30). The source ends at column 30 and
            // row 40, so only target columns 2 to 6 and rows 5 to 14 are drawn, and the rest must
            // keep the black fill.
            const int sx = 25 + x - 2, sy = 30 + y - 5;
            const bool drawn = x >= 2 && y >= 5 && sx < 30 && sy < 40;
            const uint32_t want = drawn ? Argb(grid, sx, sy, PF_BGR24) : 0xff000000;
            ASSERT_EQ(target.GetPixelARGB32(x, y), want) << x << ", " << y;
        }
}

TEST_F(RenderTest, AlphaOverTheBackground)
{
    fmttest::RawImage picture = fmttest::PatternImage(16, 9, PF_ARGB32, 5);
    // Alpha is the fourth byte of a pixel, so indexes 3 and 7 belong to the first two pixels of
    // the top row. They must be set before Open writes the picture to its file.
    picture.Row(0)[3] = 255; // one opaque and one clear pixel at least
    picture.Row(0)[7] = 0;
    amImage image = Open(picture);
    // Although a format without alpha is asked for, the image must answer with one that has it;
    // otherwise there would be no alpha left to blend with.
    ASSERT_EQ(image.GetRenderPixelFormat(PF_BGR24), PF_ARGB32);
    for (int format : {PF_RGB24, PF_BGR24})
        for (bool scaled : {true, false})
        {
            IxaImage target(16, 9, PixelFormat(format));
            const uint32_t background = 0xff4080c0;
            target.Fill(background);
            if (scaled)
                image.RenderScaled(FloatRect(0, 0, 16, 9), target, 0, 0, 16, 9, BF_SourceAlpha);
            else
                image.RenderRect(IntRect(0, 0, 16, 9), target, 0, 0, BF_SourceAlpha);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 16; ++x)
                {
                    const uint8_t* p = picture.Row(uint32_t(y)) + x * 4; // B, G, R, A
                    const uint32_t a = p[3];
                    uint32_t want = 0xff000000;
                    for (int c = 0; c < 3; ++c)
                    {
                        const uint32_t s = p[c], d = (background >> (8 * c)) & 0xff;
                        // The two paths round differently, and the extremes tell them apart. For s
                        // = 200 over d = 192, alpha 255 gives 199 scaled but 200 at 1:1, and alpha
                        // 0 gives 191 scaled but 192 at 1:1.
                        const uint32_t v = scaled     ? (s * a + d * (255 - a)) >> 8
                                           : a == 255 ? s
                                                      : ((255 - a) * d + (a + 1) * s) >> 8;
                        want |= v << (8 * c);
                    }
                    ASSERT_EQ(target.GetPixelARGB32(x, y), want)
                        << format << (scaled ? " scaled " : " 1:1 ") << x << ", " << y << " alpha " << a;
                }
        }
}

TEST_F(RenderTest, KernelsKeepPixelsAndBlendBetweenThem)
{
    const fmttest::RawImage picture = fmttest::PatternImage(12, 8, PF_BGR24, 6);
    amImage image = Open(picture);
    const PixelGrid grid = ExpectedOperatedSource(image);
    for (int kernel : {BF_KernelLinear, BF_KernelCubic})
    {
        IxaImage same(12, 8, PixelFormat(PF_RGB32));
        // At equal size each target pixel falls exactly on a source pixel, so both kernels must
        // return the source unchanged instead of softening it.
        image.RenderScaled(FloatRect(0, 0, 12, 8), same, 0, 0, 12, 8, kernel);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(same.GetPixelARGB32(x, y) & 0xffffff, Argb(grid, x, y, PF_BGR24) & 0xffffff)
                    << kernel << " at " << x << ", " << y;
    }
    // Twice the size with the linear kernel: every second pixel lies halfway.
    IxaImage twice(24, 16, PixelFormat(PF_RGB32));
    image.RenderScaled(FloatRect(0, 0, 12, 8), twice, 0, 0, 24, 16, BF_KernelLinear);
    // The last pass is x = 20, which blends columns 10 and 11. Going on to x = 22 would need a
    // column 12 that the source does not have. Target row 6 falls on source row 3, so only the
    // horizontal blend counts.
    for (int x = 0; x + 1 < 23; x += 2)
    {
        const uint32_t left = Argb(grid, x / 2, 3, PF_BGR24), right = Argb(grid, x / 2 + 1, 3, PF_BGR24);
        const uint32_t got = twice.GetPixelARGB32(x + 1, 6);
        for (int c = 0; c < 3; ++c)
        {
            const uint32_t a = (left >> (8 * c)) & 0xff, b = (right >> (8 * c)) & 0xff;
            // The halved sum drops a fraction, for example 10 and 13 give 11, so a result rounded
            // up to 12 must pass as well.
            EXPECT_NEAR(int((got >> (8 * c)) & 0xff), int((a + b) / 2), 1) << x;
        }
    }
}

TEST_F(RenderTest, CombineModesAndTransparencyDrawPixelByPixel)
{
    amImage image = Open(fmttest::PatternImage(10, 6, PF_BGR24, 7));
    const PixelGrid grid = ExpectedOperatedSource(image);
    for (int flags : {BM_Xor, BM_Average, BlitTransparency(128)})
    {
        IxaImage target(10, 6, PixelFormat(PF_RGB32)), expected(10, 6, PixelFormat(PF_RGB32));
        target.Fill(0xff336699);
        expected.Fill(0xff336699);
        image.RenderScaled(FloatRect(0, 0, 10, 6), target, 0, 0, 10, 6, flags);
        // The expectation comes from DrawPixel with the same flags over the same fill. The test
        // thus ties row drawing to single-pixel drawing and does not pin the combine formulas
        // themselves.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x)
                expected.DrawPixel(x, y, Argb(grid, x, y, PF_BGR24), flags);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(target.GetPixelARGB32(x, y), expected.GetPixelARGB32(x, y)) << flags << " " << x;
    }
}

TEST_F(RenderTest, NothingIsDrawnWhenNothingCanBe)
{
    amImage image = Open(fmttest::PatternImage(10, 6, PF_BGR24, 8));
    IxaImage target(10, 6, PixelFormat(PF_RGB32));
    target.Fill(0xff010203);
    // Each call from here on has its own reason to draw nothing: a flag value, a target position
    // past the right edge, a NaN width, a zero target width, a source rectangle outside the
    // picture, and an image without a picture. The target is checked once after all of them.
    image.RenderScaled(FloatRect(0, 0, 10, 6), target, 0, 0, 10, 6, 0x100000);
    image.RenderScaled(FloatRect(0, 0, 10, 6), target, 20, 0, 10, 6, 0);
    image.RenderScaled(FloatRect(0, 0, NAN, 6), target, 0, 0, 10, 6, 0);
    image.RenderScaled(FloatRect(0, 0, 10, 6), target, 0, 0, 0, 6, 0);
    image.RenderRect(IntRect(0, 0, 10, 6), target, 0, 0, 0x100000);
    image.RenderRect(IntRect(20, 0, 10, 6), target, 0, 0, 0);
    amImage empty;
    empty.RenderScaled(FloatRect(0, 0, 10, 6), target, 0, 0, 10, 6, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(target.GetPixelARGB32(x, y) & 0xffffff, 0x010203u);
    // The image was made current for the render format all the same.
    EXPECT_EQ(image.GetDisplayPixelFormat(), PF_RGB32);
}

} // namespace
