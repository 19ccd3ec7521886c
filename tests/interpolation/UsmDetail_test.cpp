// "Enhanced Detail": the wiring of each View, the parameters handed to the
// sub-filters, an amount of 0, the mask and the detail it adds.
#include "interpolation/UsmDetail.h"

#include "FilterRun.h"

#include "gfxlib/GfxFilterHost.h"
#include "tessary/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

using gfxtest::FilterRun;
using gfxtest::MakeImage;
using gfxtest::Sample;

namespace
{

// Waves with a different phase in each channel, plus a checkerboard of 6x5 cells that adds 9000.
// Values stay between 18000 and 51000, so nothing clips at 16 bits.
int Texture(int x, int y, int k)
{
    return int(30000 + 12000 * std::sin(0.4 * x + k) * std::cos(0.3 * y) + ((x / 6 + y / 5) % 2 ? 9000 : 0));
}

// Runs the whole chain on source at its own size and format. The run id is assigned on each call
// because the source cache is tagged with it, and tiles of an earlier image must not be served for
// this one.
std::unique_ptr<IxaImage> Enhance(IxaImage& source, int amount, int view, FilterRun* keep = nullptr)
{
    FilterRun local(&CreateUsmDetail, kUsmDetailDescriptor);
    FilterRun& run = keep ? *keep : local;
    run.SetInt("Amount", amount);
    run.SetInt("View", view);
    AssignRunId(&run.host); // a tag of its own for the source cache
    const int w = source.GetWidth(), h = source.GetHeight();
    return run.Run({&source}, IntRect(0, 0, w, h), w, h, source.GetFormat());
}

// Reads from the sub-filter's own host. Whole-number parameters such as Type come back as double
// too.
double Get(GfxFilter* filter, const char* name)
{
    const FilterParams& p = filter->GetHost()->GetParams();
    return p.GetDouble(p.FindParam(name));
}

} // namespace

TEST(UsmDetail, EachViewHasItsWiring)
{
    using Link =
        std::tuple<const GfxFilter*, int, const GfxFilter*, int>; // from (null: external), input, to, input
    FilterRun run(&CreateUsmDetail, kUsmDetailDescriptor);
    std::unique_ptr<GfxFilter> made(CreateUsmDetail(&run.host, -1));
    auto* f = static_cast<UsmDetail*>(made.get());
    // Links that every view shares. The cached source goes to the blur and also, unblurred, to the
    // difference; the result turns grey, is blurred and gets its contrast. An input of -1 marks a
    // link that starts at a filter's output.
    const std::set<Link> maskChain = {
        {nullptr, 0, f->GetSourceCache(), 0},        {f->GetSourceCache(), -1, f->GetBlur(), 0},
        {f->GetBlur(), -1, f->GetDifference(), 0},   {f->GetSourceCache(), -1, f->GetDifference(), 1},
        {f->GetDifference(), -1, f->GetGrey(), 0},   {f->GetGrey(), -1, f->GetMaskBlur(), 0},
        {f->GetMaskBlur(), -1, f->GetContrast(), 0},
    };
    auto with = [&](std::set<Link> links)
    {
        links.insert(maskChain.begin(), maskChain.end());
        return links;
    };
    // View 0 blends source and sharpened image through the mask, then blends the result with the
    // source by the amount. View 1 puts red in place of the sharpened image and skips the amount;
    // View 2 outputs the mask itself. With the 7 shared links that makes 14, 11 and 8.
    const struct
    {
        int view;
        std::set<Link> links;
    } rows[] = {
        {0, with({{f->GetSourceCache(), -1, f->GetMaskedBlend(), 0},
                  {f->GetSourceCache(), -1, f->GetSharpen(), 0},
                  {f->GetSharpen(), -1, f->GetMaskedBlend(), 1},
                  {f->GetContrast(), -1, f->GetMaskedBlend(), 2},
                  {f->GetSourceCache(), -1, f->GetAmountBlend(), 0},
                  {f->GetMaskedBlend(), -1, f->GetAmountBlend(), 1},
                  {f->GetAmountBlend(), -1, f, 0}})},
        {1, with({{f->GetSourceCache(), -1, f->GetMaskedBlend(), 0},
                  {f->GetRed(), -1, f->GetMaskedBlend(), 1},
                  {f->GetContrast(), -1, f->GetMaskedBlend(), 2},
                  {f->GetMaskedBlend(), -1, f, 0}})},
        {2, with({{f->GetContrast(), -1, f, 0}})},
    };
    for (const auto& r : rows)
    {
        run.SetInt("View", r.view);
        // The same filter is configured three times, so each call must drop the links of the view
        // before.
        f->ConfigureGraph();
        std::set<Link> links;
        for (uint64_t i = 0; i < f->GetConnections().Count(); ++i)
        {
            const auto* c = f->GetConnections()[i];
            links.insert({c->from, c->fromInput, c->to, c->toInput});
        }
        EXPECT_EQ(links, r.links) << "View " << r.view;
        // The set would hide a link made twice; the count does not.
        EXPECT_EQ(f->GetConnections().Count(), r.links.size()) << "View " << r.view;
    }
}

TEST(UsmDetail, SubFiltersGetTheirParameters)
{
    FilterRun run(&CreateUsmDetail, kUsmDetailDescriptor);
    std::unique_ptr<GfxFilter> made(CreateUsmDetail(&run.host, -1));
    auto* f = static_cast<UsmDetail*>(made.get());
    // Expected below as the cache tag, in lowercase hex.
    run.host.SetRunId(0x2BC);
    run.Set("UsmRadius", 7);
    run.Set("UsmStrength", 2.5);
    run.Set("BlurRadius", 30);
    run.Set("MaskBlurRadius", 12);
    run.Set("MaskMin", 5.1);
    run.Set("MaskMax", 25.5);
    // The opacity is percent times 255 / 100, cut to a whole number: 50 gives 127.5 and so 127, 1
    // gives 2.55 and so 2.
    for (const auto& [amount, opacity] :
         {std::pair{100, 255}, std::pair{50, 127}, std::pair{0, 0}, std::pair{1, 2}})
    {
        run.SetInt("Amount", amount);
        f->ConfigureGraph();
        const FilterParams& p = f->GetAmountBlend()->GetHost()->GetParams();
        EXPECT_EQ(p.GetInt(p.FindParam("Opacity")), opacity) << amount;
    }
    EXPECT_DOUBLE_EQ(Get(f->GetSharpen(), "radius"), 7);
    EXPECT_DOUBLE_EQ(Get(f->GetSharpen(), "intensity"), 2.5);
    EXPECT_DOUBLE_EQ(Get(f->GetSharpen(), "blur"), 0);
    EXPECT_DOUBLE_EQ(Get(f->GetBlur(), "Radius"), 30);
    EXPECT_DOUBLE_EQ(Get(f->GetMaskBlur(), "Radius"), 12);
    // The mask limits count up to 255, the contrast points up to 1: 5.1 / 255 = 0.02 and 25.5 /
    // 255 = 0.1.
    EXPECT_DOUBLE_EQ(Get(f->GetContrast(), "Black Point"), 0.02);
    EXPECT_DOUBLE_EQ(Get(f->GetContrast(), "White Point"), 0.1);
    EXPECT_EQ(Get(f->GetGrey(), "Type"), 2);
    EXPECT_EQ(Get(f->GetDifference(), "Blend Method"), 8);
    EXPECT_EQ(Get(f->GetMaskedBlend(), "Invert Mask"), 1);
    const FilterParams& cache = f->GetSourceCache()->GetHost()->GetParams();
    EXPECT_STREQ(cache.GetText(cache.FindParam("CacheName")).c_str(), "UsmDetailSource");
    // a part of a threaded run has its own
    std::unique_ptr<GfxFilter> part(CreateUsmDetail(&run.host, 3));
    static_cast<UsmDetail*>(part.get())->ConfigureGraph();
    const FilterParams& partCache =
        static_cast<UsmDetail*>(part.get())->GetSourceCache()->GetHost()->GetParams();
    // The parts are made on one host and so have the same run id; the number in the name keeps
    // their caches apart.
    EXPECT_STREQ(partCache.GetText(partCache.FindParam("CacheName")).c_str(), "UsmDetailSource.3");
    EXPECT_STREQ(cache.GetText(cache.FindParam("CacheTag")).c_str(), "2bc");
    // Tiles of 2 to the power 6, that is 64 pixels a side.
    EXPECT_EQ(cache.GetInt(cache.FindParam("SizePow2")), 6);
    EXPECT_EQ(cache.GetInt(cache.FindParam("Prefill")), 1);
    const FilterParams& red = f->GetRed()->GetHost()->GetParams();
    EXPECT_EQ(uint32_t(red.GetInt(red.FindParam("col"))), 0xff0000u);
}

TEST(UsmDetail, AmountZeroGivesTheInput)
{
    auto source = MakeImage(40, 30, PixelFormat(PF_BGR48), Texture);
    // At opacity 0 the amount blend must return its first input, the cached source, exactly,
    // although the mask and sharpening links are still in the graph.
    auto out = Enhance(*source, 0, 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(Sample(*out, x, y, k), Sample(*source, x, y, k));
}

// The mask is grey, dark on flat ground and bright on edges; the enhanced
// image keeps flat ground and adds contrast in fine detail; the mask effect
// paints red where the mask is low.
TEST(UsmDetail, MaskAndDetail)
{
    // flat on the left, far beyond the reach of the blurs
    auto source = MakeImage(96, 36, PixelFormat(PF_BGR48),
                            [](int x, int y, int k) { return x < 60 ? 20000 + 3000 * k : Texture(x, y, k); });
    auto mask = Enhance(*source, 100, UsmDetail::kViewMask);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 96; ++x)
            ASSERT_TRUE(Sample(*mask, x, y, 0) == Sample(*mask, x, y, 1) &&
                        Sample(*mask, x, y, 1) == Sample(*mask, x, y, 2));
    // Column 2 lies 58 pixels from the texture, which starts at 60, so blur and source do not
    // differ here.
    EXPECT_EQ(Sample(*mask, 2, 18, 0), 0);
    int brightest = 0;
    for (int x = 62; x < 94; ++x)
        brightest = std::max(brightest, Sample(*mask, x, 18, 0));
    EXPECT_GT(brightest, 30000);

    auto enhanced = Enhance(*source, 100, UsmDetail::kViewNormal);
    int changed = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 96; ++x)
        {
            // These columns are at least 31 pixels from the texture. Columns 30 to 59 are not held
            // to the flat value, as the blurs may carry some mask into them.
            if (x < 30)
            {
                ASSERT_EQ(Sample(*enhanced, x, y, 1), 23000) << x << "," << y;
            }
            changed += Sample(*enhanced, x, y, 1) != Sample(*source, x, y, 1);
        }
    // The texture covers 36 x 36 = 1296 pixels, so a small share of them is enough.
    EXPECT_GT(changed, 100);

    auto effect = Enhance(*source, 100, UsmDetail::kViewMaskEffect);
    EXPECT_EQ(Sample(*effect, 2, 18, 2), 65535); // red, stored B, G, R
    // The flat ground holds 20000 in this channel, so red has replaced it completely.
    EXPECT_EQ(Sample(*effect, 2, 18, 0), 0);
}
