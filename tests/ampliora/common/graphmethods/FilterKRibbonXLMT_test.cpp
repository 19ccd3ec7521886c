// The K-Ribbon XL method: identity and settings, the preset mapping, the
// dither and unsharp-mask paths, runs through the threaded engine, and the
// preview cache with and without the unsharp mask.
#include "graphmethods/FilterKRibbonXLMT.h"

#include "GraphMethodTest.h"
#include "QvxTestSupport.h"

#include "common/MethodId.h"
#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"
#include "interpolation/QvxView2WithUsmDetail.h"

#include <cmath>

using graphtest::Blank;
using graphtest::CountingAccessor;
using graphtest::SamePixels;
using graphtest::Scene;
using graphtest::TestJob;

namespace
{

// Adds a resize of the whole source to the shared fixture. A test gets the finished image or null,
// and may ask for the accessor to see how often each row was written.
class FilterKRibbonXLMTTest : public graphtest::MethodTest<FilterKRibbonXLMT>
{
protected:
    // source enlarged (or reduced) to w x h with a method on threads.
    std::unique_ptr<IxaImage> Resize(FilterKRibbonXLMT& method, IxaImage& source, int w, int h, int threads,
                                     TestJob* job = nullptr, CountingAccessor** counting = nullptr)
    {
        method.SetThreadCount(threads);
        // The output takes the source's format, so an RGB24 source also tests an 8-bit
        // destination.
        auto out = Blank(w, h, source.GetFormat());
        IxaImageAccessor in(&source, 0);
        auto target = std::make_unique<CountingAccessor>(out.get());
        TestJob local;
        local.preview = false;
        // Without a job from the caller the run declines the preview cache, so reference pictures
        // neither use nor disturb its entries.
        const bool ok =
            method.Resize(&in, FloatRect(0, 0, float(source.GetWidth()), float(source.GetHeight())),
                          target.get(), IntRect(0, 0, w, h), job ? job : &local);
        // The accessor moves into the fixture only when asked for; otherwise it ends with this
        // call.
        if (counting)
            *counting = (kept = std::move(target)).get();
        // Null stands for a failed or aborted run, so the tests check the pointer before they
        // compare pixels.
        return ok ? std::move(out) : nullptr;
    }

    // Owns the accessor handed out through counting. The pointer is good until the next call that
    // asks for one, and its pixel access only as long as the returned image lives.
    std::unique_ptr<CountingAccessor> kept;
};

// Switches the unsharp mask on with Intensity and Radius.
void SetUnsharpMask(Filter& method, float intensity, float radius)
{
    // The indices are positions in the descriptor table: 0 the switch, 1 Intensity, 2 Radius. The
    // value 1 means on, although the switch's key reads "nousm".
    method.values[0]->Set(1, 1);
    method.values[1]->Set(1, intensity);
    method.values[2]->Set(1, radius);
}

} // namespace

TEST_F(FilterKRibbonXLMTTest, IdentityAndSettings)
{
    EXPECT_EQ(prototype->GetId(), MakeMethodId("krxl"));
    EXPECT_EQ(prototype->GetName(), "K-Ribbon XL");
    EXPECT_EQ(prototype->GetKey(), "kribbonxl");
    // The order matters beyond display, since SetUnsharpMask and the SetValue call further down
    // address settings by position. The label row counts too, which puts "Artificial Detail" at 7.
    graphtest::ExpectSettingRows(
        *prototype, {
                        {"Unsharp masking", kSettingSwitch, 1, L"nousm", L"disable-unsharpmasking"},
                        {"Intensity", kSettingNumber, 5, L"in", L"intensity"},
                        {"Radius", kSettingNumber, 10, L"ra", L"radius"},
                        {"Reveal fine details", kSettingSwitch, 1, L"norfd", L"disable-revealfinedetails"},
                        {"Strength", kSettingNumber, 100, L"rf", L"revealfinedetails"},
                        {"Fine-tuning", kSettingLabel, 1, L"", L""},
                        {"Sharpness", kSettingNumber, 100, L"sh", L"sharpness"},
                        {"Artificial Detail", kSettingNumber, 100, L"de", L"detail"},
                        {"Edge Boost", kSettingNumber, 100, L"eb", L"edgeboost"},
                        {"Detail Boost", kSettingNumber, 100, L"db", L"detailboost"},
                    });
    // the built-in presets in order, then "Custom-made"
    EXPECT_EQ(graphtest::PresetNames(*prototype),
              (std::vector<wxString>{"Generic", "Photo - Soft", "Photo - Detailed", "Graphics",
                                     "Reduce noise/artifacts", "Text", "Downsize", "Downsize - Soft",
                                     "Downsize - Detailed", "Custom-made"}));
    EXPECT_EQ(GetDefaultPreset(*prototype)->name, "Generic");
}

TEST_F(FilterKRibbonXLMTTest, PresetsMapOntoTheEngine)
{
    // Sharpness is listed as the setting's 0 to 100 value and converted below. Boosts and dither
    // are listed as the fractions the engine gets.
    const struct
    {
        const wchar_t* preset;
        double sh, eb, db;
        int enhance;
        double dither;
    } rows[] = {
        {L"Generic", 90, 0.2, 0.2, 40, 0.25},
        {L"Photo - Soft", 70, 0.2, 0.2, 25, 0.25},
        {L"Photo - Detailed", 100, 0.25, 0.25, 65, 0.35},
        {L"Graphics", 100, 0.5, 0.15, 25, 0.2},
        {L"Reduce noise/artifacts", 0, 0, 0.6, 55, 0.25},
        {L"Text", 100, 0.75, 1.0, 0, 0},
        {L"Downsize", 0, 0, 0, 45, 0.15},
        {L"Downsize - Soft", 0, 0, 0, 0, 0.15},
        {L"Downsize - Detailed", 0, 0, 0, 75, 0.15},
    };
    for (const auto& r : rows)
    {
        const auto method = WithPreset(r.preset);
        const FilterKRibbonXLMT::EngineSettings e = method->GetEngineSettings();
        const std::string name = wxString(r.preset).utf8_str().data();
        // Sharpness follows a square root, so low settings act strongly: 100 gives 1.5, 70 still
        // gives about 1.255, and 0 gives 0.
        EXPECT_NEAR(e.sharpness, 0.15 * std::sqrt(r.sh), 1e-6) << name;
        EXPECT_NEAR(e.edgeBoost, r.eb, 1e-6) << name;
        EXPECT_NEAR(e.detailBoost, r.db, 1e-6) << name;
        EXPECT_EQ(e.enhanceDetail, r.enhance) << name;
        EXPECT_FALSE(e.unsharp) << name;
        EXPECT_NEAR(e.ditherAmount, r.dither, 1e-6) << name;
        // The amplitude is the dither fraction in units of 1/65536, cut to a whole number: 0.35
        // gives 22937.6 and so 22937. The small addition keeps a product just below a whole number
        // from losing one.
        EXPECT_EQ(e.viewDitherAmplitude, int(r.dither * 65536 + 1e-6)) << name;
    }
    // A literal result for setting 90 checks the formula without repeating it.
    EXPECT_NEAR(WithPreset(L"Generic")->GetEngineSettings().sharpness, 1.4230249, 1e-6);
}

TEST_F(FilterKRibbonXLMTTest, DitherAndUnsharpMaskPaths)
{
    // The detail setting is divided by 100. At 100 the amplitude is 65536, one more than a 16-bit
    // value can hold.
    const struct
    {
        const wchar_t* settings;
        bool unsharp;
        double intensity, radius, dither;
        int viewAmplitude;
    } rows[] = {
        {L"-de 0", false, 0, 0, 0, 0},
        {L"-de 25", false, 0, 0, 0.25, 16384},
        {L"-de 100", false, 0, 0, 1, 65536},
    };
    for (const auto& r : rows)
    {
        const auto e = WithPreset(L"Generic", r.settings)->GetEngineSettings();
        EXPECT_EQ(e.unsharp, r.unsharp) << wxString(r.settings).utf8_str();
        EXPECT_NEAR(e.ditherAmount, r.dither, 1e-6);
        EXPECT_EQ(e.viewDitherAmplitude, r.viewAmplitude) << wxString(r.settings).utf8_str();
    }
    // "nousm" on turns the unsharp mask on (three quarters of Intensity and
    // Radius), which then dithers, also with "de" 0
    auto usm = WithPreset(L"Generic", "-de 0");
    // Intensity 2 becomes 1.5 and Radius 4 becomes 3, both exact in binary, so no tolerance is
    // needed.
    SetUnsharpMask(*usm, 2, 4);
    auto e = usm->GetEngineSettings();
    EXPECT_TRUE(e.unsharp);
    EXPECT_DOUBLE_EQ(e.unsharpIntensity, 1.5);
    EXPECT_DOUBLE_EQ(e.unsharpRadius, 3);
    EXPECT_EQ(e.ditherAmount, 0);
    EXPECT_EQ(e.viewDitherAmplitude, 0);
    // Index 7 is "Artificial Detail". The settings are fetched again afterwards because the
    // earlier result does not follow the change.
    usm->SetValue(7, 25);
    e = usm->GetEngineSettings();
    EXPECT_NEAR(e.ditherAmount, 0.25, 1e-6);
    EXPECT_EQ(e.viewDitherAmplitude, 0); // the unsharp mask dithers
}

// Without detail filter and dither the method is the engine with the mapped
// parameters, on every number of threads.
TEST_F(FilterKRibbonXLMTTest, TextIsTheEngineWithItsParameters)
{
    auto source = Scene(37, 29);
    auto method = WithPreset(L"Text");
    // These are the values "Text" maps to: 0.15 * sqrt(100) = 1.5, then 0.75 and 1.0. They must
    // change together with that preset's row above.
    qvxtest::Tuning t;
    t.sharpness = 1.5;
    t.edgeBoost = 0.75;
    t.detailBoost = 1.0;
    // The reference comes from the engine called directly, without the method, at three times the
    // source size.
    auto expect = qvxtest::RunDirect(&CreateQvxView2WithUsmDetail, kQvxView2WithUsmDetailDescriptor, *source,
                                     111, 87, t, PixelFormat(PF_RGB48));
    for (int threads : {1, 4, 8})
    {
        auto out = Resize(*method, *source, 111, 87, threads);
        ASSERT_TRUE(out);
        EXPECT_TRUE(SamePixels(*out, *expect)) << threads;
    }
}

TEST_F(FilterKRibbonXLMTTest, EveryPresetGivesTheSameBytesOnOneAndEightThreads)
{
    auto source = Scene(48, 36);
    // Only built-in presets are tried, each enlarged by 2.5 and reduced to 30 x 22, where the two
    // factors differ slightly (0.625 and about 0.611).
    for (const amMethodPreset* preset : GetBuiltInPresets(*prototype))
        for (const auto& size : {std::pair{120, 90}, std::pair{30, 22}})
        {
            auto method = WithPreset(preset->name.wc_str());
            auto one = Resize(*method, *source, size.first, size.second, 1);
            auto eight = Resize(*method, *source, size.first, size.second, 8);
            ASSERT_TRUE(one && eight);
            EXPECT_TRUE(SamePixels(*one, *eight)) << preset->name.utf8_str().data() << " " << size.first;
        }
    // 8-bit destinations and the unsharp mask
    auto source8 = Scene(48, 36, PixelFormat(PF_RGB24));
    auto method = WithPreset(L"Generic");
    SetUnsharpMask(*method, 2, 2);
    // The same method object serves both runs, one after the other. Only its thread count changes
    // in between.
    auto one = Resize(*method, *source8, 100, 75, 1), eight = Resize(*method, *source8, 100, 75, 8);
    ASSERT_TRUE(one && eight);
    EXPECT_TRUE(SamePixels(*one, *eight));
}

TEST_F(FilterKRibbonXLMTTest, AContinuedPreviewEqualsOneRun)
{
    auto source = Scene(40, 30);
    auto method = WithPreset(L"Generic");
    // The reference is made before anything is cached, with the local job that leaves the cache
    // alone.
    auto whole = Resize(*method, *source, 100, 75, 4);
    ASSERT_TRUE(whole);

    // a preview whose first 30 lines are in the cache
    TestJob job;
    {
        // The cached rows are cut from the finished picture, so a difference found later can only
        // come from the 45 rows rendered after them or from the join.
        CountingAccessor first(whole.get());
        GetPreviewCache()->Store(&first, IntRect(0, 0, 100, 30), job.key);
    }
    CountingAccessor* counting = nullptr;
    auto continued = Resize(*method, *source, 100, 75, 4, &job, &counting);
    ASSERT_TRUE(continued);
    EXPECT_TRUE(SamePixels(*continued, *whole));
    // Cached rows are copied once and the remaining ones rendered once; a 2 here would mean that a
    // cached row was rendered again.
    for (int y = 0; y < 75; ++y)
        EXPECT_EQ(counting->rowWrites[size_t(y)], 1) << y;
    // The entry has grown from 30 lines to the full height, so the next preview needs no
    // rendering.
    EXPECT_EQ(GetPreviewCache()->Find(job.key)->lineCount, 75);
}

// With the unsharp mask an unfinished entry is not continued from: the rows
// above its end would be sharpened without their neighbours.
TEST_F(FilterKRibbonXLMTTest, WithTheUnsharpMaskOnlyFinishedPreviewsAreKept)
{
    auto source = Scene(40, 30);
    auto method = WithPreset(L"Generic");
    SetUnsharpMask(*method, 2, 2);
    ASSERT_TRUE(method->GetEngineSettings().unsharp);
    auto whole = Resize(*method, *source, 100, 75, 2);
    ASSERT_TRUE(whole);

    TestJob job;
    int questions = 0;
    // The job aborts at the fourth question. The counter is a plain int, which is fine only
    // because this run uses one thread.
    job.abortWhen = [&] { return ++questions > 3; };
    method->SetThreadCount(1);
    EXPECT_FALSE(Resize(*method, *source, 100, 75, 1, &job));
    // The aborted run must leave no entry, not even a partial one.
    EXPECT_FALSE(GetPreviewCache()->Find(job.key));

    // The planted rows are a flat fill unlike the real picture, so continuing from them would fail
    // the comparison below.
    auto blank = Blank(100, 75);
    {
        CountingAccessor planted(blank.get());
        GetPreviewCache()->Store(&planted, IntRect(0, 0, 100, 30), job.key);
    }
    // An empty function makes IsAborted answer false, so this run can finish.
    job.abortWhen = nullptr;
    auto again = Resize(*method, *source, 100, 75, 2, &job);
    ASSERT_TRUE(again);
    EXPECT_TRUE(SamePixels(*again, *whole));
    // The finished picture has replaced the planted 30 lines.
    EXPECT_EQ(GetPreviewCache()->Find(job.key)->lineCount, 75);
}

TEST_F(FilterKRibbonXLMTTest, DownsizingAFlatImageKeepsItFlat)
{
    auto flat = Blank(90, 60);
    // This preset has zero sharpness, boosts and detail, and "-de 0" removes its remaining dither
    // of 0.15. Dither noise would make an exact comparison of a flat image impossible.
    auto method = WithPreset(L"Downsize - Soft", "-de 0");
    auto out = Resize(*method, *flat, 30, 20, 3);
    ASSERT_TRUE(out);
    // Blank fills bytes with 0x5A, so each 16-bit sample is 0x5A5A. The middle sample of each
    // pixel is compared.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(reinterpret_cast<uint16_t*>(out->GetRow(y))[x * 3 + 1], 0x5A5A);
}
