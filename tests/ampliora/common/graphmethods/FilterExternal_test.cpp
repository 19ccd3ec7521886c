// The AI method: identity, settings and presets, when it is available (a GPU
// tile size and the model archive with the general model), the settings on
// the AI chain's host, a model missing from the archive, the shared tile
// generator dropped before save runs only, and failing saves writing no
// pixel.
#include "graphmethods/FilterExternal.h"

#include "GraphMethodTest.h"
#include "RecordingKind.h"

#include "common/MethodId.h"
#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"
#include "gfxlib/MultiThreadGfxFilterHost.h"
#include "gfxlib/MultiThreadGfxFilterManager.h"
#include "interpolation/ExternalCombinedScaler.h"
#include "korvel/ExternalTileGenerator.h"
#include "support/ArchiveBytes.h"
#include "support/TempDir.h"

#include <filesystem>
#include <optional>

using graphtest::Blank;
using graphtest::CountingAccessor;
using graphtest::RecordedRun;
using graphtest::RecordingKind;
using graphtest::Scene;
using graphtest::TestJob;

namespace
{

// A model archive in a data folder of its own, holding the named models.
class ModelFolder
{
public:
    // Each name becomes a pair of entries, .param and .bin, as the method looks for both. Their
    // contents are placeholders and no usable network, so a run that really loads one fails. The
    // environment variable is set last, when the archive is already in place.
    explicit ModelFolder(const std::vector<std::string>& models)
    {
        std::vector<amtest::Entry> entries;
        for (const std::string& m : models)
        {
            entries.push_back({m + ".param", "7767517\n"});
            entries.push_back({m + ".bin", "weights"});
        }
        std::filesystem::create_directories(m_dir / "data");
        m_dir.WriteFile("data/models.dat", amtest::Archive(entries));
        m_env.emplace("AMPLIORA_DATA_DIR", (m_dir / "data").string());
    }

private:
    amtest::TempDir m_dir;
    // Optional because the path is known only once the constructor has made the folder. It is
    // declared after m_dir and so destroyed before it, which ends the override while the folder
    // still exists.
    std::optional<amtest::ScopedEnv> m_env;
};

class FilterExternalTest : public graphtest::MethodTest<FilterExternal>
{
protected:
    // The cached tile size and the tile generator are shared by the whole process. Without this
    // reset a test would pass its device state and tiles on to the next one.
    void TearDown() override
    {
        MethodTest::TearDown();
        SetCachedEsrganGpuTileSize(0);
        DeleteExternalTileGenerator();
    }

    // A 2x run of a small scene by method for job; false when the method failed.
    bool Run(FilterExternal& method, TestJob& job, CountingAccessor** counting = nullptr)
    {
        source = Scene(20, 16);
        out = Blank(40, 32);
        in = std::make_unique<IxaImageAccessor>(source.get(), 0);
        dest = std::make_unique<CountingAccessor>(out.get());
        if (counting)
            *counting = dest.get();
        // Source 20 x 16 into 40 x 32. The images and accessors are members, so the pointer handed
        // out through counting can still be read after the run, until the next Run replaces the
        // accessor.
        return method.Resize(in.get(), FloatRect(0, 0, 20, 16), dest.get(), IntRect(0, 0, 40, 32), &job);
    }

    // The accessors are declared after the images they work on and are therefore destroyed before
    // them.
    std::unique_ptr<IxaImage> source, out;
    std::unique_ptr<IxaImageAccessor> in;
    std::unique_ptr<CountingAccessor> dest;
};

} // namespace

TEST_F(FilterExternalTest, IdentitySettingsAndPresets)
{
    EXPECT_EQ(prototype->GetId(), MakeMethodId("extr"));
    EXPECT_EQ(prototype->GetName(), "K-Ribbon Max AI");
    EXPECT_EQ(prototype->GetKey(), "kribbonmaxai");
    EXPECT_EQ(prototype->GetSettingsGroupId(), MakeMethodId("krmx"));
    EXPECT_EQ(prototype->GetRequirementMessage(), "K-Ribbon Max AI requires a GPU with Vulkan support");
    // Each row gives the label, the kind, a number, and the short and long option names, in the
    // order in which the settings are defined; the label row has no options.
    graphtest::ExpectSettingRows(
        *prototype,
        {
            {"Reveal fine details", kSettingSwitch, 1, L"norfd", L"disable-revealfinedetails"},
            {"Strength", kSettingNumber, 100, L"rf", L"revealfinedetails"},
            {"Fine-tuning", kSettingLabel, 1, L"", L""},
            {"Sharpness", kSettingNumber, 100, L"sh", L"sharpness"},
            {"Film Grain", kSettingNumber, 100, L"fg", L"filmgrain"},
            {"Crispness", kSettingNumber, 100, L"cr", L"crispness"},
            {"Vividness", kSettingNumber, 100, L"vi", L"vividness"},
            {"Brighten Shadows", kSettingNumber, 100, L"bs", L"brightenshadows"},
            {"Fix Overexposure", kSettingNumber, 100, L"fo", L"fixoverexposure"},
            {"|AI model|General photos & noisy/compressed photos|Photos with very clear details|Photos with "
             "clear details",
             kSettingNumber, 4.9f, L"mo", L"mode"},
        });
    const std::vector<amMethodPreset*> presets = GetAllPresets(*prototype);
    ASSERT_EQ(presets.size(), 25u); // and "Custom-made"
    EXPECT_EQ(presets[0]->name, "General Photos");
    EXPECT_EQ(presets[19]->name, "Human Faces (nearby) - Extra Sharp");
    EXPECT_EQ(presets[23]->name, "Downsize - Extra Sharp");
    // The text follows the order of the settings, but the switch and the label do not appear in
    // it. The two presets compared differ in -mo, which picks the model.
    EXPECT_EQ(presets[2]->ToSettingsText(false), "-rf 20 -sh 100 -fg 20 -cr 17 -vi 0 -bs 0 -fo 0 -mo 0");
    EXPECT_EQ(presets[7]->ToSettingsText(false), "-rf 20 -sh 100 -fg 18 -cr 20 -vi 0 -bs 0 -fo 0 -mo 1");
}

// Available only with a GPU tile size and the general model's two files.
TEST_F(FilterExternalTest, AvailableWithADeviceAndTheModelArchive)
{
    amtest::ScopedEnv none("AMPLIORA_DATA_DIR", "");
    // A tile size above 0 counts as a GPU being present, so the test does not depend on the
    // machine. Here it makes the archive the only thing that can be lacking.
    SetCachedEsrganGpuTileSize(200);
    EXPECT_FALSE(prototype->IsAvailable()); // no archive
    {
        // The archive exists but holds another model, so finding the file alone must not be
        // enough. Its override ends with the block.
        ModelFolder other({"ultrasharp"});
        EXPECT_FALSE(prototype->IsAvailable());
    }
    ModelFolder models({"realesrgan-x4plus"});
    EXPECT_TRUE(prototype->IsAvailable());
    // The complete archive is still in place, so the answer can only change because of the device.
    SetCachedEsrganGpuTileSize(0);
    EXPECT_FALSE(prototype->IsAvailable()); // no device
}

TEST_F(FilterExternalTest, SettingsReachTheAIChain)
{
    ModelFolder models({"realesrgan-x4plus", "ultrasharp", "ultramix_balanced"});
    // Registers a recorder for the chain's descriptor, so that the settings handed over can be
    // read back from Runs().
    RecordingKind chain(kExternalCombinedScalerDescriptor);
    // the parts report their own progress: the tiles do not arrive line by line
    std::vector<bool> fromCollector;
    chain.OnBegin(
        [&](GfxFilterHost* host)
        {
            auto* top = dynamic_cast<MultiThreadGfxFilterHost*>(host);
            // A host of another type is recorded as true, which fails the check at the end instead
            // of passing unnoticed.
            fromCollector.push_back(!top || top->GetManager()->GetProgressFromCollector());
        });
    const struct
    {
        const wchar_t* preset;
        // Options applied on top of the preset. "-mo 1.9" must arrive as model 1, since the
        // fraction is dropped, and "-norfd" must bring the detail to 0.
        const wchar_t* settings;
        int model, detail;
        double sharpness, grain, crispness;
    } cases[] = {
        {L"General Photos", L"", 0, 0, 100, 18, 0},
        {L"Detailed Photos - Extra Sharp", L"", 1, 20, 100, 18, 20},
        {L"Detailed Photos - Soft", L"-mo 1.9", 1, 0, 100, 18, 0},
        {L"Downsize - Extra Sharp", L"-norfd", 0, 0, 100, 10, 0},
    };
    for (const auto& c : cases)
    {
        const auto method = WithPreset(c.preset, c.settings);
        TestJob job;
        job.preview = false;
        ASSERT_TRUE(Run(*method, job)) << method->GetRunError().utf8_str();
        // One recorder serves all cases, so the last entry is the run just made.
        const RecordedRun& run = chain.Runs().back();
        const std::string name = wxString(c.preset).utf8_str().data();
        EXPECT_EQ(RecordingKind::Value(run, "model"), c.model) << name;
        EXPECT_EQ(RecordingKind::Value(run, "Enhance detail"), c.detail) << name;
        EXPECT_EQ(RecordingKind::Value(run, "Sharpness"), c.sharpness) << name;
        EXPECT_EQ(RecordingKind::Value(run, "Film Grain"), c.grain) << name;
        EXPECT_EQ(RecordingKind::Value(run, "Crispness"), c.crispness) << name;
        EXPECT_EQ(RecordingKind::Value(run, "Intensity"), 0) << name;
        EXPECT_EQ(RecordingKind::Value(run, "destWidth"), 40) << name;
        EXPECT_EQ(RecordingKind::Value(run, "sourceWidth"), 20) << name;
    }
    // Compares with a list of the same length holding only false. That would also hold for an
    // empty list, so the next check makes sure that a host was seen at all.
    EXPECT_EQ(fromCollector, std::vector<bool>(fromCollector.size(), false));
    EXPECT_FALSE(fromCollector.empty());
}

TEST_F(FilterExternalTest, ModelMissingFromTheArchiveWritesNothing)
{
    // Only the general model is there, while the chosen preset needs "ultrasharp".
    ModelFolder models({"realesrgan-x4plus"});
    RecordingKind chain(kExternalCombinedScalerDescriptor);
    const auto method = WithPreset(L"Detailed Photos");
    TestJob job;
    job.preview = false;
    CountingAccessor* counting = nullptr;
    EXPECT_FALSE(Run(*method, job, &counting));
    const std::string error = method->GetRunError().utf8_string();
    // A result of 0 from rfind with position 0 means that the message starts with this text. The
    // start and the network name are checked apart because other text stands between them.
    EXPECT_EQ(error.rfind("K-Ribbon Max AI cannot run: the model archive ", 0), 0u) << error;
    EXPECT_NE(error.find("holds no network \"ultrasharp\""), std::string::npos) << error;
    EXPECT_EQ(counting->writes, 0);
    // The chain was never begun, so the missing model is noticed before the run starts and not in
    // the middle of it.
    EXPECT_TRUE(chain.Runs().empty());
}

// Preview tiles are never reused by a save: the generator goes first.
TEST_F(FilterExternalTest, TileGeneratorGoesBeforeSaveRunsOnly)
{
    ModelFolder models({"realesrgan-x4plus"});
    RecordingKind chain(kExternalCombinedScalerDescriptor);
    std::vector<bool> generatorAtBegin;
    chain.OnBegin([&](GfxFilterHost*) { generatorAtBegin.push_back(HasExternalTileGenerator()); });
    // Puts a generator in place as an earlier preview would have left it; TearDown deletes
    // whatever is still installed.
    InstallExternalTileGenerator(new ExternalTileGenerator);
    const auto method = WithPreset(L"General Photos");
    method->SetThreadCount(1);
    TestJob preview;
    ASSERT_TRUE(Run(*method, preview));
    EXPECT_TRUE(HasExternalTileGenerator());
    TestJob save;
    save.preview = false;
    save.save = true;
    ASSERT_TRUE(Run(*method, save));
    EXPECT_FALSE(HasExternalTileGenerator());
    // Taken at the start of each run: the preview still finds the generator, and the save no
    // longer does. It must be dropped before the chain begins, as dropping it afterwards would let
    // the save use preview tiles.
    EXPECT_EQ(generatorAtBegin, (std::vector<bool>{true, false}));
}

// A save fails with its reason: without a device, with the requirement
// before any pixel; with a network the runner cannot load, with the runner's
// message, when at most the row each worker had under way was passed on.
TEST_F(FilterExternalTest, FailingSavesWriteNothing)
{
    ModelFolder models({"realesrgan-x4plus"});
    amtest::ScopedEnv cpu("AMPLIORA_AI_DEVICE", "cpu");
    // Tile size 0 stops at the requirement. Size 32 passes it and fails only when the placeholder
    // network is loaded, by which time both workers may have a row under way, hence the limit of
    // 2.
    const struct
    {
        int tileSize;
        const char* error;
        int rowsAtMost;
    } cases[] = {{0, "K-Ribbon Max AI requires a GPU with Vulkan support", 0},
                 {32, "AI Enlargement failed", 2}};
    for (const auto& c : cases)
    {
        // Clears what the previous case may have left, so that each case has to start its own
        // network.
        DeleteExternalTileGenerator();
        SetCachedEsrganGpuTileSize(c.tileSize);
        const auto method = WithPreset(L"General Photos");
        method->SetThreadCount(2);
        TestJob job;
        job.preview = false;
        job.save = true;
        CountingAccessor* counting = nullptr;
        EXPECT_FALSE(Run(*method, job, &counting)) << c.tileSize;
        const std::string error = method->GetRunError().utf8_string();
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // An upper bound and not an exact count, because it depends on timing how many workers
        // pass on a row before the failure reaches them.
        EXPECT_LE(counting->writes, c.rowsAtMost) << c.tileSize;
    }
}
