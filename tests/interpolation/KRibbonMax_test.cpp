// The K-Ribbon Max chain as a filter: the wiring and stage parameters it
// gives its sub-filters, whole runs through the threaded engine with the
// neural and XL stages stood in for (the placement of every resampling
// stage checked pixel by pixel), the same rows for partial rectangles and
// any number of threads, the preview tile cache, a run on a real photograph
// through the adaptive scaling itself, and the whole chain of real stages.
#include "interpolation/KRibbonMax.h"

#include "interpolation/DownSampler.h"
#include "interpolation/NeuralEnlarge.h"
#include "interpolation/OCLNetworkPool.h"

#include "ChainStandIns.h"
#include "FilterRun.h"
#include "TestManager.h"

#include "formats/DecodeImage.h"
#include "formats/FormatCodec.h"
#include "formats/RegisterImageCodecs.h"
#include "gfxlib/GfxScalerFilter.h"
#include "gfxlib/IxaImageAccessor.h"
#include "support/TestPhotos.h"
#include "tessary/IxaThread.h"
#include "tessary/IxaThreadLock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

using chaintest::NearestScaler;
using gfxtest::MakeImage;
using gfxtest::Sample;
using S = KRibbonMaxStage;

namespace
{

// The values run from 16000 to 48200 (30000 plus or minus 14000, plus at most 700 * 6), so they
// stay within 16 bits with room on both sides. The phase depends on k, which makes the samples of
// a pixel differ, and the modulo term puts steps between neighbours, so a shift by one pixel or a
// swap of channels shows up in a comparison.
int Pattern(int x, int y, int k)
{
    return int(30000 + 14000 * std::sin(0.37 * x + 0.9 * k) * std::cos(0.29 * y - 0.5 * k) +
               700 * ((x * 5 + y * 3) % 7));
}

void SetValue(FilterParams& p, const char* name, double value)
{
    p.SetDouble(p.FindParam(name), value);
}

// Every effect of the chain off.
void EffectsOff(FilterParams& p)
{
    // The two neutral values lie at opposite ends: zero for the artifact reduction but 100 for the
    // sharpness. The tests that expect pixel-exact copies of the source rely on both.
    SetValue(p, "Reduce Artifacts", 0);
    SetValue(p, "Sharpness", 100);
}

// One object serves several runs of a test: the fields are changed between calls while each call
// builds its own manager and parameters. The error text is set only when a run fails and is not
// cleared by a later success, so checking it after the last run covers the earlier ones too.
struct ChainRun
{
    GfxFilterFactory factory = &chaintest::CreateStandInKRibbonMax;
    int threads = 1;
    std::function<void(FilterParams&)> settings = EffectsOff;
    std::string error;

    // The chain from the whole source to dw x dh, computed over rect of it.
    std::unique_ptr<IxaImage> Run(IxaImage& source, int dw, int dh, IntRect rect = IntRect())
    {
        // A negative width stands for the whole destination, and the default argument relies on
        // this. An explicit rectangle passes through unchanged.
        if (rect.width < 0)
            rect = IntRect(0, 0, dw, dh);
        IxaImageAccessor in(&source, 0);
        gfxtest::TestManager manager(factory, kKRibbonMaxDescriptor, &in);
        FilterParams& p = manager.GetHost()->GetParams();
        // The scaler rectangles go in before the settings callback, so a callback may override
        // them. The run without a size does so by setting the source width back to 0. In the other
        // order that value would be overwritten here.
        SetScalerParams(p, 0, 0, dw, dh, 0, 0, source.GetWidth(), source.GetHeight());
        settings(p);
        manager.SetThreadCount(threads);
        // The image has the full destination size even when only a part is computed. A partial
        // result therefore keeps the coordinates of a whole one, and the two can be compared
        // without an offset.
        auto out = std::make_unique<IxaImage>(dw, dh, source.GetFormat());
        // Clearing gives every pixel that the run leaves alone a known value, which is what lets a
        // failed run be checked for having written nothing.
        std::memset(out->GetRow(0), 0, size_t(out->GetByteSize()));
        IxaImageAccessor dest(out.get(), 1);
        if (!manager.Run(&dest, rect))
            error = manager.GetRunError().c_str();
        return out;
    }
};

// An empty predicate compares the whole image, otherwise only the pixels it accepts count. The
// first five differences are printed one by one and the rest only add to the total, so a misplaced
// image does not flood the log.
void ExpectPixelsEqual(const IxaImage& a, const IxaImage& b, const std::function<bool(int, int)>& where = {})
{
    // A fatal assertion inside a helper leaves just the helper. The test that called it is marked
    // as failed but goes on with its next line.
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    // Samples are 16 bits wide, so two bytes make one: the 6 bytes of an RGB48 pixel give 3
    // samples.
    const int samples = a.GetFormat().GetBytesPerPixel() / 2;
    int wrong = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            for (int k = 0; k < samples; ++k)
                if ((!where || where(x, y)) && Sample(a, x, y, k) != Sample(b, x, y, k) && ++wrong <= 5)
                    ADD_FAILURE() << "at " << x << "," << y << "," << k << ": " << Sample(a, x, y, k)
                                  << " vs " << Sample(b, x, y, k);
    EXPECT_EQ(wrong, 0);
}

} // namespace

// No pixels are computed here: the graph is configured and then inspected. The target of 360 x 240
// is chosen so that the axes need different treatment, 3.6 times in width and 3 times in height.
TEST(KRibbonMax, WiresThePlannedStagesWithTheirValues)
{
    auto source = MakeImage(100, 80, PixelFormat(PF_RGB48), Pattern);
    // The accessor and the host are declared before the filter that refers to them, so they are
    // destroyed after it.
    IxaImageAccessor in(source.get(), 0);
    gfxtest::TestHost host(kKRibbonMaxDescriptor);
    host.inputs = {&in};
    FilterParams& p = host.GetParams();
    SetScalerParams(p, 0, 0, 360, 240, 0, 0, 100, 80);
    SetValue(p, "Reduce Artifacts", 25);
    SetValue(p, "Sharpness", 50);
    SetValue(p, "Crispness", 40);
    SetValue(p, "Film Grain", 20);
    SetValue(p, "Enhance detail", 30);
    std::unique_ptr<GfxFilter> filter(chaintest::CreateStandInKRibbonMax(&host, -1));
    auto* max = static_cast<KRibbonMax*>(filter.get());
    max->ConfigureGraph();
    // This has to be fatal, since the lines below dereference the stage filters without checking
    // them.
    ASSERT_FALSE(max->HasFailed()) << max->GetError().c_str();

    // The list is in the order of the data flow. Comparing pointers shows that the chain holds
    // these very filter objects, with none missing, added or swapped, and the indexes used further
    // down refer to this order.
    const std::vector<GfxFilter*> expected = {
        max->GetStageFilter(S::Jpeg),         max->GetStageFilter(S::Neural),
        max->GetStageFilter(S::DownSamplerB), max->GetStageFilter(S::Scaler),
        max->GetStageFilter(S::Crispness),    max->GetStageFilter(S::SharpenB),
        max->GetStageFilter(S::Detail),       max->GetStageFilter(S::SharpenA),
        max->GetStageFilter(S::FilmGrain)};
    EXPECT_EQ(max->GetChain(), expected);
    EXPECT_EQ(max->GetOutputSubFilter(), expected.back());
    // Only the first stage reads the input of the host itself. The later ones must have some input
    // connected, and which one it is follows from the placement tests that run the chain.
    EXPECT_EQ(max->GetSubFilterInput(expected[0], 0), &in);
    for (size_t i = 1; i < expected.size(); ++i)
        EXPECT_NE(max->GetSubFilterInput(expected[i], 0), nullptr) << i;
    EXPECT_EQ(max->GetStageFilter(S::Neural)->GetHost()->GetInfo()->id, 0xA007u);

    // The value is read from the host that the chain gave to the stage, not from the parameters of
    // the chain, so it is what the stage will really work with.
    auto value = [](GfxFilter* f, const char* name)
    {
        const FilterParams& q = f->GetHost()->GetParams();
        return q.GetDouble(q.FindParam(name));
    };
    EXPECT_NEAR(value(expected[0], "Amount"), 89.05, 0.01);
    // The width needs 3.6 times and is enlarged 4 times to 400, while the height needs 3 times and
    // is only doubled to 160. The result starts at column 32 instead of 0, an offset the next
    // stages must carry on.
    const ScalerRects neural = ScalerRects::Read(expected[1]->GetHost()->GetParams());
    EXPECT_EQ(neural.destX, 32);
    EXPECT_EQ(neural.destWidth, 400);
    EXPECT_EQ(neural.destHeight, 160);
    // The XL stage starts at the same column 32. Its source is already 360 wide because the
    // reduction before it took 400 down to 360, so across it works one to one and only the height
    // still grows, from 160 to 240.
    const ScalerRects xl = ScalerRects::Read(expected[3]->GetHost()->GetParams());
    EXPECT_EQ(xl.sourceX, 32);
    EXPECT_EQ(xl.sourceWidth, 360);
    EXPECT_EQ(xl.destWidth, 360);
    EXPECT_EQ(xl.destHeight, 240);
    EXPECT_NEAR(value(expected[3], "sharpness"), 1.4, 1e-12);
    EXPECT_NEAR(value(expected[3], "edgeBoost"), 0.4, 1e-12);
    EXPECT_NEAR(value(expected[3], "detailBoost"), 0.2, 1e-12);
    EXPECT_EQ(value(expected[3], "skinFilter"), 1);
    // The single scale is the root mean square of both axis ratios: the square root of (12.96 + 9)
    // / 2, about 3.314. With it the opacity below becomes 40 * 0.828, about 33.1, and the blur of
    // the last sharpening (2.314 / 7 * 3.8 + 1.3) * 0.5, about 1.278.
    const double s = std::sqrt((3.6 * 3.6 + 3.0 * 3.0) / 2);
    EXPECT_NEAR(value(expected[4], "Opacity"), 40 * (0.5 + (s - 2) / 2 * 0.5), 1e-6);
    EXPECT_EQ(value(expected[4], "Multiply"), 200);
    EXPECT_EQ(value(expected[4], "Exponent"), 12);
    EXPECT_NEAR(value(expected[5], "Intensity"), std::pow(0.4, 0.66666), 1e-12);
    EXPECT_EQ(value(expected[5], "Radius"), 2);
    EXPECT_EQ(value(expected[6], "Amount"), 30);
    EXPECT_NEAR(value(expected[7], "Blur"), ((s - 1) / 7 * 3.8 + 1.3) * 0.5, 1e-9);
    EXPECT_EQ(value(expected[8], "Film Grain"), 20);

    // "CPU + GPU" stays on the processor while no OpenCL network is usable.
    SetValue(p, "Type", 1);
    // The same filter object is configured a second time, so this also requires that a graph can
    // be rebuilt after a parameter change.
    max->ConfigureGraph();
    EXPECT_EQ(max->GetChain()[1]->GetHost()->GetInfo()->id, 0xA007u);
}

// Stand-in nearest-neighbour stages make each placement visible: every
// output pixel must come from the source pixel the rectangles say.
TEST(KRibbonMax, ResamplingStagesPlaceTheImageExactly)
{
    EnableThreadLocks();
    auto source = MakeImage(50, 40, PixelFormat(PF_RGB48), Pattern);
    ChainRun run;

    // 2x: the doubling alone
    auto two = run.Run(*source, 100, 80);
    ASSERT_EQ(run.error, "");
    // Integer division gives the expected nearest pixel: columns 0 and 1 come from source column
    // 0, and columns 98 and 99 from column 49.
    auto expected = MakeImage(100, 80, PixelFormat(PF_RGB48),
                              [&](int x, int y, int k) { return Sample(*source, x / 2, y / 2, k); });
    ExpectPixelsEqual(*two, *expected);

    // 3x: doubled into (32, 32), then the XL stage from there
    auto three = run.Run(*source, 150, 120);
    ASSERT_EQ(run.error, "");
    // The mapping runs backwards through the chain. An output column first goes to the doubled
    // image with a step of 2/3 from offset 32, then to the source with a step of 0.5 and an offset
    // of -16. The offsets cancel, since 32 * 0.5 - 16 = 0, so a stage that ignored its offset
    // would shift the picture.
    auto doubled = [](int d)
    { return NearestScaler::Source(NearestScaler::Source(d, 2.0 / 3, 32), 0.5, -16); };
    expected = MakeImage(150, 120, PixelFormat(PF_RGB48),
                         [&](int x, int y, int k) { return Sample(*source, doubled(x), doubled(y), k); });
    ExpectPixelsEqual(*three, *expected);

    // 3.6x: four times, then the area average of 10 / 9 of a pixel down to the target
    auto wide = run.Run(*source, 180, 144);
    ASSERT_EQ(run.error, "");
    // Four times 50 x 40 is 200 x 160, and both 200 / 180 and 160 / 144 are 10 / 9.
    const double step = 10.0 / 9;
    for (int y = 0; y < 144; y += 7)
        for (int x = 0; x < 180; x += 5)
        {
            double sum = 0, area = 0;
            for (int j = int(y * step); j < std::ceil((y + 1) * step); ++j)
                for (int i = int(x * step); i < std::ceil((x + 1) * step); ++i)
                {
                    const double w = (std::min(i + 1.0, (x + 1) * step) - std::max(double(i), x * step)) *
                                     (std::min(j + 1.0, (y + 1) * step) - std::max(double(j), y * step));
                    sum += w * Sample(*source, i / 4, j / 4, 1);
                    area += w;
                }
            // each of the few weighted samples is truncated to a whole level
            ASSERT_NEAR(Sample(*wide, x, y, 1), sum / area, 4.0) << x << "," << y;
        }
}

// 23 -> 13 columns: a truncated target of 12 would leave the last column to
// the edge rule; the rounded one is the down-sampler's own.
TEST(KRibbonMax, ReductionFillsTheWholeRoundedTarget)
{
    // The ramp rises by 2000 per column and 300 per row and ends at 50600, below the 16-bit limit.
    // Every column and row has its own value, so a wrong step or a repeated edge changes the
    // result.
    auto source =
        MakeImage(23, 23, PixelFormat(PF_RGB48), [](int x, int y, int) { return 2000 * x + 300 * y; });
    ChainRun run;
    auto out = run.Run(*source, 13, 13);
    ASSERT_EQ(run.error, "");
    // The down-sampler run on its own gives the reference. Exact equality means that the chain
    // adds nothing to a reduction when the effects are off.
    gfxtest::FilterRun direct(&CreateDownSampler, kDownSamplerDescriptor);
    SetScalerParams(direct.Params(), 0, 0, 13, 13, 0, 0, 23, 23);
    auto expected = direct.Run({source.get()}, IntRect(0, 0, 13, 13), 13, 13, PixelFormat(PF_RGB48));
    ExpectPixelsEqual(*out, *expected);
}

// The chain maps the whole input onto the whole output whatever part is
// computed, so partial rectangles and any partition give the same rows.
TEST(KRibbonMax, SameRowsForPartialRectanglesAndThreads)
{
    EnableThreadLocks();
    auto source = MakeImage(60, 45, PixelFormat(PF_RGB48), Pattern);
    ChainRun run;
    run.settings = [](FilterParams& p)
    {
        SetValue(p, "Reduce Artifacts", 25);
        SetValue(p, "Sharpness", 60);
        SetValue(p, "Crispness", 40);
        SetValue(p, "Film Grain", 20);
        SetValue(p, "Vibrance", 30);
        SetValue(p, "Brighten Shadows", 20);
    };
    auto whole = run.Run(*source, 180, 135);
    ASSERT_EQ(run.error, "");
    run.threads = 8;
    auto threaded = run.Run(*source, 180, 135);
    ExpectPixelsEqual(*whole, *threaded);
    // The part covers columns 30 to 129 and rows 50 to 89, away from all borders. Its 40 rows do
    // not divide evenly among three threads, and pixels outside it stay zero, hence the predicate
    // in the comparison.
    const IntRect part(30, 50, 100, 40);
    run.threads = 3;
    auto partial = run.Run(*source, 180, 135, part);
    ASSERT_EQ(run.error, "");
    ExpectPixelsEqual(*whole, *partial,
                      [&](int x, int y) {
                          return x >= part.x && x < part.x + part.width && y >= part.y &&
                                 y < part.y + part.height;
                      });
}

TEST(KRibbonMax, PreviewCachingKeepsThePixels)
{
    EnableThreadLocks();
    auto source = MakeImage(40, 30, PixelFormat(PF_RGB48), Pattern);
    ChainRun run;
    run.settings = [](FilterParams& p)
    {
        SetValue(p, "Film Grain", 20);
        SetValue(p, "Sharpness", 100);
    };
    auto plain = run.Run(*source, 120, 90);
    run.settings = [](FilterParams& p)
    {
        SetValue(p, "Film Grain", 20);
        SetValue(p, "Sharpness", 100);
        p.SetInt(p.FindParam("Preview Caching"), 1);
        p.SetText(p.FindParam("CacheTag"), "4242");
    };
    // Both passes use the same cache tag, so the second one must give the same pixels whether it
    // computes them or finds tiles kept from the first.
    for (int pass = 0; pass < 2; ++pass)
    {
        auto cached = run.Run(*source, 120, 90);
        ASSERT_EQ(run.error, "");
        ExpectPixelsEqual(*plain, *cached);
    }

    // The second half sets the filter up by hand instead of through a manager, because the cache
    // stage and its parameters have to be inspected afterwards.
    gfxtest::TestHost host(kKRibbonMaxDescriptor);
    IxaImageAccessor in(source.get(), 0);
    host.inputs = {&in};
    SetScalerParams(host.GetParams(), 0, 0, 120, 90, 0, 0, 40, 30);
    host.GetParams().SetInt(host.GetParams().FindParam("Preview Caching"), 1);
    std::unique_ptr<GfxFilter> filter(chaintest::CreateStandInKRibbonMax(&host, -1));
    auto* max = static_cast<KRibbonMax*>(filter.get());
    // The rectangle is 120 x 90 but the image size passed along is 1000 x 700. The two differ on
    // purpose: the tile limit checked below must follow the image size, not the rectangle.
    filter->Setup(IntRect(0, 0, 120, 90), 1000, 700, PixelFormat(PF_RGB48));
    filter->Finish();
    const FilterParams& cache = max->GetStageFilter(S::Cache)->GetHost()->GetParams();
    EXPECT_EQ(max->GetChain().back(), max->GetStageFilter(S::Cache));
    EXPECT_EQ(std::string(cache.GetText(cache.FindParam("CacheName")).c_str()), "KRIBBONMAX");
    EXPECT_EQ(cache.GetInt(cache.FindParam("SizePow2")), 6);
    EXPECT_EQ(cache.GetInt(cache.FindParam("MaxTiles")), KRibbonMaxCacheTiles(1000, 700));
    // The two threes are the scale of each axis, 120 / 40 and 90 / 30. The tag is computed from
    // the parameters of the host and must arrive unchanged at the cache stage.
    EXPECT_EQ(std::string(cache.GetText(cache.FindParam("CacheTag")).c_str()),
              std::string(KRibbonMaxCacheTag(host.GetParams(), 3, 3).c_str()));
}

TEST(KRibbonMax, RunWithoutSizeFailsWithoutWriting)
{
    auto source = MakeImage(20, 20, PixelFormat(PF_RGB48), Pattern);
    ChainRun run;
    // The callback runs after the rectangles are set, so the zero replaces the valid width of 20
    // while all other values stay usable.
    run.settings = [](FilterParams& p) { SetValue(p, "sourceWidth", 0); };
    auto out = run.Run(*source, 40, 40);
    EXPECT_EQ(run.error, "K-Ribbon Max has no source or destination size");
    auto zero = MakeImage(40, 40, PixelFormat(PF_RGB48), [](int, int, int) { return 0; });
    ExpectPixelsEqual(*out, *zero);
}

// With the adaptive scaling itself and every effect off, the chain's 2x is
// exactly the adaptive scaling's 2x of the photograph.
TEST(KRibbonMax, RealPhotographThroughTheAdaptiveScaling)
{
    const std::string path =
        amtest::FetchPackageFile("python3-skimage", "usr/lib/python3/dist-packages/skimage/data/coffee.png");
    if (path.empty())
        GTEST_SKIP() << "the test photograph is not available (python3-skimage could not be downloaded)";
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    RegisterImageCodecs();
    std::unique_ptr<IxaImage> photo(DecodeImageFromMemory(bytes.data(), bytes.size(), PixelFormat(PF_RGB48)));
    // The codecs are only needed for decoding. They are removed before the assertion, so a
    // photograph that cannot be decoded does not leave them registered for other tests.
    DeleteAllCodecs();
    ASSERT_NE(photo, nullptr);
    EnableThreadLocks();
    ChainRun run;
    run.factory = &CreateKRibbonMax;
    run.threads = GetCPUCount();
    auto max = run.Run(*photo, photo->GetWidth() * 2, photo->GetHeight() * 2);
    ASSERT_EQ(run.error, "");

    // The reference comes from the same kind of threaded engine and the same rectangles, with the
    // scaling filter alone in place of the chain. Any difference must then come from the chain
    // around it.
    IxaImageAccessor in(photo.get(), 0);
    gfxtest::TestManager manager(&CreateNeuralEnlarge, kNeuralEnlargeDescriptor, &in);
    const int dw = photo->GetWidth() * 2, dh = photo->GetHeight() * 2;
    SetScalerParams(manager.GetHost()->GetParams(), 0, 0, dw, dh, 0, 0, photo->GetWidth(),
                    photo->GetHeight());
    manager.SetThreadCount(GetCPUCount());
    IxaImage direct(dw, dh, PixelFormat(PF_RGB48));
    IxaImageAccessor out(&direct, 1);
    ASSERT_TRUE(manager.Run(&out, IntRect(0, 0, dw, dh))) << manager.GetRunError().c_str();
    ExpectPixelsEqual(*max, direct);
}

// Every stage real, the neural doubling included, with the effects that
// keep a smooth image's local means on: averaged back down to the source
// size the result is the source again, and threads and partial rectangles
// give the same rows. 3x doubles and lets the XL engine finish, 3.6x
// doubles twice and averages the overshoot away.
TEST(KRibbonMax, WholeChainOfRealStages)
{
    EnableThreadLocks();
    // The waves are slow, about 21 columns and 25 rows long, and stay between 20000 and 44000, so
    // sharpening has room to overshoot without reaching the ends of the range.
    auto source = MakeImage(40, 32, PixelFormat(PF_RGB48),
                            [](int x, int y, int k)
                            { return int(32000 + 12000 * std::sin(0.3 * x + k) * std::cos(0.25 * y - k)); });
    ChainRun run;
    run.factory = &CreateKRibbonMax;
    run.settings = [](FilterParams& p)
    {
        SetValue(p, "Reduce Artifacts", 40);
        SetValue(p, "Sharpness", 60);
        SetValue(p, "Crispness", 30);
        SetValue(p, "Enhance detail", 40);
    };
    for (const auto& [dw, dh] : {std::pair(120, 96), std::pair(144, 115)})
    {
        SCOPED_TRACE(dw);
        // The loop body ends with four threads set, so the reference run of the next size has to
        // go back to one.
        run.threads = 1;
        auto whole = run.Run(*source, dw, dh);
        ASSERT_EQ(run.error, "");

        gfxtest::FilterRun back(&CreateDownSampler, kDownSamplerDescriptor);
        SetScalerParams(back.Params(), 0, 0, 40, 32, 0, 0, dw, dh);
        auto reduced = back.Run({whole.get()}, IntRect(0, 0, 40, 32), 40, 32, PixelFormat(PF_RGB48));
        double error = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 40; ++x)
                for (int k = 0; k < 3; ++k)
                    error += std::abs(Sample(*reduced, x, y, k) - Sample(*source, x, y, k));
        // This is the mean absolute difference over all 3840 samples, and 250 levels are about 0.4
        // percent of the 16-bit range. A picture shifted by part of a pixel or changed in
        // brightness would raise it, while detail that averages out does not.
        EXPECT_LT(error / (40 * 32 * 3), 250);

        run.threads = 4;
        auto threaded = run.Run(*source, dw, dh);
        ExpectPixelsEqual(*whole, *threaded);
        // The odd origin and size make the part start and end inside the steps of the resampling
        // stages rather than on whole multiples of the scale.
        const IntRect part(17, 29, 60, 33);
        auto partial = run.Run(*source, dw, dh, part);
        ASSERT_EQ(run.error, "");
        ExpectPixelsEqual(*whole, *partial,
                          [&](int x, int y) {
                              return x >= part.x && x < part.x + part.width && y >= part.y &&
                                     y < part.y + part.height;
                          });
    }
}
