// The K-Ribbon Max method: identity, settings and presets, the preset
// mapping onto the chain's parameters, the placement of a partial run in the
// chain's whole output (also when it continues from the preview cache), the
// preview tile cache only for previews, and the real chain over part of an
// image giving that part of the whole.
#include "graphmethods/FilterKRibbonMax.h"

#include "GraphMethodTest.h"
#include "RecordingKind.h"

#include "common/MethodId.h"
#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"
#include "common/PreviewCache.h"
#include "interpolation/KRibbonMax.h"

#include <cmath>

using graphtest::Blank;
using graphtest::CountingAccessor;
using graphtest::RecordedRun;
using graphtest::RecordingKind;
using graphtest::Scene;
using graphtest::TestJob;

namespace
{

using FilterKRibbonMaxTest = graphtest::MethodTest<FilterKRibbonMax>;

} // namespace

// SetUp has already registered the prototype, which the descriptor and preset lookups below rely
// on: they find the method through its place in the registry, so they can't be run on an
// unregistered object.
TEST_F(FilterKRibbonMaxTest, IdentitySettingsAndPresets)
{
    EXPECT_EQ(prototype->GetId(), MakeMethodId("krmx"));
    EXPECT_EQ(prototype->GetName(), "K-Ribbon Max");
    EXPECT_EQ(prototype->GetKey(), "kribbonmax");
    EXPECT_EQ(prototype->GetSettingsGroupId(), MakeMethodId("krmx"));
    EXPECT_TRUE(prototype->IsAvailable());
    // The rows are compared by position, labels included. A wrong row count ends only the helper,
    // since its ASSERT returns from there, and the test then goes on to the presets.
    graphtest::ExpectSettingRows(
        *prototype, {
                        {"Unsharp masking", kSettingSwitch, 1, L"nousm", L"disable-unsharpmasking"},
                        {"Intensity", kSettingNumber, 5, L"in", L"intensity"},
                        {"Radius", kSettingNumber, 10, L"ra", L"radius"},
                        {"Reveal fine details", kSettingSwitch, 1, L"norfd", L"disable-revealfinedetails"},
                        {"Strength", kSettingNumber, 100, L"rf", L"revealfinedetails"},
                        {"Fine-tuning", kSettingLabel, 1, L"", L""},
                        {"Sharpness", kSettingNumber, 100, L"sh", L"sharpness"},
                        {"Film Grain", kSettingNumber, 100, L"fg", L"filmgrain"},
                        {"Artifact Reduction", kSettingNumber, 100, L"ar", L"artifactreduction"},
                        {"Crispness", kSettingNumber, 100, L"cr", L"crispness"},
                        {"Vividness", kSettingNumber, 100, L"vi", L"vividness"},
                        {"Brighten Shadows", kSettingNumber, 100, L"bs", L"brightenshadows"},
                        {"Fix Overexposure", kSettingNumber, 100, L"fo", L"fixoverexposure"},
                    });
    // Comparing whole vectors pins both the order and the number of presets, with "Custom-made"
    // closing the list.
    EXPECT_EQ(graphtest::PresetNames(*prototype), (std::vector<wxString>{"Generic",
                                                                         "Photo - Regular",
                                                                         "Photo - Soft",
                                                                         "Photo - Detailed",
                                                                         "Photo - Extra Detailed",
                                                                         "Photo - Vivid",
                                                                         "Photo - Extra Vivid",
                                                                         "Reduce JPEG Artifacts - Light",
                                                                         "Reduce JPEG Artifacts - Heavy",
                                                                         "Reduce JPEG Artifacts - Extreme",
                                                                         "Graphics - Soft",
                                                                         "Graphics - Detailed",
                                                                         "Graphics - Extra Detailed",
                                                                         "Brighten Shadows",
                                                                         "Fix Overexposure",
                                                                         "Downsize",
                                                                         "Downsize - Soft",
                                                                         "Downsize - Detailed",
                                                                         "Downsize - Extra Detailed",
                                                                         "Custom-made"}));
    // the switches' states as stored: unsharp masking off keeps 1 and 2.5
    const amMethodPreset* soft = FindPreset(*prototype, L"Graphics - Soft", false);
    ASSERT_TRUE(soft);
    // The text holds the stored values, not the effective ones. This preset stores intensity 1,
    // radius 2.5 and strength 30 behind two switches that are off, while the table in
    // PresetsBecomeChainParameters expects 0, 0 and 0 for it. Turning a switch off therefore loses
    // no number.
    EXPECT_EQ(soft->ToSettingsText(false),
              "-nousm -in 1 -ra 2.5 -norfd -rf 30 -sh 75 -fg 10 -ar 0 -cr 0 -vi 0 -bs 0 -fo 0");
}

TEST_F(FilterKRibbonMaxTest, PresetsBecomeChainParameters)
{
    // Each row gives a preset, extra settings text and the chain values expected from both. The
    // extra text is appended to the preset's own, so a key given twice takes its later value. In
    // the last row "-rf 33.7" replaces the preset's strength and arrives as 33: the detail value
    // is cut to a whole number, not rounded to 34.
    const struct
    {
        const wchar_t* preset;
        const wchar_t* settings;
        double intensity, radius;
        int detail;
        double sharpness, grain, artifacts, crispness, vibrance, shadows, overexposure;
    } cases[] = {
        {L"Generic", L"", 0, 0, 30, 85, 20, 6, 40, 0, 0, 0},
        {L"Photo - Extra Detailed", L"", 0.1125, 7.5, 40, 95, 28, 0, 40, 0, 0, 0},
        {L"Graphics - Soft", L"", 0, 0, 0, 75, 10, 0, 0, 0, 0, 0},
        {L"Photo - Extra Vivid", L"", 0, 0, 50, 85, 20, 6, 40, 50, 0, 0},
        {L"Brighten Shadows", L"", 0, 0, 30, 85, 20, 6, 40, 0, 50, 0},
        {L"Fix Overexposure", L"-rf 33.7", 0, 0, 33, 85, 20, 6, 40, 0, 0, 50},
    };
    for (const auto& c : cases)
    {
        // A fresh clone for each row keeps one preset's values from leaking into the next.
        const auto method = WithPreset(c.preset, c.settings);
        const FilterKRibbonMax::ChainSettings s = method->GetChainSettings();
        // The name is copied into a std::string because the UTF-8 buffer is a temporary that ends
        // with this statement, while the messages below still need the text.
        const std::string name = wxString(c.preset).utf8_str().data();
        // Intensity and radius get a tolerance because a value such as 0.1125 has no exact binary
        // form. The other parameters are whole numbers and are compared exactly.
        EXPECT_NEAR(s.intensity, c.intensity, 1e-6) << name;
        EXPECT_NEAR(s.radius, c.radius, 1e-6) << name;
        EXPECT_EQ(s.enhanceDetail, c.detail) << name;
        EXPECT_EQ(s.sharpness, c.sharpness) << name;
        EXPECT_EQ(s.filmGrain, c.grain) << name;
        EXPECT_EQ(s.reduceArtifacts, c.artifacts) << name;
        EXPECT_EQ(s.crispness, c.crispness) << name;
        // The setting shown as "Vividness" travels under the name vibrance from here on, for
        // example 50 for "Photo - Extra Vivid".
        EXPECT_EQ(s.vibrance, c.vibrance) << name;
        EXPECT_EQ(s.brightenShadows, c.shadows) << name;
        EXPECT_EQ(s.fixOverexposure, c.overexposure) << name;
    }

    // ... and reach the chain's host.
    RecordingKind chain(kKRibbonMaxDescriptor);
    const auto method = WithPreset(L"Photo - Extra Detailed");
    auto source = Scene(40, 30);
    auto out = Blank(80, 60);
    IxaImageAccessor in(source.get(), 0), dest(out.get(), 1);
    TestJob job;
    // With preview off the job declines the preview cache, so the picture has to come from the
    // chain.
    job.preview = false;
    ASSERT_TRUE(method->Resize(&in, FloatRect(0, 0, 40, 30), &dest, IntRect(0, 0, 80, 60), &job));
    // The thread count is left at its default here, so only the presence of a run is required. It
    // must be an ASSERT because the first run is read right after.
    ASSERT_FALSE(chain.Runs().empty());
    const RecordedRun& run = chain.Runs()[0];
    EXPECT_NEAR(RecordingKind::Value(run, "Intensity"), 0.1125, 1e-6);
    EXPECT_NEAR(RecordingKind::Value(run, "Radius"), 7.5, 1e-6);
    EXPECT_EQ(RecordingKind::Value(run, "Enhance detail"), 40);
    EXPECT_EQ(RecordingKind::Value(run, "Sharpness"), 95);
    EXPECT_EQ(RecordingKind::Value(run, "Film Grain"), 28);
    EXPECT_EQ(RecordingKind::Value(run, "Reduce Artifacts"), 0);
    EXPECT_EQ(RecordingKind::Value(run, "Crispness"), 40);
    EXPECT_EQ(RecordingKind::Value(run, "Type"), 1);
    EXPECT_EQ(RecordingKind::Value(run, "Preview Caching"), 0);
}

// A source rectangle at (50, 40) enlarged twice sits at (100, 80) of the
// chain's whole output; the destination's rows come from there, and a run
// continued from the preview cache starts that many rows further down.
TEST_F(FilterKRibbonMaxTest, PartialRunSitsInTheWholeOutput)
{
    RecordingKind chain(kKRibbonMaxDescriptor);
    const auto method = WithPreset(L"Generic");
    // One thread keeps the job in a single run, so the recorded rectangle is the whole request and
    // not a band of it.
    method->SetThreadCount(1);
    auto source = Scene(200, 160);
    auto out = Blank(200, 160);
    IxaImageAccessor in(source.get(), 0);
    CountingAccessor dest(out.get());
    TestJob job;
    job.preview = false;
    // The source part of 100 x 80 fills 200 x 160, a factor of 2 both ways. The 200 x 160 source
    // would thus become 400 x 320, and the part's corner moves from (50, 40) to (100, 80).
    ASSERT_TRUE(method->Resize(&in, FloatRect(50, 40, 100, 80), &dest, IntRect(0, 0, 200, 160), &job));
    ASSERT_EQ(chain.Runs().size(), 1u);
    const RecordedRun& run = chain.Runs()[0];
    EXPECT_EQ(run.rect, IntRect(100, 80, 200, 160));
    EXPECT_EQ(RecordingKind::Value(run, "destX"), 100);
    EXPECT_EQ(RecordingKind::Value(run, "destY"), 80);
    EXPECT_EQ(RecordingKind::Value(run, "destWidth"), 200);
    EXPECT_EQ(RecordingKind::Value(run, "destHeight"), 160);
    // The source rectangle stays in source pixels. Only the destination values are moved into the
    // enlarged picture.
    EXPECT_EQ(RecordingKind::Value(run, "sourceX"), 50);
    EXPECT_EQ(RecordingKind::Value(run, "sourceWidth"), 100);
    // the chain's whole output is 400 x 320 (and a pixel of slack)
    EXPECT_EQ(run.destWidth, 401);
    EXPECT_EQ(run.destHeight, 321);
    // The recording chain writes each pixel's position in the whole output into its first two
    // samples, so a misplaced row or column shows in the values. Pixel (11, 13), for instance,
    // must hold 111 and 93. The steps of 13 and 11 sample the picture instead of reading all of
    // it.
    for (int y = 0; y < 160; y += 13)
        for (int x = 0; x < 200; x += 11)
        {
            // Three 16-bit samples per pixel, the default format of Blank.
            const auto* p = reinterpret_cast<const uint16_t*>(out->GetRow(y)) + 3 * x;
            ASSERT_EQ(p[0], x + 100);
            ASSERT_EQ(p[1], y + 80);
        }
    // One write per row means that no row was skipped and none was delivered twice.
    EXPECT_EQ(dest.rowWrites, std::vector<int>(160, 1));

    // 40 rows from the preview cache: the chain renders the rest
    TestJob preview;
    // The same key must be used for storing and by the job, because the method looks the entry up
    // with what the job returns.
    preview.key = 0xC0FFEE;
    // The rows stored are those the first run left in dest. The second run then has 160 - 40 = 120
    // rows to render, starting at 80 + 40 = 120 in the whole output.
    GetPreviewCache()->Store(&dest, IntRect(0, 0, 200, 40), preview.key);
    ASSERT_TRUE(method->Resize(&in, FloatRect(50, 40, 100, 80), &dest, IntRect(0, 0, 200, 160), &preview));
    // The recorder keeps earlier runs, so the continued one is the second entry.
    ASSERT_EQ(chain.Runs().size(), 2u);
    EXPECT_EQ(chain.Runs()[1].rect, IntRect(100, 120, 200, 120));
}

TEST_F(FilterKRibbonMaxTest, TileCacheOnlyForPreviews)
{
    RecordingKind chain(kKRibbonMaxDescriptor);
    const auto method = WithPreset(L"Generic");
    auto source = Scene(30, 20);
    auto out = Blank(60, 40);
    IxaImageAccessor in(source.get(), 0), dest(out.get(), 1);
    TestJob preview;
    preview.memoryTarget = true;
    // The hash has its top bit set on purpose for the check below: printed as unsigned it is
    // 3735928559, whereas a signed conversion would give a negative number.
    preview.sourceHash = 0xDEADBEEF;
    ASSERT_TRUE(method->Resize(&in, FloatRect(0, 0, 30, 20), &dest, IntRect(0, 0, 60, 40), &preview));
    TestJob save;
    // Size, method and source are the same as for the preview, so differences between the two
    // recorded runs come from the job alone.
    save.preview = false;
    save.save = true;
    ASSERT_TRUE(method->Resize(&in, FloatRect(0, 0, 30, 20), &dest, IntRect(0, 0, 60, 40), &save));
    // Two runs show that the save job was rendered anew and not served from what the preview left
    // behind.
    ASSERT_EQ(chain.Runs().size(), 2u);
    const auto tag = [](const RecordedRun& run)
    { return std::string(run.params.GetText(run.params.FindParam("CacheTag")).c_str()); };
    EXPECT_EQ(RecordingKind::Value(chain.Runs()[0], "Preview Caching"), 1);
    EXPECT_EQ(tag(chain.Runs()[0]), "3735928559");
    EXPECT_EQ(RecordingKind::Value(chain.Runs()[1], "Preview Caching"), 0);
    // Outside previews the tag carries no trace of the source hash.
    EXPECT_EQ(tag(chain.Runs()[1]), "t");
}

// The real chain with every stage: a run over part of the image gives the
// same pixels as that part of the whole, on any number of threads.
TEST_F(FilterKRibbonMaxTest, PartOfTheImageIsThatPartOfTheWhole)
{
    const auto method = WithPreset(L"Generic");
    auto source = Scene(48, 36);
    auto whole = Blank(144, 108);
    IxaImageAccessor in(source.get(), 0), all(whole.get(), 1);
    TestJob job;
    job.preview = false;
    // The two runs use different thread counts, 4 and 2, so their work is split at different rows
    // and a seam between bands would break the comparison.
    method->SetThreadCount(4);
    ASSERT_TRUE(method->Resize(&in, FloatRect(0, 0, 48, 36), &all, IntRect(0, 0, 144, 108), &job))
        << method->GetRunError().utf8_str();
    // The part is 20 x 15 source pixels at the same factor of 3 as the whole, 60 x 45. Another
    // factor would make the pixels incomparable.
    auto part = Blank(60, 45);
    IxaImageAccessor cut(part.get(), 1);
    method->SetThreadCount(2);
    ASSERT_TRUE(method->Resize(&in, FloatRect(12, 8, 20, 15), &cut, IntRect(0, 0, 60, 45), &job));
    // The part starts at source (12, 8), so at (36, 24) in the whole. A pixel takes 6 bytes, which
    // puts the start 216 bytes into the row, and 360 bytes are compared.
    for (int y = 0; y < 45; ++y)
        ASSERT_EQ(std::memcmp(part->GetRow(y), whole->GetRow(y + 24) + 36 * 6, 60 * 6), 0) << "row " << y;
}
