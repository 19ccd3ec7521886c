// The device probe: tile sizes over the memory budget, the choice among
// Vulkan devices and the processor, the forcing settings, and the probe of
// this machine as it is.
#include "renv/EsrganDevice.h"
#include "renv/RealEsrganRunner.h"
#include "support/TempDir.h"
#include "tessary/IxaImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace
{

using inference::DeviceInfo;
using inference::DeviceType;

// Builds a device description without touching a driver. With the default of one compute queue, a
// device is usable as long as its budget is above zero.
DeviceInfo Device(int index, const char* name, DeviceType type, int budget, int queues = 1)
{
    DeviceInfo d;
    d.index = index;
    d.name = name;
    d.type = type;
    d.heapBudgetMB = budget;
    d.computeQueues = queues;
    return d;
}

TEST(EsrganDevice, TileSizeFollowsTheMemoryBudget)
{
    // The pairs sit on both sides of each limit. A budget has to exceed 1900, 550 or 190 MB to get
    // the larger tile, so 1900 itself still gives 100. The smallest tile is used even for a budget
    // of zero.
    const std::pair<int, int> table[] = {{4096, 200}, {1901, 200}, {1900, 100}, {551, 100}, {550, 64},
                                         {191, 64},   {190, 32},   {1, 32},     {0, 32}};
    for (const auto& [budget, tile] : table)
        EXPECT_EQ(EsrganTileSizeForBudget(budget), tile) << budget;
}

TEST(EsrganDevice, PrefersARealGpuAndOtherwiseTheProcessorBackEnd)
{
    using Force = EsrganDeviceSettings::Force;
    const DeviceInfo cpu = Device(0, "processor", DeviceType::Cpu, 2048);
    // This is a Vulkan device that runs on the processor. Its type, not its place in the list,
    // keeps it from being chosen automatically.
    const DeviceInfo lavapipe = Device(0, "llvmpipe", DeviceType::Cpu, 1024);
    const DeviceInfo discrete = Device(2, "big", DeviceType::Discrete, 7000, 2);
    const DeviceInfo integrated = Device(1, "small", DeviceType::Integrated, 500);
    // This device and the next lack one requirement each, memory or a compute queue, and either
    // lack rules a device out.
    const DeviceInfo noMemory = Device(3, "broken", DeviceType::Discrete, 0);
    const DeviceInfo noCompute = Device(4, "display only", DeviceType::Discrete, 8000, 0);
    struct Case
    {
        const char* title;
        Force force;
        // Zero leaves the tile size to the budget: 7000 MB gives 200, 500 MB gives 64 and 1024 MB
        // gives 100. Another value replaces that result, but a choice of no device keeps a tile
        // size of 0. Forcing Vulkan accepts a processor-type device, yet does not fall back to the
        // processor back end when no Vulkan device is usable.
        int tileSize;
        std::vector<DeviceInfo> vulkan;
        EsrganBackendKind backend;
        const char* device;
        int tile;
    } cases[] = {
        {"no Vulkan device", Force::Auto, 0, {}, EsrganBackendKind::Cpu, "processor", 200},
        {"only lavapipe", Force::Auto, 0, {lavapipe}, EsrganBackendKind::Cpu, "processor", 200},
        {"integrated and discrete",
         Force::Auto,
         0,
         {lavapipe, integrated, discrete},
         EsrganBackendKind::Vulkan,
         "big",
         200},
        {"integrated", Force::Auto, 0, {integrated}, EsrganBackendKind::Vulkan, "small", 64},
        {"unusable GPUs", Force::Auto, 0, {noMemory, noCompute}, EsrganBackendKind::Cpu, "processor", 200},
        {"forced processor", Force::Cpu, 0, {discrete}, EsrganBackendKind::Cpu, "processor", 200},
        {"forced Vulkan", Force::Vulkan, 0, {lavapipe}, EsrganBackendKind::Vulkan, "llvmpipe", 100},
        {"forced Vulkan, none", Force::Vulkan, 0, {noMemory}, EsrganBackendKind::None, "", 0},
        {"forced off", Force::None, 0, {discrete}, EsrganBackendKind::None, "", 0},
        {"forced tile size", Force::Auto, 64, {}, EsrganBackendKind::Cpu, "processor", 64},
        {"forced tile size on a GPU", Force::Auto, 32, {discrete}, EsrganBackendKind::Vulkan, "big", 32},
        {"forced tile size, off", Force::None, 100, {}, EsrganBackendKind::None, "", 0},
    };
    for (const Case& c : cases)
    {
        EsrganDeviceSettings settings;
        settings.force = c.force;
        settings.tileSize = c.tileSize;
        const EsrganDeviceChoice choice = ChooseEsrganDevice(settings, c.vulkan, cpu);
        EXPECT_EQ(choice.backend, c.backend) << c.title;
        EXPECT_EQ(choice.tileSize, c.tile) << c.title;
        // The note explains the choice, including the choice of no device.
        EXPECT_FALSE(choice.note.empty()) << c.title;
        // Without a back end there is no chosen device whose name could be compared.
        if (c.backend != EsrganBackendKind::None)
        {
            EXPECT_EQ(choice.device.name, c.device) << c.title;
        }
        // A back end is created for each choice except None, which gives null.
        EXPECT_EQ(CreateEsrganBackend(choice) != nullptr, c.backend != EsrganBackendKind::None) << c.title;
    }
    EsrganDeviceSettings automatic;
    // A Vulkan device that was passed over is still named in the note, in quotes.
    EXPECT_NE(ChooseEsrganDevice(automatic, {lavapipe}, cpu).note.find("\"llvmpipe\""), std::string::npos);
}

TEST(EsrganDevice, SettingsComeFromTheEnvironment)
{
    using Force = EsrganDeviceSettings::Force;
    struct Case
    {
        const char* device;
        const char* tile;
        Force force;
        int tileSize;
        // A value that is not accepted sets the problem text and leaves its setting at the
        // default. An unknown device word gives Auto, and a tile size gives 0 when it is 31, 4001
        // or has letters after the number. The lowest size accepted here is 32.
        bool problem;
    } cases[] = {
        {"", "", Force::Auto, 0, false},
        {"auto", "", Force::Auto, 0, false},
        {"none", "", Force::None, 0, false},
        {"cpu", "64", Force::Cpu, 64, false},
        {"vulkan", "200", Force::Vulkan, 200, false},
        {"gpu", "", Force::Auto, 0, true},
        {"", "31", Force::Auto, 0, true},
        {"", "100px", Force::Auto, 0, true},
        {"", "4001", Force::Auto, 0, true},
        {"", "32", Force::Auto, 32, false},
    };
    for (const Case& c : cases)
    {
        // Both variables are set before the settings are read, and both are named in failure
        // messages because either can cause them.
        amtest::ScopedEnv device("AMPLIORA_AI_DEVICE", c.device);
        amtest::ScopedEnv tile("AMPLIORA_AI_TILE_SIZE", c.tile);
        const EsrganDeviceSettings s = ReadEsrganDeviceSettings();
        EXPECT_EQ(s.force, c.force) << c.device << " " << c.tile;
        EXPECT_EQ(s.tileSize, c.tileSize) << c.device << " " << c.tile;
        EXPECT_EQ(s.problem.empty(), !c.problem) << s.problem;
    }
}

// This machine: a Vulkan device that is a real GPU wins, otherwise the
// processor back end does, with a tile size from its budget.
TEST(EsrganDevice, ProbesThisMachine)
{
    std::string problem;
    const auto vulkan = ListVulkanDevices(&problem);
    bool gpu = false;
    for (const auto& d : vulkan)
    {
        // The properties go into the test report, so a run on another machine shows what it was
        // decided on.
        RecordProperty("vulkan_device_" + std::to_string(d.index),
                       d.name + ", " + std::to_string(d.heapBudgetMB) + " MB, " +
                           std::to_string(d.computeQueues) + " queues");
        EXPECT_FALSE(d.name.empty());
        // This repeats the rule for a usable GPU, and the choice further down must agree with it:
        // not a processor type, some memory and at least one compute queue.
        gpu = gpu || (d.type != DeviceType::Cpu && d.heapBudgetMB > 0 && d.computeQueues > 0);
    }
    if (vulkan.empty())
    {
        // An empty list must come with a reason.
        EXPECT_FALSE(problem.empty());
    }
    // Mesa's lavapipe answers wherever it is installed, as the set-up script does.
    if (std::filesystem::exists("/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"))
    {
        bool lavapipe = false;
        for (const auto& d : vulkan)
            lavapipe =
                lavapipe || (d.type == DeviceType::Cpu && d.name.find("llvmpipe") != std::string::npos);
        EXPECT_TRUE(lavapipe) << problem;
    }
    // Default settings are passed in, so this choice depends on the hardware alone and its tile
    // size must follow from the chosen device's budget.
    const EsrganDeviceChoice choice = ProbeEsrganDevice(EsrganDeviceSettings());
    RecordProperty("choice", choice.note);
    EXPECT_EQ(choice.backend, gpu ? EsrganBackendKind::Vulkan : EsrganBackendKind::Cpu) << choice.note;
    EXPECT_EQ(choice.tileSize, EsrganTileSizeForBudget(choice.device.heapBudgetMB));
    // This size comes from the process-wide probe, which has its own settings, so it is checked
    // against the four regular sizes and not against the choice above.
    const int tile = GetEsrganGpuTileSize();
    EXPECT_TRUE(tile == 32 || tile == 64 || tile == 100 || tile == 200) << tile;
    // Equal addresses show that repeated calls return one shared object.
    EXPECT_EQ(&GetEsrganDevice(), &GetEsrganDevice());
}

// The process-wide probe honours the settings; each case runs in a fresh
// process, since the probe is made once per process.
class EsrganDeviceForced : public ::testing::Test
{
protected:
    // The threadsafe style starts the test program again for each death test. A plain fork would
    // inherit a probe already made in this process, and the variables set in the child would come
    // too late.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Reports the tile size as the exit code, which works because the largest size tested, 200, fits
// the 0 to 255 of an exit status. The variables must be set before the first call that probes.
[[noreturn]] void ExitWithTileSize(const char* device, const char* tile)
{
    setenv("AMPLIORA_AI_DEVICE", device, 1);
    setenv("AMPLIORA_AI_TILE_SIZE", tile, 1);
    std::exit(GetEsrganGpuTileSize());
}

TEST_F(EsrganDeviceForced, ProbeOnceWithTheEnvironmentsSettings)
{
    EXPECT_EXIT(ExitWithTileSize("none", ""), ::testing::ExitedWithCode(0), "");
    // Switching the device off wins over a forced tile size, so the result is 0 and not 200.
    EXPECT_EXIT(ExitWithTileSize("none", "200"), ::testing::ExitedWithCode(0), "");
    for (int tile : {32, 64, 100, 200})
    {
        // This holds with or without a GPU, since automatic choice falls back to the processor and
        // the forced size applies to both.
        EXPECT_EXIT(ExitWithTileSize("auto", std::to_string(tile).c_str()), ::testing::ExitedWithCode(tile),
                    "");
        EXPECT_EXIT(ExitWithTileSize("cpu", std::to_string(tile).c_str()), ::testing::ExitedWithCode(tile),
                    "");
    }
    // With no size forced, the expected value is derived here from the processor back end's own
    // budget.
    const int cpuTile = EsrganTileSizeForBudget(inference::CreateCpuBackend()->GetDevices()[0].heapBudgetMB);
    EXPECT_EXIT(ExitWithTileSize("cpu", ""), ::testing::ExitedWithCode(cpuTile), "");
}

// Exits with 0 only if the run fails and the error says that no device is available. A success, or
// a failure for another reason, exits with 1.
[[noreturn]] void RunWithoutDevice()
{
    setenv("AMPLIORA_AI_DEVICE", "none", 1);
    // The target is four times the source in both directions, 8 to 32.
    IxaImage source(8, 8, PixelFormat(PF_RGB24)), target(32, 32, PixelFormat(PF_RGB24));
    std::string error;
    const bool ok = RunRealEsrganOnImages({"-m", "/x/data", "-n", "realesrgan-x4plus", "-t", "32"}, source,
                                          target, nullptr, nullptr, &error);
    std::exit(!ok && error.find("no device can run the AI enlargement") != std::string::npos ? 0 : 1);
}

TEST_F(EsrganDeviceForced, WithoutADeviceRunsFail)
{
    EXPECT_EXIT(RunWithoutDevice(), ::testing::ExitedWithCode(0), "");
}

} // namespace
