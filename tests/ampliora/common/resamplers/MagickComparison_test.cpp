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
// - when reducing, ImageMagick widens every kernel by the reduction factor
//   (anti-aliasing), where these methods keep the kernel's width; reductions
//   are not compared.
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

TEST_F(MagickComparisonTest, EnlargementsAgreeWithImageMagicksFilters)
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

    struct Case
    {
        Filter* method;
        FilterTypes filter;
        double minPsnr; // interior, 16-bit
    };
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
        {new FilterBilinear, TriangleFilter, 92},   {new FilterHermite, HermiteFilter, 91},
        {new FilterBell, QuadraticFilter, 93},      {new FilterMitchell, MitchellFilter, 76},
        {new FilterCatmullRom, CatromFilter, 70},   {new FilterBSpline, SplineFilter, 93},
        {new FilterBicubic, LagrangeFilter, 70},    {new FilterLanczos, LanczosFilter, 64},
        {new FilterNearest, PointFilter, 46},
    };
    for (const Case& c : cases)
        RegisterResizeMethod(c.method, nullptr);
    const struct
    {
        int w, h;
    } sizes[] = {{sw * 3, sh * 3}, {1531, 1021}};
    for (const Case& c : cases)
    {
        c.method->CopyValuesFrom(FindPreset(*c.method, "Without Unsharp masking", false)->values);
        for (const auto& size : sizes)
        {
            IxaImage ours(size.w, size.h, PixelFormat(PF_RGB48));
            IxaImageAccessor in(&source, 0), out(&ours, 1);
            ASSERT_TRUE(c.method->Resize(&in, FloatRect(0, 0, float(sw), float(sh)), &out,
                                         IntRect(0, 0, size.w, size.h), nullptr));
            std::vector<uint16_t> mine(size_t(size.w) * size.h * 3);
            for (int y = 0; y < size.h; ++y)
                std::memcpy(&mine[size_t(y) * size.w * 3], ours.GetRow(y), size_t(size.w) * 6);
            MagickImage theirs{ResizeImage(photo.image, size.w, size.h, c.filter, 1.0, exception)};
            ASSERT_NE(theirs.image, nullptr);
            const int border = 3 * size.w / sw + 3;
            const double interior = Psnr(mine, Export(theirs.image), size.w, size.h, border);
            const double whole = Psnr(mine, Export(theirs.image), size.w, size.h, 0);
            RecordProperty(std::string(c.method->GetKey().utf8_str()) + "_" + std::to_string(size.w), interior);
            EXPECT_GE(interior, c.minPsnr) << c.method->GetKey() << " " << size.w << "x" << size.h << " (whole image "
                                           << whole << " dB)";
        }
    }
    DestroyExceptionInfo(exception);
}
