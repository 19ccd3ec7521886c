// The quality gate of the adaptive scaling on held-out photographs (never
// trained on): each is reduced by 2 x 2 boxes and doubled again, by the
// adaptive scaling (through the threaded engine, 16-bit RGB) and by this
// project's Catmull-Rom method; the adaptive scaling must come closer to the
// photograph in luminance PSNR.
#include "interpolation/NeuralEnlarge.h"

#include "TestManager.h"

#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"
#include "formats/DecodeImage.h"
#include "formats/FormatCodec.h"
#include "formats/RegisterImageCodecs.h"
#include "gfxlib/GfxScalerFilter.h"
#include "gfxlib/IxaImageAccessor.h"
#include "resamplers/FilterGeneralInterpolation.h"
#include "support/ConfigSandbox.h"
#include "support/TestPhotos.h"
#include "tessary/IxaImage.h"
#include "tessary/IxaThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace
{

// The codecs must be registered before this is called. The result belongs to the caller, who has
// to check it for null before use.
std::unique_ptr<IxaImage> ReadRgb48(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return std::unique_ptr<IxaImage>(
        DecodeImageFromMemory(bytes.data(), bytes.size(), PixelFormat(PF_RGB48)));
}

// Only valid for 16-bit images with three samples per pixel: the offset counts samples, so x = 2
// lies 6 samples or 12 bytes into the row.
const uint16_t* Pixel(const IxaImage& image, int x, int y)
{
    return reinterpret_cast<const uint16_t*>(image.GetRow(y)) + 3 * x;
}

// Each 2 x 2 block of the (even) photograph averaged, rounded.
std::unique_ptr<IxaImage> Halve(const IxaImage& photo)
{
    const int w = photo.GetWidth() / 2, h = photo.GetHeight() / 2;
    std::unique_ptr<IxaImage> half(IxaImage::New(w, h, PixelFormat(PF_RGB48)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
            {
                // Four samples add up to at most 262140, which fits an int. Adding 2 before the
                // division rounds to the nearest level: a sum of 5 gives 1 and a sum of 6 gives 2.
                const int sum = Pixel(photo, 2 * x, 2 * y)[k] + Pixel(photo, 2 * x + 1, 2 * y)[k] +
                                Pixel(photo, 2 * x, 2 * y + 1)[k] + Pixel(photo, 2 * x + 1, 2 * y + 1)[k];
                reinterpret_cast<uint16_t*>(half->GetRow(y))[3 * x + k] = uint16_t((sum + 2) / 4);
            }
    return half;
}

// Both images must hold at least w x h pixels, red first, and be larger than twice the border, or
// no pixel is counted. Weighting the differences equals the difference of the weighted luminances,
// as the formula is linear. A root mean square error of 655.35, one hundredth of the peak, gives
// 40 dB.
double LumaPsnr(const IxaImage& a, const IxaImage& b, int w, int h, int border)
{
    double sum = 0;
    int64_t n = 0;
    for (int y = border; y < h - border; ++y)
        for (int x = border; x < w - border; ++x)
        {
            const uint16_t *p = Pixel(a, x, y), *q = Pixel(b, x, y);
            const double d = 0.299 * (p[0] - q[0]) + 0.587 * (p[1] - q[1]) + 0.114 * (p[2] - q[2]);
            sum += d * d;
            ++n;
        }
    return 10 * std::log10(65535.0 * 65535.0 / (sum / double(n)));
}

} // namespace

TEST(NeuralEnlargeQuality, DoublingBeatsCatmullRomOnHeldOutPhotographs)
{
    amtest::ConfigSandbox sandbox{"Ampliora Adaptive Scaling Test"};
    RegisterImageCodecs();
    // The method is used through this pointer for every picture, so the registry is cleared only
    // after the loop.
    auto* catmullRom = new FilterCatmullRom;
    RegisterResizeMethod(catmullRom, nullptr);
    // Sharpening is left out so that the comparison is between interpolations. The preset is
    // dereferenced directly, so one of this name has to exist.
    catmullRom->CopyValuesFrom(FindPreset(*catmullRom, "Without Unsharp masking", false)->values);
    const char* names[] = {"coffee.png", "chelsea.png", "astronaut.png", "camera.png"};
    int tested = 0;
    for (const char* name : names)
    {
        const std::string path = amtest::FetchPackageFile(
            "python3-skimage", std::string("usr/lib/python3/dist-packages/skimage/data/") + name);
        if (path.empty())
            continue;
        std::unique_ptr<IxaImage> photo = ReadRgb48(path);
        ASSERT_NE(photo, nullptr) << name;
        // Clearing the lowest bit drops an odd last column or row, for example 451 becomes 450, so
        // that every 2 x 2 block is complete.
        const int w = photo->GetWidth() & ~1, h = photo->GetHeight() & ~1;
        std::unique_ptr<IxaImage> even(IxaImage::New(w, h, PixelFormat(PF_RGB48)));
        // Rows are copied one at a time because the photograph may be one column wider than the
        // even image. A pixel takes 6 bytes.
        for (int y = 0; y < h; ++y)
            std::memcpy(even->GetRow(y), photo->GetRow(y), size_t(w) * 6);
        std::unique_ptr<IxaImage> half = Halve(*even);

        std::unique_ptr<IxaImage> ours(IxaImage::New(w, h, PixelFormat(PF_RGB48)));
        {
            IxaImageAccessor in(half.get(), 0), out(ours.get(), 1);
            gfxtest::TestManager manager(&CreateNeuralEnlarge, kNeuralEnlargeDescriptor, &in);
            SetScalerParams(manager.GetHost()->GetParams(), 0, 0, w, h, 0, 0, w / 2, h / 2);
            manager.SetThreadCount(GetCPUCount());
            ASSERT_TRUE(manager.Run(&out, IntRect(0, 0, w, h))) << manager.GetRunError().c_str();
        }
        std::unique_ptr<IxaImage> theirs(IxaImage::New(w, h, PixelFormat(PF_RGB48)));
        {
            IxaImageAccessor in(half.get(), 0), out(theirs.get(), 1);
            ASSERT_TRUE(catmullRom->Resize(&in, FloatRect(0, 0, float(w / 2), float(h / 2)), &out,
                                           IntRect(0, 0, w, h), nullptr));
        }
        // Both results are measured against the even photograph without its outer 8 pixels, so the
        // way each method treats the image edge does not decide the outcome.
        const double adaptive = LumaPsnr(*ours, *even, w, h, 8), bicubic = LumaPsnr(*theirs, *even, w, h, 8);
        std::printf("%-14s adaptive scaling %.3f dB, Catmull-Rom %.3f dB\n", name, adaptive, bicubic);
        // A margin of 0.3 dB means a mean squared error about 7 percent lower than that of
        // Catmull-Rom.
        EXPECT_GT(adaptive, bicubic + 0.3) << name;
        ++tested;
    }
    // The cleanup comes before the skip, which returns from the test at once. A skip is reported
    // only when no picture at all was available; one picture is enough for a result.
    ClearResizeMethods();
    DeleteAllCodecs();
    if (tested == 0)
        GTEST_SKIP() << "the test photographs are not available (python3-skimage could not be downloaded)";
}
