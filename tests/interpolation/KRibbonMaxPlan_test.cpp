// The K-Ribbon Max chain's plan: the stages and scaler rectangles for each
// factor and setting, the stages' values, the rounded target size and the
// preview cache's tag and tile budget.
#include "interpolation/KRibbonMaxPlan.h"

#include "interpolation/KRibbonMax.h"

#include "gfxlib/FilterParams.h"
#include "gfxlib/GfxFilterInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using S = KRibbonMaxStage;

// Width and height differ so that a plan which swaps the axes gives wrong rectangles.
constexpr int kW0 = 100, kH0 = 80;

// Factors rx, ry of the whole 100 x 80 input, every effect off.
KRibbonMaxValues Factors(double rx, double ry)
{
    // Sharpness has to be set to 1 to be off, since a lower value adds a softening blur and with
    // it the SharpenA stage. The other effects are off by default.
    KRibbonMaxValues v;
    v.sourceWidth = kW0;
    v.sourceHeight = kH0;
    v.destWidth = int(std::lround(rx * kW0));
    v.destHeight = int(std::lround(ry * kH0));
    v.sharpness = 1;
    return v;
}

struct StageRects
{
    S stage;
    DoubleRect source, dest;
};

// Only the three named stages and the scaler have rectangles. Any other stage falls through to the
// scaler's, so the table must list rectangles for these four alone.
const KRibbonMaxRects& RectsOf(const KRibbonMaxPlan& plan, S stage)
{
    switch (stage)
    {
    case S::DownSamplerA:
        return plan.downSamplerA;
    case S::Neural:
        return plan.neural;
    case S::DownSamplerB:
        return plan.downSamplerB;
    default:
        return plan.scaler;
    }
}

// Turns a list of stages into one line of text, so a failed comparison shows both plans in words.
// The names are indexed by the enum's value and must stay in its order, with an entry for each
// stage.
std::string Names(const std::vector<S>& stages)
{
    static const char* const kNames[] = {"exposure", "jpeg",     "downA", "neural", "downB",
                                         "pass",     "xl",       "crisp", "sharpB", "detail",
                                         "sharpA",   "vibrance", "grain", "cache"};
    std::string s;
    for (S stage : stages)
        s += std::string(s.empty() ? "" : " ") + kNames[int(stage)];
    return s;
}

} // namespace

// Each axis is doubled up to twice and the rest is left to another stage: 3 becomes 2 and a scaler
// step of 1.5, 3.6 becomes 4 and a reduction by 0.9, 8 becomes 4 and a scaler step of 2. A factor
// of 1.2 is not doubled at all. The rectangles form a chain, each stage reading the rectangle the
// one before it wrote, and the last one ends at (0, 0) with the full target size.
TEST(KRibbonMaxPlan, StagesAndRectanglesForEachFactorAndSetting)
{
    const DoubleRect input(0, 0, kW0, kH0);
    KRibbonMaxValues everything = Factors(2, 2);
    everything.brightenShadows = 10;
    everything.reduceArtifacts = 1;
    everything.crispness = 50;
    everything.enhanceDetail = 30;
    // Sharpness is still 1 here, so SharpenA is expected because of the intensity and radius and
    // not because of a softening blur.
    everything.intensity = 1;
    everything.radius = 2;
    everything.vibrance = 20;
    everything.filmGrain = 20;
    everything.previewCaching = true;
    KRibbonMaxValues artefacts = Factors(1.2, 1.2);
    // One artefact pass stands in front of the scaler here, and the Pass stage of the plain 1.2 x
    // 1.2 case is no longer expected.
    artefacts.reduceArtifacts = 0.25;
    // Likewise at 1 x 1: Pass is there only when the plan would otherwise have no stage, and the
    // exposure stage takes its place.
    KRibbonMaxValues exposure = Factors(1, 1);
    exposure.fixOverexposure = 5;
    const struct
    {
        const char* name;
        KRibbonMaxValues values;
        std::vector<S> stages;
        std::vector<StageRects> rects;
    } cases[] = {
        {"2x2", Factors(2, 2), {S::Neural}, {{S::Neural, input, {0, 0, 200, 160}}}},
        {"3x3",
         Factors(3, 3),
         {S::Neural, S::Scaler},
         {{S::Neural, input, {32, 32, 200, 160}}, {S::Scaler, {32, 32, 200, 160}, {0, 0, 300, 240}}}},
        {"3.6x3.6",
         Factors(3.6, 3.6),
         {S::Neural, S::DownSamplerB},
         {{S::Neural, input, {32, 32, 400, 320}}, {S::DownSamplerB, {32, 32, 400, 320}, {0, 0, 360, 288}}}},
        {"1.2x1.2", Factors(1.2, 1.2), {S::Pass, S::Scaler}, {{S::Scaler, input, {0, 0, 120, 96}}}},
        {"0.5x0.5", Factors(0.5, 0.5), {S::DownSamplerA}, {{S::DownSamplerA, input, {0, 0, 50, 40}}}},
        {"0.5x3",
         Factors(0.5, 3),
         {S::DownSamplerA, S::Neural, S::Scaler},
         {{S::DownSamplerA, input, {32, 32, 50, 80}},
          {S::Neural, {32, 32, 50, 80}, {0, 0, 50, 160}},
          {S::Scaler, {0, 0, 50, 160}, {0, 0, 50, 240}}}},
        {"3.6x3",
         Factors(3.6, 3),
         {S::Neural, S::DownSamplerB, S::Scaler},
         {{S::Neural, input, {32, 32, 400, 160}},
          {S::DownSamplerB, {32, 32, 400, 160}, {32, 32, 360, 160}},
          {S::Scaler, {32, 32, 360, 160}, {0, 0, 360, 240}}}},
        {"3x3.6",
         Factors(3, 3.6),
         {S::Neural, S::DownSamplerB, S::Scaler},
         {{S::Neural, input, {32, 32, 200, 320}},
          {S::DownSamplerB, {32, 32, 200, 320}, {32, 32, 200, 288}},
          {S::Scaler, {32, 32, 200, 288}, {0, 0, 300, 288}}}},
        {"0.5x1.2",
         Factors(0.5, 1.2),
         {S::DownSamplerA, S::Scaler},
         {{S::DownSamplerA, input, {32, 32, 50, 80}}, {S::Scaler, {32, 32, 50, 80}, {0, 0, 50, 96}}}},
        {"2x1", Factors(2, 1), {S::Neural}, {{S::Neural, input, {0, 0, 200, 80}}}},
        {"4x4", Factors(4, 4), {S::Neural}, {{S::Neural, input, {0, 0, 400, 320}}}},
        {"8x8",
         Factors(8, 8),
         {S::Neural, S::Scaler},
         {{S::Neural, input, {32, 32, 400, 320}}, {S::Scaler, {32, 32, 400, 320}, {0, 0, 800, 640}}}},
        {"1x1", Factors(1, 1), {S::Pass}, {}},
        {"1x1 exposure", exposure, {S::Exposure}, {}},
        {"1.2x1.2 artefacts", artefacts, {S::Jpeg, S::Scaler}, {{S::Scaler, input, {0, 0, 120, 96}}}},
        {"2x2 every effect",
         everything,
         {S::Exposure, S::Jpeg, S::Jpeg, S::Jpeg, S::Jpeg, S::Jpeg, S::Neural, S::Crispness, S::SharpenB,
          S::Detail, S::SharpenA, S::Vibrance, S::FilmGrain, S::Cache},
         {{S::Neural, input, {0, 0, 200, 160}}}},
    };
    for (const auto& c : cases)
    {
        const KRibbonMaxPlan plan = PlanKRibbonMax(c.values, kW0, kH0, false);
        ASSERT_TRUE(plan.valid) << c.name;
        EXPECT_EQ(Names(plan.stages), Names(c.stages)) << c.name;
        // Only the rectangles a case lists are compared; those of stages left out of the plan are
        // not looked at.
        for (const StageRects& r : c.rects)
        {
            EXPECT_EQ(RectsOf(plan, r.stage).source, r.source) << c.name << " " << Names({r.stage});
            EXPECT_EQ(RectsOf(plan, r.stage).dest, r.dest) << c.name << " " << Names({r.stage});
        }
    }
}

TEST(KRibbonMaxPlan, StageValues)
{
    // artefact passes: x = (Reduce Artifacts / 100)^1.2 * 4.7, one pass per started unit
    KRibbonMaxValues v = Factors(2, 2);
    v.reduceArtifacts = 0.25;
    // 0.25^1.2 * 4.7 is about 0.8905, less than one unit, so there is a single pass at 89.05.
    std::vector<double> amounts = PlanKRibbonMax(v, kW0, kH0, false).jpegAmounts;
    ASSERT_EQ(amounts.size(), 1u);
    EXPECT_NEAR(amounts[0], 89.05, 0.01);
    v.reduceArtifacts = 1;
    amounts = PlanKRibbonMax(v, kW0, kH0, false).jpegAmounts;
    // At full strength x is 4.7: four whole passes of 100 and a fifth with the remaining 0.7,
    // which is 70.
    ASSERT_EQ(amounts.size(), 5u);
    EXPECT_EQ(amounts[0], 100);
    EXPECT_EQ(amounts[3], 100);
    EXPECT_NEAR(amounts[4], 70, 1e-9);

    // crispness share by mean factor
    const double shares[][2] = {{0.5, 0},      {1.03, 0}, {1.1, 0.15}, {1.5, 0.35},
                                {1.75, 0.425}, {2, 0.5},  {4, 1},      {8, 1}};
    // The share is 0 up to 1.03 and stays at 1 from 4 on, with straight lines between the points.
    for (const auto& s : shares)
        EXPECT_NEAR(KRibbonMaxCrispnessFactor(s[0]), s[1], 1e-12) << s[0];
    v = Factors(1.75, 1.75);
    v.crispness = 50;
    KRibbonMaxPlan plan = PlanKRibbonMax(v, kW0, kH0, false);
    // The share scales the crispness value, 50 * 0.425 = 21.25, but not the sharpening intensity
    // below, which is 0.5^0.66666 at this factor.
    EXPECT_NEAR(plan.crispness, 50 * 0.425, 1e-9);
    EXPECT_NEAR(plan.sharpenBIntensity, std::pow(0.5, 0.66666), 1e-12);

    // softening blur: 1.3 below a mean factor of 1, rising to 5.1 at 8, times the softness
    const struct
    {
        double factor, sharpness, blur;
    } blurs[] = {{0.5, 0.5, 0.65}, {2, 0.5, (1.0 / 7 * 3.8 + 1.3) / 2}, {10, 0, 5.1}, {3, 1, 0}};
    for (const auto& b : blurs)
    {
        v = Factors(b.factor, b.factor);
        v.sharpness = b.sharpness;
        plan = PlanKRibbonMax(v, kW0, kH0, false);
        // For factor 2 and sharpness 0.5 the blur is (0.542857 + 1.3) / 2, about 0.921. Factor 10
        // is held at 8 and gives 5.1.
        EXPECT_NEAR(plan.sharpenABlur, b.blur, 1e-9) << b.factor;
        // A blur of 0 must leave the stage out of the plan, not add one that does nothing. This
        // holds here because Factors sets no intensity or radius.
        EXPECT_EQ(plan.Has(S::SharpenA), b.blur > 0) << b.factor;
    }

    // the OpenCL service only when asked for and when it has a network
    for (int type : {0, 1})
        for (bool usable : {false, true})
        {
            v = Factors(2, 2);
            v.type = type;
            // Of the four combinations only type 1 with a usable network picks the service; type 1
            // without one must fall back.
            EXPECT_EQ(PlanKRibbonMax(v, kW0, kH0, usable).useService, type == 1 && usable);
        }
}

// The whole output is rounded: 11 -> 15 gives 15, not the 14 of a truncated
// 15 / 11 * 11; the same for a reduction 23 -> 13.
TEST(KRibbonMaxPlan, TargetSizeIsRounded)
{
    EXPECT_EQ(KRibbonMaxTargetSize(11, 15, 11), 15);
    EXPECT_EQ(KRibbonMaxTargetSize(23, 13, 23), 13);
    // 500 source pixels go to 2000, a factor of 4, and the target is that factor times the whole
    // input of 1000, not the 2000 of the visible part.
    EXPECT_EQ(KRibbonMaxTargetSize(1000, 2000, 500), 4000); // a partial source rectangle
    KRibbonMaxValues v;
    v.sourceWidth = 11;
    v.sourceHeight = 23;
    v.destWidth = 15;
    v.destHeight = 13;
    const KRibbonMaxPlan plan = PlanKRibbonMax(v, 11, 23, false);
    EXPECT_EQ(plan.targetWidth, 15);
    EXPECT_EQ(plan.targetHeight, 13);
    // The height is reduced and the width enlarged by about 1.36, too little for a doubling, so
    // the scaler is the last stage and must end on the rounded size.
    EXPECT_EQ(plan.scaler.dest, DoubleRect(0, 0, 15, 13));

    // Values without sizes, or an input with a width of 0, give a plan marked invalid, so callers
    // have to check valid before using the rest.
    EXPECT_FALSE(PlanKRibbonMax(KRibbonMaxValues(), 11, 23, false).valid);
    EXPECT_FALSE(PlanKRibbonMax(v, 0, 23, false).valid);
}

TEST(KRibbonMaxPlan, PreviewCacheTagAndTiles)
{
    // The parameters come from the real descriptor, so the tag is built from the names the filter
    // itself uses.
    const GfxFilterInfo info(kKRibbonMaxDescriptor);
    FilterParams params(info.params.c_str());
    params.SetDouble(params.FindParam("sourceWidth"), 400);
    params.SetInt(params.FindParam("destWidth"), 800);
    params.SetDouble(params.FindParam("Crispness"), 40);
    params.SetText(params.FindParam("CacheTag"), "12345");
    const std::string tag = KRibbonMaxCacheTag(params, 2, 2.123456).c_str();
    // The rectangles are left out of the tag because they change as the preview moves; the two
    // factors at its end stand for the scale instead.
    EXPECT_EQ(tag.find("sourceWidth"), std::string::npos);
    EXPECT_EQ(tag.find("destWidth"), std::string::npos);
    EXPECT_NE(tag.find("Crispness=40"), std::string::npos) << tag;
    EXPECT_NE(tag.find("CacheTag=12345"), std::string::npos) << tag;
    // The factors are written with at most three decimals here, 2.123456 as 2.123, so tiny
    // differences in scale share a tag.
    EXPECT_EQ(tag.substr(tag.size() - 8), "\n2|2.123");
    // The separator keeps the factors apart: without it 2, 22 and 22, 2 would both read 222.
    EXPECT_NE(KRibbonMaxCacheTag(params, 2, 22), KRibbonMaxCacheTag(params, 22, 2));

    // The divisions are whole-number ones: 700 / 64 + 1 = 11 rows times 15 * 4 + 4 = 64 gives 704
    // tiles. A picture smaller than 64 still gets 1 * 4 = 4.
    EXPECT_EQ(KRibbonMaxCacheTiles(1000, 700), (700 / 64 + 1) * (1000 / 64 * 4 + 4));
    EXPECT_EQ(KRibbonMaxCacheTiles(63, 63), 4);
}
