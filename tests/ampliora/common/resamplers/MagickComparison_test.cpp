// The kernel methods against ImageMagick 6's resize filters of the same
// definition, on a real photograph, with unsharp masking off.
//
// The definitions agree for enlargements: Triangle = Bilinear, Hermite,
// Quadratic = Bell, Mitchell (B = C = 1/3), Catrom = Catmull-Rom, Spline =
// B-Spline, Lagrange (support 2) = Bicubic, Lanczos (3 lobes), Point =
// Nearest Neighbour. Two differences are by definition, not faults:
// - at the image edges ImageMagick drops the taps outside the image and
//   renormalises, where these methods repeat the edge pixel; the comparison
//   therefore leaves out a border of three source pixels;
// - when reducing, both widen the kernel by the reduction factor, except
//   for Nearest Neighbour and Point, which sample.
#include "resamplers/FilterGeneralInterpolation.h"

#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"

#include "gfxlib/IxaImageAccessor.h"
#include "support/ConfigSandbox.h"
#include "support/TestPhotos.h"
#include "tessary/IxaImage.h"

#include <gtest/gtest.h>
#include <magick/MagickCore.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

struct MagickImage
{
    Image* image = nullptr;
    ~MagickImage()
    {
        if (image)
            DestroyImage(image);
    }
};

class MagickComparisonTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { MagickCoreGenesis("resamplers_tests", MagickFalse); }
    static void TearDownTestSuite() { MagickCoreTerminus(); }
    ~MagickComparisonTest() override { ClearResizeMethods(); }
    void ExpectAgreement(const struct Case* cases, size_t caseCount, const struct OutputSize* sizes, size_t sizeCount);
    amtest::ConfigSandbox sandbox{"Ampliora Magick Test"};
};

std::vector<uint16_t> Export(Image* image)
{
    std::vector<uint16_t> pixels(size_t(image->columns) * image->rows * 3);
    ExceptionInfo* exception = AcquireExceptionInfo();
    ExportImagePixels(image, 0, 0, image->columns, image->rows, "RGB", ShortPixel, pixels.data(), exception);
    DestroyExceptionInfo(exception);
    return pixels;
}

// PSNR in dB at 16 bits over the pixels at least `border` from every edge.
double Psnr(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int w, int h, int border)
{
    double sum = 0;
    int64_t count = 0;
    for (int y = border; y < h - border; ++y)
        for (int x = border; x < w - border; ++x)
            for (int k = 0; k < 3; ++k)
            {
                const double d = double(a[(size_t(y) * w + x) * 3 + k]) - b[(size_t(y) * w + x) * 3 + k];
                sum += d * d;
                ++count;
            }
    return sum == 0 ? 200.0 : 10 * std::log10(65535.0 * 65535.0 / (sum / double(count)));
}

} // namespace

namespace {

struct Case
{
    Filter* method;
    FilterTypes filter;
    double minPsnr; // interior, 16-bit
};

struct OutputSize
{
    int w, h;
};

} // namespace

// Resizes the photograph with each method and with ImageMagick's filter to
// each size and expects at least the case's PSNR away from the borders, where
// the two treat the outside differently.
void MagickComparisonTest::ExpectAgreement(const Case* cases, size_t caseCount, const OutputSize* sizes,
                                           size_t sizeCount)
{
    const std::string path = amtest::CoffeePhotoPath();
    if (path.empty())
        GTEST_SKIP() << "the test photograph is not available (python3-skimage could not be downloaded)";
    ImageInfo* info = AcquireImageInfo();
    std::strncpy(info->filename, path.c_str(), MaxTextExtent - 1);
    ExceptionInfo* exception = AcquireExceptionInfo();
    MagickImage photo{ReadImage(info, exception)};
    DestroyImageInfo(info);
    ASSERT_NE(photo.image, nullptr);
    const int sw = int(photo.image->columns), sh = int(photo.image->rows);
    const std::vector<uint16_t> pixels = Export(photo.image);
    IxaImage source(sw, sh, PixelFormat(PF_RGB48));
    for (int y = 0; y < sh; ++y)
        std::memcpy(source.GetRow(y), &pixels[size_t(y) * sw * 3], size_t(sw) * 6);

    for (size_t i = 0; i < caseCount; ++i)
        RegisterResizeMethod(cases[i].method, nullptr);
    for (size_t i = 0; i < caseCount; ++i)
    {
        const Case& c = cases[i];
        c.method->CopyValuesFrom(FindPreset(*c.method, "Without Unsharp masking", false)->values);
        for (size_t j = 0; j < sizeCount; ++j)
        {
            const OutputSize& size = sizes[j];
            IxaImage ours(size.w, size.h, PixelFormat(PF_RGB48));
            IxaImageAccessor in(&source, 0), out(&ours, 1);
            ASSERT_TRUE(c.method->Resize(&in, FloatRect(0, 0, float(sw), float(sh)), &out,
                                         IntRect(0, 0, size.w, size.h), nullptr));
            std::vector<uint16_t> mine(size_t(size.w) * size.h * 3);
            for (int y = 0; y < size.h; ++y)
                std::memcpy(&mine[size_t(y) * size.w * 3], ours.GetRow(y), size_t(size.w) * 6);
            MagickImage theirs{ResizeImage(photo.image, size.w, size.h, c.filter, 1.0, exception)};
            ASSERT_NE(theirs.image, nullptr);
            // three source pixels, or the kernel's support in output pixels when reducing
            const int border = size.w > sw ? 3 * size.w / sw + 3 : 4;
            const double interior = Psnr(mine, Export(theirs.image), size.w, size.h, border);
            const double whole = Psnr(mine, Export(theirs.image), size.w, size.h, 0);
            RecordProperty(std::string(c.method->GetKey().utf8_str()) + "_" + std::to_string(size.w), interior);
            EXPECT_GE(interior, c.minPsnr)
                << c.method->GetKey() << " " << size.w << "x" << size.h << " (whole image " << whole << " dB)";
        }
    }
    DestroyExceptionInfo(exception);
}

TEST_F(MagickComparisonTest, EnlargementsAgreeWithImageMagicksFilters)
{
    // The bound for each pair: the PSNR measured here less about 5 dB. The
    // gap to a perfect match is the fixed point (14-bit weights, 1/4096-pixel
    // positions) against ImageMagick's floating point, plus two effects:
    // - kernels with negative lobes (Mitchell, Catmull-Rom, Lagrange, Lanczos):
    //   ImageMagick (Q16, no HDRI) clamps the result between its two passes,
    //   these methods only once at the end, so they differ where ringing
    //   leaves the sample range;
    // - Nearest Neighbour is discontinuous: where a sample falls within 1/4096
    //   pixel of the midpoint of two pixels, the fixed-point position and
    //   ImageMagick's floating point may pick different neighbours (a few
    //   columns of the 1531-pixel case; the 3x case has no such ties).
    const Case cases[] = {
        {new FilterBilinear, TriangleFilter, 92}, {new FilterHermite, HermiteFilter, 91},
        {new FilterBell, QuadraticFilter, 93},    {new FilterMitchell, MitchellFilter, 76},
        {new FilterCatmullRom, CatromFilter, 70}, {new FilterBSpline, SplineFilter, 93},
        {new FilterBicubic, LagrangeFilter, 70},  {new FilterLanczos, LanczosFilter, 64},
        {new FilterNearest, PointFilter, 46},
    };
    const OutputSize sizes[] = {{600 * 3, 400 * 3}, {1531, 1021}};
    ExpectAgreement(cases, std::size(cases), sizes, std::size(sizes));
}

// Reductions widen the kernel by the factor, as ImageMagick does, so fine
// texture averages out in both instead of aliasing in one (with the kernel
// kept at its enlarging width, every pair came to 23-40 dB). The
// bounds are the lowest PSNR measured over the sizes less about 5 dB; the
// kernels with negative lobes differ by the clamping between passes as above.
// Nearest Neighbour samples, like Point, and is not compared: at the exact
// 4:1 of 150 x 100 every sample falls midway between two pixels, where it
// takes the lower one and ImageMagick the upper.
TEST_F(MagickComparisonTest, ReductionsAgreeWithImageMagicksFilters)
{
    const Case cases[] = {
        {new FilterBilinear, TriangleFilter, 94}, {new FilterHermite, HermiteFilter, 89},
        {new FilterBell, QuadraticFilter, 89},    {new FilterMitchell, MitchellFilter, 79},
        {new FilterCatmullRom, CatromFilter, 70}, {new FilterBSpline, SplineFilter, 95},
        {new FilterBicubic, LagrangeFilter, 70},  {new FilterLanczos, LanczosFilter, 59},
    };
    const OutputSize sizes[] = {{150, 100}, {217, 143}, {421, 281}, {60, 40}};
    ExpectAgreement(cases, std::size(cases), sizes, std::size(sizes));
}
