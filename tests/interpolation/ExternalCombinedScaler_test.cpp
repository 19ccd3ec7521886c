// The AI enlargement chain: its wiring for every factor, tile size and
// setting; the whole chain with tiny exact networks on several threads
// equals its stages run one after another; a save without the AI step, or
// whose runner fails, fails with the reason; a failed generator turns the AI
// step off; and a photograph through realesrgan-x4fast equals the runner's
// untiled enlargement within the stitching's tolerance.
#include "../korvel/AiModels.h"
#include "PhotoPixels.h"

#include "FilterRun.h"
#include "TestManager.h"

#include "interpolation/DownSampler.h"
#include "interpolation/ExternalCombinedScaler.h"
#include "interpolation/QvxView2.h"

#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/GfxScalerFilter.h"
#include "gfxlib/ImageAccessor.h"
#include "gfxlib/IxaImageAccessor.h"
#include "korvel/ExternalTileGenerator.h"
#include "renv/RealEsrganRunner.h"
#include "support/TestPhotos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

// Chain and RunChain both create the filter through this one function, so the wiring looked at and
// the pixels produced come from the same factory.
GfxFilter* CreateChain(GfxFilterHost* host, int part)
{
    return CreateExternalCombinedScaler(host, part);
}

// The chain on a host of its own, for looking at its wiring.
struct Chain
{
    // The cast down to ExternalCombinedScaler gives the tests the stage getters and
    // ConfigureGraph. It is unchecked, so it relies on the factory creating exactly that class.
    Chain()
        : host(kExternalCombinedScalerDescriptor),
          filter(static_cast<ExternalCombinedScaler*>(CreateChain(&host, -1)))
    {
    }
    // Sets the scaler rectangles, with the destination at (0, 0), and calls ConfigureGraph
    // directly, so the stages can be inspected without running a pixel. It may be called again on
    // the same chain to look at a second configuration.
    ExternalCombinedScaler& Configure(double sw, double sh, int dw, int dh, double sx = 0, double sy = 0)
    {
        SetScalerParams(host.GetParams(), 0, 0, dw, dh, sx, sy, sw, sh);
        filter->ConfigureGraph();
        return *filter;
    }
    // Only stores the value on the host; the wiring follows at the next Configure, so the tests
    // set their parameters first.
    void Set(const char* name, double value)
    {
        host.GetParams().SetDouble(host.GetParams().FindParam(name), value);
    }

    // Declared before the filter because the filter is created with this host's address: members
    // are built in this order and destroyed in reverse, so the host outlives the filter.
    gfxtest::TestHost host;
    std::unique_ptr<ExternalCombinedScaler> filter;
};

// Reads from the stage's own host, not the chain's, and so shows what the chain passed on to that
// stage. Whole-number parameters such as the tile size are read as doubles too.
double ParamOf(GfxFilter* filter, const char* name)
{
    const FilterParams& p = filter->GetHost()->GetParams();
    return p.GetDouble(p.FindParam(name));
}

IntPoint PosOf(GfxFilter* filter, const char* name)
{
    const FilterParams& p = filter->GetHost()->GetParams();
    return p.GetPos(p.FindParam(name));
}

// The tile generator outlives a single chain, so it is deleted on both sides of each test to keep
// one test's tiles or failure out of the next. The cached GPU tile size is not reset here; a test
// that configures a chain sets it first.
class AiChain : public ::testing::Test
{
protected:
    void SetUp() override { DeleteExternalTileGenerator(); }
    void TearDown() override { DeleteExternalTileGenerator(); }
};

// The chain through a threaded manager over the whole destination.
std::unique_ptr<IxaImage> RunChain(IxaImage& source, double sw, double sh, int dw, int dh, bool save,
                                   int threads, std::string& error)
{
    IxaImageAccessor in(&source, 0);
    auto out = std::make_unique<IxaImage>(dw, dh, source.GetFormat());
    IxaImageAccessor dest(out.get(), 1);
    gfxtest::TestManager manager(&CreateChain, kExternalCombinedScalerDescriptor, &in);
    SetScalerParams(manager.GetHost()->GetParams(), 0, 0, dw, dh, 0, 0, sw, sh);
    manager.SetThreadCount(threads);
    // On failure the caller gets null and the manager's reason in error; on success error is left
    // as it was.
    if (!manager.Run(&dest, IntRect(0, 0, dw, dh), save))
    {
        error = manager.GetRunError().c_str();
        return nullptr;
    }
    return out;
}

// One stage of the chain run directly over an image.
std::unique_ptr<IxaImage> RunStage(const GfxFilterKind& kind, IxaImage& source, double sw, double sh, int dw,
                                   int dh)
{
    // Takes the same kind of factory and descriptor that a chain stage has, but gives it the image
    // directly, with both rectangles starting at (0, 0). The result is the reference for the whole
    // chain.
    gfxtest::FilterRun run(kind.factory, kind.descriptor);
    SetScalerParams(run.Params(), 0, 0, dw, dh, 0, 0, sw, sh);
    AssignRunId(&run.host);
    return run.Run({&source}, IntRect(0, 0, dw, dh), dw, dh, source.GetFormat());
}

// Counts differing bytes, not pixels. Images of unequal size give -1, which fails a comparison
// with 0 without reading past the smaller one. The pixel formats are not compared, so both images
// must share one.
long long Differences(const IxaImage& a, const IxaImage& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return -1;
    long long n = 0;
    // Only the bytes that hold pixels are compared, row by row, so padding at the end of a row
    // could not count as a difference.
    const size_t bytes = size_t(a.GetWidth()) * size_t(a.GetFormat().GetBytesPerPixel());
    for (int y = 0; y < a.GetHeight(); ++y)
        for (size_t i = 0; i < bytes; ++i)
            n += a.GetRow(y)[i] != b.GetRow(y)[i];
    return n;
}

} // namespace

// The factor is the destination size over the 100 x 100 source, and g is the cached GPU tile size,
// where 0 means no AI step. The limits matter most: 400 is exactly 4 times and still ends in the
// down-sampler, while 401 needs the interpolator. 150 x 100 enlarges one axis only and still takes
// the AI step. With g at 0 the grey stage leads the chain, even before a reduction.
TEST_F(AiChain, WiringFollowsTheFactorAndTheTileSize)
{
    aitest::ModelFolder models(esrgantest::IdentityX4());
    struct Case
    {
        int dw, dh, g;
        std::vector<const char*> chain; // r reducer, a AI, d final down-sampler, i interpolator, g grey
        double f;                       // the last stage's source rectangle in multiples of the source
    };
    for (const Case& c : {Case{50, 50, 200, {"r"}, 1}, Case{50, 50, 0, {"g", "r"}, 1},
                          Case{200, 200, 200, {"a", "d"}, 4}, Case{600, 600, 200, {"a", "i"}, 4},
                          Case{150, 100, 200, {"a", "d"}, 4}, Case{200, 200, 0, {"g", "i"}, 1},
                          Case{400, 400, 100, {"a", "d"}, 4}, Case{401, 400, 100, {"a", "i"}, 4}})
    {
        SetCachedEsrganGpuTileSize(c.g);
        Chain chain;
        ExternalCombinedScaler& s = chain.Configure(100, 100, c.dw, c.dh);
        ASSERT_FALSE(s.HasFailed()) << s.GetError().c_str();
        std::vector<const char*> names;
        // Stages are recognised by comparing pointers with the chain's getters. Any other stage
        // becomes "?", so an unexpected one fails the comparison by name.
        for (GfxFilter* f : s.GetChain())
            names.push_back(f == s.GetReducer()            ? "r"
                            : f == s.GetAiScaler()         ? "a"
                            : f == s.GetFinalDownSampler() ? "d"
                            : f == s.GetInterpolator()     ? "i"
                            : f == s.GetGrey()             ? "g"
                                                           : "?");
        // Must stop the test on a mismatch, as the loop below indexes both lists by the same i.
        ASSERT_EQ(names.size(), c.chain.size()) << c.dw << " " << c.g;
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_STREQ(names[i], c.chain[i]) << c.dw << " " << c.g;
        GfxFilter* last = s.GetChain().back();
        // After the AI step the last stage reads the fourfold enlargement, 400 wide for a source
        // of 100; without it, it reads the source itself, 100 wide.
        EXPECT_DOUBLE_EQ(ParamOf(last, "sourceWidth"), 100 * c.f) << c.dw << " " << c.g;
        EXPECT_EQ(ParamOf(last, "destWidth"), c.dw);
        EXPECT_EQ(s.GetOutputSubFilter(), last);
    }
}

// In these cases the tile size is g capped at 200, and the overlap is half of g, rounded down and
// capped at 25: g = 49 gives 24, g = 50 and above give 25, and g = 250 gives tiles of 200.
TEST_F(AiChain, TileSizeAndAreaOfTheAiStep)
{
    aitest::ModelFolder models(esrgantest::IdentityX4());
    struct Case
    {
        int g, tilesize, overlap;
    };
    for (const Case& c : {Case{250, 200, 25}, Case{200, 200, 25}, Case{100, 100, 25}, Case{64, 64, 25},
                          Case{50, 50, 25}, Case{49, 49, 24}, Case{32, 32, 16}})
    {
        SetCachedEsrganGpuTileSize(c.g);
        Chain chain;
        chain.Set("model", 2);
        // The fractional source rectangle shows how the area is made whole. In enlarged pixels it
        // starts at 10.3 * 4 = 41.2 and 5.9 * 4 = 23.6, expected as 41 and 23. Its size is 50.2 *
        // 4 = 200.8 by 160, expected as 201 x 160.
        GfxFilter* ai = chain.Configure(50.2, 40, 300, 200, 10.3, 5.9).GetAiScaler();
        EXPECT_EQ(ParamOf(ai, "tilesize"), c.tilesize) << c.g;
        EXPECT_EQ(ParamOf(ai, "overlap"), c.overlap) << c.g;
        EXPECT_EQ(ParamOf(ai, "scale"), 4);
        EXPECT_EQ(ParamOf(ai, "model"), 2);
        EXPECT_EQ(PosOf(ai, "areaStart").x, 41);
        EXPECT_EQ(PosOf(ai, "areaStart").y, 23);
        EXPECT_EQ(PosOf(ai, "areaSize").x, 201);
        EXPECT_EQ(PosOf(ai, "areaSize").y, 160);
    }
}

// Turns on every finishing effect at once, since the order of the stages can only be checked when
// all of them are present.
TEST_F(AiChain, FinishingStagesTheirValuesAndOrder)
{
    aitest::ModelFolder models(esrgantest::IdentityX4());
    SetCachedEsrganGpuTileSize(200);
    Chain chain;
    chain.Set("Crispness", 50);
    chain.Set("Brighten Shadows", 10);
    chain.Set("Enhance detail", 30);
    chain.Set("Sharpness", 50);
    chain.Set("Vibrance", 20);
    chain.Set("Film Grain", 12);
    ExternalCombinedScaler& s = chain.Configure(100, 100, 175, 175); // r = 1.75
    const std::vector<GfxFilter*> expected = {s.GetAiScaler(),     s.GetFinalDownSampler(), s.GetExposure(),
                                              s.GetEdgeOverlay(),  s.GetCrispnessUsm(),     s.GetDetail(),
                                              s.GetSofteningUsm(), s.GetVibrance(),         s.GetGrain()};
    EXPECT_EQ(s.GetChain(), expected);
    // The opacity is the Crispness setting times the weight for the factor: 50 * 0.425 = 21.25 at
    // 1.75.
    EXPECT_NEAR(ParamOf(s.GetEdgeOverlay(), "Opacity"), 50 * 0.425, 1e-9);
    EXPECT_EQ(ParamOf(s.GetEdgeOverlay(), "Multiply"), 200);
    EXPECT_EQ(ParamOf(s.GetEdgeOverlay(), "Exponent"), 12);
    // The sharpening half of Crispness does not use that weight: it is (50 / 100)^0.66666, about
    // 0.63.
    EXPECT_NEAR(ParamOf(s.GetCrispnessUsm(), "Intensity"), std::pow(0.5, 0.66666), 1e-9);
    EXPECT_EQ(ParamOf(s.GetCrispnessUsm(), "Radius"), 2);
    EXPECT_EQ(ParamOf(s.GetDetail(), "Amount"), 30);
    // Sharpness 50 is passed as 0.5. The blur is (0.75 / 7 * 3.8 + 1.3) * 0.5, about 0.854.
    EXPECT_NEAR(ParamOf(s.GetSofteningUsm(), "Blur"), ExternalCombinedScaler::SofteningBlur(1.75, 0.5), 1e-9);
    EXPECT_EQ(ParamOf(s.GetExposure(), "Brighten"), 10);
    EXPECT_EQ(ParamOf(s.GetVibrance(), "Intensity"), 20);
    EXPECT_EQ(ParamOf(s.GetGrain(), "Film Grain"), 12);

    // Another configuration leaves only its own wiring.
    chain.Set("Crispness", 0);
    chain.Set("Brighten Shadows", 0);
    chain.Set("Enhance detail", 0);
    // Sharpness is neutral at 100, where the other settings are neutral at 0. At any lower value
    // the softening stage would stay in the chain and the reducer would not be alone.
    chain.Set("Sharpness", 100);
    chain.Set("Vibrance", 0);
    chain.Set("Film Grain", 0);
    EXPECT_EQ(chain.Configure(100, 100, 50, 50).GetChain(), std::vector<GfxFilter*>{s.GetReducer()});
}

TEST_F(AiChain, CrispnessWeightAndSofteningBlur)
{
    for (const auto& [r, w] : std::vector<std::pair<double, double>>{
             {1.0, 0}, {1.03, 0}, {1.1, 0.15}, {1.5, 0.35}, {1.75, 0.425}, {2, 0.5}, {4, 1}, {10, 1}})
        EXPECT_NEAR(ExternalCombinedScaler::CrispnessWeight(r), w, 1e-12) << r;
    EXPECT_EQ(ExternalCombinedScaler::SofteningBlur(2, 1), 0);
    EXPECT_NEAR(ExternalCombinedScaler::SofteningBlur(2, 0.5), 0.921429, 1e-6);
    // The factor is held between 1 and 8: 0.5 gives the 1.3 of factor 1, and 9 gives the 5.1 of
    // factor 8.
    EXPECT_NEAR(ExternalCombinedScaler::SofteningBlur(0.5, 0), 1.3, 1e-12);
    EXPECT_NEAR(ExternalCombinedScaler::SofteningBlur(9, 0), 5.1, 1e-12);
    // A sharpness below 0 counts as 0, so -1 gives the full blur for a factor of 2, 1 / 7 * 3.8 +
    // 1.3.
    EXPECT_NEAR(ExternalCombinedScaler::SofteningBlur(2, -1), 1.842857, 1e-6);
}

TEST_F(AiChain, WithoutTheAiStepPreviewsAreGreyAndSavesFailWithTheRequirement)
{
    SetCachedEsrganGpuTileSize(0);
    Chain chain;
    EXPECT_EQ(chain.Configure(100, 100, 300, 300).GetChain().front(), chain.filter->GetGrey());
    // The same wiring that gives a grey preview must fail in a save, so that no grey picture is
    // written as a result.
    chain.host.SetSaveRun(true);
    chain.Configure(100, 100, 300, 300);
    ASSERT_TRUE(chain.filter->HasFailed());
    EXPECT_STREQ(chain.filter->GetError().c_str(), kExternalScalerRequirement);

    // A device without the model archive: the same, with the reason.
    amtest::TempDir empty;
    // Points the data folder at an empty place for the rest of the test. The tile size is then set
    // to 100, so the missing archive is the only reason left to drop the AI step.
    amtest::ScopedEnv data("AMPLIORA_DATA_DIR", (empty / "data").string());
    SetCachedEsrganGpuTileSize(100);
    // A new chain, because the first one already carries its own error.
    Chain other;
    EXPECT_EQ(other.Configure(100, 100, 300, 300).GetChain().front(), other.filter->GetGrey());
    other.host.SetSaveRun(true);
    other.Configure(100, 100, 300, 300);
    ASSERT_TRUE(other.filter->HasFailed());
    EXPECT_NE(std::string(other.filter->GetError().c_str()).find("models.dat"), std::string::npos);
}

// The chain with a 3x3 mean for a network, tiles of 32 and four threads,
// against its stages run directly on the untiled enlargement.
TEST_F(AiChain, EnlargementsAndReductionsEqualTheirStagesRunDirectly)
{
    aitest::ModelFolder models(esrgantest::BoxX4());
    SetCachedEsrganGpuTileSize(32);
    const EsrganPixels pixels = esrgantest::Pattern(45, 35, 3, 4);
    const auto source = aitest::ToImage(pixels);
    // The reference enlargement is made in one piece, 180 x 140. The network's 3x3 reach is far
    // smaller than the 16 pixels by which tiles of 32 overlap, so tiling must not change a byte.
    const auto enlarged = aitest::ToImage(aitest::Untiled(esrgantest::BoxX4(), pixels));
    const GfxFilterKind interpolator{kQvxView2Descriptor, &CreateQvxView2};
    const GfxFilterKind downSampler{kDownSamplerDescriptor, &CreateDownSampler};
    for (double f : {2.0, 3.0, 4.0, 5.5, 0.5, 0.7})
    {
        // Each factor starts with a new generator, so its result cannot come from tiles left by
        // the factor before.
        DeleteExternalTileGenerator();
        // Rounding gives 248 x 193 for 5.5, from 247.5 and 192.5. The stage run directly gets the
        // same rounded size, so both work with the same scale.
        const int dw = int(std::lround(45 * f)), dh = int(std::lround(35 * f));
        std::string error;
        const auto out = RunChain(*source, 45, 35, dw, dh, false, 4, error);
        ASSERT_TRUE(out) << f << ": " << error;
        EXPECT_EQ(out->GetWidth(), dw);
        EXPECT_EQ(out->GetHeight(), dh);
        // Repeats the chain's own choice: up to 1 the source is reduced without the AI step, above
        // 4 the enlargement is interpolated, and between them it is reduced.
        const auto expected = f <= 1  ? RunStage(downSampler, *source, 45, 35, dw, dh)
                              : f > 4 ? RunStage(interpolator, *enlarged, 180, 140, dw, dh)
                                      : RunStage(downSampler, *enlarged, 180, 140, dw, dh);
        EXPECT_EQ(Differences(*out, *expected), 0) << "factor " << f;
    }
}

TEST_F(AiChain, AFailingRunnerFailsTheRunAndTurnsTheAiStepOff)
{
    aitest::ModelFolder models(aitest::NearestX2());
    SetCachedEsrganGpuTileSize(32);
    const auto source = aitest::ToImage(esrgantest::Pattern(40, 30, 3));
    std::string error;
    // A factor of 4 as a save needs the AI step, so its failure must end the run and reach the
    // caller as the reason.
    EXPECT_FALSE(RunChain(*source, 40, 30, 160, 120, true, 4, error));
    EXPECT_NE(error.find("AI Enlargement failed"), std::string::npos) << error;
    // The next configuration does without the AI step.
    Chain chain;
    EXPECT_EQ(chain.Configure(40, 30, 160, 120).GetChain().front(), chain.filter->GetGrey());
    // The failure is remembered outside the chain that met it: the tile size set to 32 above now
    // reads 0, and a new chain sees no AI step.
    EXPECT_EQ(GetCachedEsrganGpuTileSize(), 0);
    chain.host.SetSaveRun(true);
    chain.Configure(40, 30, 160, 120);
    // A later save reports the general requirement and no longer the runner's own message.
    EXPECT_STREQ(chain.filter->GetError().c_str(), kExternalScalerRequirement);
}

// realesrgan-x4fast on a photograph in tiles of 32: the stitched result is
// the untiled enlargement but near the seams, where the network's reach
// beyond the tiles' context shows and the cross-fade mixes two results.
TEST_F(AiChain, APhotographThroughTheChainIsTheUntiledEnlargement)
{
    const std::string folder = amtest::RealEsrganModelFolder();
    const std::string photo = amtest::CoffeePhotoPath();
    if (folder.empty() || photo.empty())
        GTEST_SKIP() << "the networks or the test photograph are not available";
    esrgantest::ArchiveEntries entries;
    const std::string param = amtest::ReadFileBytes(folder + "/realesrgan-x4fast.param");
    const std::string bin = amtest::ReadFileBytes(folder + "/realesrgan-x4fast.bin");
    // Stores the same network under all three model names, so the chain loads it whichever model
    // its parameter selects.
    for (int model = 0; model <= 2; ++model)
    {
        entries.emplace_back(std::string(RealEsrganModelName(model)) + ".param", param);
        entries.emplace_back(std::string(RealEsrganModelName(model)) + ".bin", bin);
    }
    aitest::ModelFolder models(entries);
    SetCachedEsrganGpuTileSize(32);
    const EsrganPixels whole = esrgantest::ReadPngPixels(photo);
    // The crop below starts at (250, 150) and is 80 x 48, so it reaches column 330 and row 198.
    ASSERT_TRUE(whole.width >= 330 && whole.height >= 198) << photo;
    const EsrganPixels pixels = esrgantest::CropPixels(whole, 250, 150, 80, 48);
    const auto source = aitest::ToImage(pixels);
    std::string error;
    // The factor is exactly 4, so the last stage scales one to one and the comparison is about the
    // stitching of the tiles.
    const auto out = RunChain(*source, 80, 48, 320, 192, true, 4, error);
    ASSERT_TRUE(out) << error;

    auto processor = std::make_unique<RealEsrganProcessor>(esrgantest::Cpu(), 0, false);
    ASSERT_TRUE(processor->Load(param.data(), param.size(), reinterpret_cast<const uint8_t*>(bin.data()),
                                bin.size(), &error))
        << error;
    const EsrganPixels untiled = esrgantest::Untiled(*processor, pixels);
    int worst = 0;
    double sum = 0;
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 320; ++x)
            for (int k = 0; k < 3; ++k)
            {
                const int d = std::abs(aitest::SampleOf(*out, x, y, k) - untiled.Row(y)[size_t(x * 3 + k)]);
                worst = std::max(worst, d);
                sum += d;
            }
    const double mean = sum / (320.0 * 192 * 3);
    RecordProperty("worst", worst);
    RecordProperty("mean", std::to_string(mean));
    // The two limits catch different faults. The worst difference leaves room for the seams, while
    // the mean over all 184320 samples would show a small error spread across the whole picture.
    EXPECT_LE(worst, 12);
    EXPECT_LE(mean, 0.2);
}
