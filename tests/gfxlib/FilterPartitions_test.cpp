// Every small filter gives the same pixels whether it renders the whole
// output at once or in parts on several threads at the same time: strips
// side by side, blocks of lines, odd rectangles.
#include "FilterRun.h"

#include "filters/BlendFilters.h"
#include "filters/CurveFilter.h"
#include "filters/DummyFilter.h"
#include "filters/ExposureFilters.h"
#include "filters/FilmGrain.h"
#include "filters/FilterFixExposure.h"
#include "filters/FilterGrayScale.h"
#include "filters/FilterSketchEdge3.h"
#include "filters/FilterVibrance.h"
#include "filters/GaussBlur.h"
#include "filters/ReduceJpegArtifacts.h"
#include "filters/SolidColor.h"

#include "tessary/IxaThreadLock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using gfxtest::FilterRun;
using gfxtest::MakeImage;

// Runs each of fifteen filters over the same made-up pictures and checks that the pixels do not
// depend on how the output is divided. A KindCase says how to create and set up one filter, Photo
// makes its sources, and RunParts renders a list of rectangles, one thread for each, and joins the
// results into one image. The test calls RunParts first with a single rectangle for the whole
// output, then with each split, and compares the two images row by row.
struct KindCase
{
    const char* name;
    GfxFilterFactory factory;
    const char* descriptor;
    int inputs;
    std::vector<std::pair<const char*, double>> params;
};

const int kWidth = 67, kHeight = 41;

// An image with edges, gradients and noise, so that every filter has work.
std::unique_ptr<IxaImage> Photo(int seed)
{
    // The seed shifts both the edges and the noise, so the three sources differ. With seed 1,
    // sample 0 of pixel (0, 0) is 12000 + 999 = 12999. The largest possible colour value is 48000
    // + 8191 = 56191, so nothing wraps at 16 bits.
    return MakeImage(kWidth, kHeight, PixelFormat(PF_ARGB64), [seed](int x, int y, int k) {
        if (k == 3)
            return 50000 + x * 11;
        const int edge = (x + y / 2 + seed) % 23 < 11 ? 12000 : 48000;
        return (edge + ((x * 2741 + y * 7919 + k * 12345 + seed * 999) & 0x1FFF)) & 0xFFFF;
    });
}

// The parts must cover the output without overlapping: each thread writes its own bytes of the
// shared image with no lock, and pixels outside all parts are not filled in here.
std::unique_ptr<IxaImage> RunParts(const KindCase& c, const std::vector<IxaImage*>& sources,
                                   const std::vector<IntRect>& parts, PixelFormat format)
{
    std::unique_ptr<IxaImage> assembled(IxaImage::New(kWidth, kHeight, format));
    const int bpp = format.GetBytesPerPixel();
    std::vector<std::thread> threads;
    for (const IntRect& part : parts)
        threads.emplace_back([&, part] {
            // Host, parameters, filter and destination belong to this thread alone; just the
            // source images and the assembled image are shared.
            FilterRun run(c.factory, c.descriptor);
            for (const auto& [name, value] : c.params)
                run.Set(name, value);
            // The result has the full output size, so a part keeps its real coordinates and the
            // copy below uses the same offset on both sides. For the part at x = 17 in a 3-byte
            // format that is byte 51.
            auto out = run.Run(sources, part, kWidth, kHeight, format);
            EXPECT_TRUE(run.destination->EveryRowOnce(part)) << c.name;
            for (int y = part.y; y < part.y + part.height; ++y)
                std::memcpy(assembled->GetRow(y) + part.x * bpp, out->GetRow(y) + part.x * bpp,
                            static_cast<size_t>(part.width * bpp));
        });
    // The threads hold references to locals and to the arguments, so all must end before the
    // function returns.
    for (std::thread& t : threads)
        t.join();
    return assembled;
}

TEST(FilterPartitions, PartsOnSeveralThreadsEqualTheWholeRun)
{
    EnableThreadLocks();
    // Parameters that are not listed keep the defaults of the descriptor.
    const KindCase kinds[] = {
        {"dummy", &CreateDummyFilter, kDummyFilterDescriptor, 1, {{"Xoffset", 3}, {"Yoffset", -2}}},
        {"solid", &CreateSolidColor, kSolidColorDescriptor, 0, {{"col", 0x7F336699}}},
        {"grain", &CreateFilmGrain, kFilmGrainDescriptor, 1, {{"Film Grain", 70}}},
        {"artefacts", &CreateReduceJpegArtifacts, kReduceJpegArtifactsDescriptor, 1, {{"Amount", 100}}},
        {"blend", &CreateTav_Blend, kTav_BlendDescriptor, 2, {{"Blend Method", 12}, {"Opacity", 180}}},
        {"masked", &CreateTav_BlendWithMask, kTav_BlendWithMaskDescriptor, 3, {}},
        {"stretch", &CreateStretchContrast, kStretchContrastDescriptor, 1, {{"Black Point", 0.1}, {"White Point", 0.7}}},
        {"grey", &CreateFilterGrayScale, kFilterGrayScaleDescriptor, 1, {{"Type", 0}}},
        {"vibrance", &CreateFilterVibrance, kFilterVibranceDescriptor, 1, {{"Intensity", 80}}},
        {"skedge", &CreateFilterSketchEdge3, kFilterSketchEdge3Descriptor, 1, {{"Opacity", 60}}},
        {"brightness", &CreateTav_ExtractBrightnessFilter, kTav_ExtractBrightnessFilterDescriptor, 1, {}},
        {"curve", &CreateTav_FixExposureCurve, kTav_FixExposureCurveDescriptor, 1, {{"Brighten", 90}}},
        {"overlay", &CreateTav_BrightnessOverlayFilter, kTav_BrightnessOverlayFilterDescriptor, 2, {}},
        {"blur", &CreateTav_GaussBlur, kTav_GaussBlurDescriptor, 1, {{"Radius", 4.5}}},
        {"exposure", &CreateFilterFixExposure, kFilterFixExposureDescriptor, 1, {{"Radius", 7}, {"Darken", 80}}},
    };
    // Each split tiles 67 x 41 exactly: strips of 17 + 16 + 17 + 17 columns, blocks of 33 + 34
    // columns by 32 + 9 lines, and a one-pixel column beside parts of 1, 39 and 1 lines.
    const std::vector<std::vector<IntRect>> splits = {
        {IntRect(0, 0, 17, kHeight), IntRect(17, 0, 16, kHeight), IntRect(33, 0, 17, kHeight),
         IntRect(50, 0, 17, kHeight)},
        {IntRect(0, 0, 33, 32), IntRect(33, 0, 34, 32), IntRect(0, 32, 33, 9), IntRect(33, 32, 34, 9)},
        {IntRect(0, 0, 1, kHeight), IntRect(1, 0, 66, 1), IntRect(1, 1, 66, 39), IntRect(1, 40, 66, 1)},
    };
    auto a = Photo(1), b = Photo(2), mask = Photo(3);
    const std::vector<IxaImage*> all = {a.get(), b.get(), mask.get()};
    for (const KindCase& c : kinds)
        for (PixelFormat format : {PixelFormat(PF_ARGB64), PixelFormat(PF_BGR24)})
        {
            // A filter takes the first sources of the list, none for the solid colour. They stay
            // 16 bits per sample even when the output is 24-bit.
            const std::vector<IxaImage*> sources(all.begin(), all.begin() + c.inputs);
            // The reference goes through the same function with one part, so that the division is
            // the one thing that differs.
            const auto whole = RunParts(c, sources, {IntRect(0, 0, kWidth, kHeight)}, format);
            for (const auto& split : splits)
            {
                const auto parts = RunParts(c, sources, split, format);
                for (int y = 0; y < kHeight; ++y)
                    ASSERT_EQ(std::memcmp(parts->GetRow(y), whole->GetRow(y),
                                          static_cast<size_t>(IxaImage::RowBytes(kWidth, format))),
                              0)
                        << c.name << " in " << format.GetName() << " row " << y;
            }
        }
}

} // namespace
