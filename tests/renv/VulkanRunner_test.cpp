// The tile loop and the runner on the Vulkan back end (Mesa's lavapipe here):
// the device's own tile processing against the processor back end's tiles,
// stopping, the runner with the Vulkan device forced, and a Vulkan device
// that fails: a run fails with the reason and leaves a zeroed target, never
// a result, and the later runs go to the processor back end.
#include "EsrganTestNetworks.h"

#include "gfxlib/IxaImageAccessor.h"
#include "inference/VulkanBackend.h"
#include "renv/EsrganDevice.h"
#include "renv/RealEsrganRunner.h"
#include "support/TempDir.h"
#include "support/TestPhotos.h"
#include "tessary/IxaImage.h"
#include "vulkan/VulkanFunctions.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

namespace fs = std::filesystem;
namespace vk = inference::vulkan;

inference::Backend* Vulkan()
{
    static const std::unique_ptr<inference::Backend> backend = inference::CreateVulkanBackend();
    return backend.get();
}

#define VULKAN_OR_SKIP()                                                                                     \
    if (!Vulkan())                                                                                           \
    GTEST_SKIP() << "no Vulkan device"

using esrgantest::Output;
using esrgantest::Tiling;

// The same tiles on the processor and on the Vulkan device.
std::pair<EsrganPixels, EsrganPixels> BothWays(const inftest::NetworkFiles& files, const EsrganPixels& in,
                                               const EsrganTiling& t, bool tta = false)
{
    auto cpu = esrgantest::MakeProcessor(files, t, tta);
    auto gpu = esrgantest::MakeProcessor(files, t, tta, Vulkan());
    EsrganPixels a = Output(in, t), b = Output(in, t);
    std::string error;
    if (!cpu || !gpu)
        return {a, b};
    EXPECT_EQ(ProcessTiles(*cpu, in, a, &error), 0) << error;
    EXPECT_EQ(ProcessTiles(*gpu, in, b, &error), 0) << error;
    return {a, b};
}

struct TileCase
{
    const char* name;
    inftest::NetworkFiles (*network)();
    int w, h, samples, tile, overlap;
    bool tta;
};

class VulkanTileLoop : public ::testing::TestWithParam<TileCase>
{
};

// Half floats bring k / 255 back to k exactly, so exact networks may differ
// by a level only where a mean of ninths or the bicubic alpha lands next to
// a half level.
TEST_P(VulkanTileLoop, MatchesTheProcessor)
{
    VULKAN_OR_SKIP();
    const TileCase& c = GetParam();
    const auto [cpu, gpu] =
        BothWays(c.network(), esrgantest::Pattern(c.w, c.h, c.samples), Tiling(c.tile, c.overlap), c.tta);
    EXPECT_EQ(esrgantest::CountDifferences(cpu, gpu, 1), 0);
    RecordProperty("samples_off_by_one", std::to_string(esrgantest::CountDifferences(cpu, gpu, 0)));
}

INSTANTIATE_TEST_SUITE_P(
    Runner, VulkanTileLoop,
    ::testing::Values(TileCase{"IdentityStitched", esrgantest::IdentityX4, 70, 45, 3, 32, 0, false},
                      TileCase{"ShiftOverlapRgba", esrgantest::ShiftX4, 64, 57, 4, 32, 8, false},
                      TileCase{"BoxOneTile", esrgantest::BoxX4, 30, 20, 4, 32, 0, false},
                      // test-time augmentation runs the network on planes
                      TileCase{"BoxAugmented", esrgantest::BoxX4, 40, 33, 3, 32, 0, true}),
    [](const ::testing::TestParamInfo<TileCase>& info) { return std::string(info.param.name); });

// An input with a border of real context around its own area, the last
// tiles reaching into it: the device reads the same context and places the
// same tiles as the processor.
TEST(VulkanTileLoop, ABorderOfRealContextMatchesTheProcessor)
{
    VULKAN_OR_SKIP();
    EsrganTiling t = Tiling(40, 10);
    t.border = 20;
    t.extendX = t.extendY = 10;
    const int own = 60;
    const EsrganPixels in = esrgantest::Pattern(own + 2 * t.border, own / 2 + 2 * t.border, 4);
    auto cpu = esrgantest::MakeProcessor(esrgantest::ShiftX4(), t);
    auto gpu = esrgantest::MakeProcessor(esrgantest::ShiftX4(), t, false, Vulkan());
    ASSERT_TRUE(cpu && gpu);
    EsrganPixels a = Output(EsrganPixels(own, own / 2, 4), t), b = a;
    std::string error;
    ASSERT_EQ(ProcessTiles(*cpu, in, a, &error), 0) << error;
    ASSERT_EQ(ProcessTiles(*gpu, in, b, &error), 0) << error;
    EXPECT_EQ(a.width, 2 * 40 * 4);
    EXPECT_EQ(esrgantest::CountDifferences(a, b, 1), 0);
}

TEST(VulkanTileLoop, RealNetworkWithinTwoLevels)
{
    VULKAN_OR_SKIP();
    const std::string folder = amtest::RealEsrganModelFolder();
    if (folder.empty())
        GTEST_SKIP() << "the networks cannot be fetched";
    const std::string param = amtest::ReadFileBytes(folder + "/realesrgan-x4fast.param");
    const std::string bin = amtest::ReadFileBytes(folder + "/realesrgan-x4fast.bin");
    const EsrganTiling t = Tiling(32, 0);
    RealEsrganProcessor cpu(esrgantest::Cpu(), 0, false), gpu(*Vulkan(), Vulkan()->GetDefaultDevice(), false);
    std::string error;
    for (RealEsrganProcessor* p : {&cpu, &gpu})
    {
        ASSERT_TRUE(p->Load(param.data(), param.size(), reinterpret_cast<const uint8_t*>(bin.data()),
                            bin.size(), &error))
            << error;
        p->tiling = t;
    }
    const EsrganPixels in = esrgantest::Pattern(40, 36, 4);
    EsrganPixels a = Output(in, t), b = Output(in, t);
    ASSERT_EQ(ProcessTiles(cpu, in, a, &error), 0) << error;
    ASSERT_EQ(ProcessTiles(gpu, in, b, &error), 0) << error;
    // x4fast with half-float blobs: within 1.5 levels before rounding
    EXPECT_EQ(esrgantest::CountDifferences(a, b, 2), 0);
}

bool StopAtSecond(float, void* context)
{
    return ++*static_cast<int*>(context) == 2;
}

TEST(VulkanTileLoop, StopsAfterTheTileAskedAndKeepsOnlyFinishedTiles)
{
    VULKAN_OR_SKIP();
    const EsrganPixels in = esrgantest::Pattern(40, 25, 3);
    const EsrganTiling t = Tiling(10, 0);
    auto p = esrgantest::MakeProcessor(esrgantest::IdentityX4(), t, false, Vulkan());
    ASSERT_TRUE(p);
    int calls = 0;
    SetRealEsrganProgress(StopAtSecond, &calls);
    EsrganPixels out = Output(in, t);
    bool aborted = false;
    EXPECT_EQ(ProcessTiles(*p, in, out, nullptr, &aborted), 0);
    SetRealEsrganProgress(nullptr, nullptr);
    EXPECT_TRUE(aborted);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
        {
            const uint8_t v = out.Row(y)[x * 3];
            if (y < 40 && x < 80)
                ASSERT_EQ(v, in.Row(y / 4)[(x / 4) * 3]) << x << ", " << y;
            else
                ASSERT_EQ(v, 0) << x << ", " << y;
        }
}

// Runs of the runner in a child process of their own, since the device
// probe is made once per process.
class VulkanRunner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        esrgantest::ArchiveEntries entries;
        esrgantest::AddNetwork(entries, "realesrgan-x4plus", esrgantest::BoxX4());
        m_data = m_dir.Path() / "models" / "data";
        esrgantest::WriteArchive(m_data, entries);
    }

    // The runner's enlargement of a pattern (RGBA, overlap mode, 3 x 2 tiles of 32 pixels);
    // false with error when it fails.
    bool Enlarge(IxaImage& target, std::string& error)
    {
        IxaImage source(56, 40, PixelFormat(PF_ARGB32));
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 56; ++x)
                source.SetPixelARGB32(x, y,
                                      uint32_t(x * 40 + y * 3) << 24 | uint32_t(x * 9) << 16 |
                                          uint32_t(y * 11) << 8 | uint32_t(x * y));
        target.Create(288, 192, PixelFormat(PF_ARGB32));
        target.Fill(0xffffffff);
        return RunRealEsrganOnImages(
            {"-m", m_data.string(), "-n", "realesrgan-x4plus", "-t", "32", "-O", "8"}, source, target,
            nullptr, nullptr, &error);
    }

    amtest::TempDir m_dir;
    fs::path m_data;
};

bool SameWithin(const IxaImage& a, const IxaImage& b, int levels)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
        {
            const uint32_t p = a.GetPixelARGB32(x, y), q = b.GetPixelARGB32(x, y);
            for (int shift = 0; shift < 32; shift += 8)
                if (std::abs(int((p >> shift) & 255) - int((q >> shift) & 255)) > levels)
                    return false;
        }
    return true;
}

bool AllZero(const IxaImage& image)
{
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (image.GetPixelARGB32(x, y) != 0)
                return false;
    return true;
}

TEST_F(VulkanRunner, ForcedVulkanTilesLikeTheProcessor)
{
    VULKAN_OR_SKIP();
    IxaImage onCpu;
    std::string error;
    const auto forced = [&]
    {
        setenv("AMPLIORA_AI_DEVICE", "vulkan", 1);
        IxaImage onVulkan;
        const bool ok = Enlarge(onVulkan, error) && GetEsrganDevice().backend == EsrganBackendKind::Vulkan &&
                        GetEsrganVulkanFailure().empty();
        // the processor back end in the same child, for the comparison
        ReportEsrganVulkanFailure("the comparison");
        std::exit(ok && Enlarge(onCpu, error) && SameWithin(onVulkan, onCpu, 1) ? 0 : 1);
    };
    EXPECT_EXIT(forced(), ::testing::ExitedWithCode(0), "");
}

// The weights' upload is the first submission, so the tiles' first one is
// lost; allocations from the first fail for the other case.
struct FailingDriver
{
    static inline int calls = 0, failFrom = 0;
    static inline PFN_vkQueueSubmit submit = nullptr;
    static inline PFN_vkAllocateMemory allocate = nullptr;
    static VkResult Submit(VkQueue q, uint32_t n, const VkSubmitInfo* s, VkFence f)
    {
        return ++calls >= failFrom ? VK_ERROR_DEVICE_LOST : submit(q, n, s, f);
    }
    static VkResult Allocate(VkDevice d, const VkMemoryAllocateInfo* i, const VkAllocationCallbacks* a,
                             VkDeviceMemory* m)
    {
        return ++calls >= failFrom ? VK_ERROR_OUT_OF_DEVICE_MEMORY : allocate(d, i, a, m);
    }
    static void LoseDevice(vk::DeviceFunctions& table)
    {
        submit = table.QueueSubmit;
        table.QueueSubmit = &Submit;
    }
    static void FillMemory(vk::DeviceFunctions& table)
    {
        allocate = table.AllocateMemory;
        table.AllocateMemory = &Allocate;
    }
};

TEST_F(VulkanRunner, ALostDeviceFailsTheRunAndLeavesTheNextToTheProcessor)
{
    VULKAN_OR_SKIP();
    const auto lost = [&]
    {
        setenv("AMPLIORA_AI_DEVICE", "vulkan", 1);
        FailingDriver::failFrom = 2;
        vk::SetDeviceHook(&FailingDriver::LoseDevice);
        IxaImage first, second;
        std::string error, unused;
        const bool failed = !Enlarge(first, error) &&
                            error.find("VK_ERROR_DEVICE_LOST") != std::string::npos && AllZero(first) &&
                            !GetEsrganVulkanFailure().empty();
        const bool next = Enlarge(second, unused);
        std::exit(failed && next && !AllZero(second) ? 0 : 1);
    };
    EXPECT_EXIT(lost(), ::testing::ExitedWithCode(0), "");
}

TEST_F(VulkanRunner, ADeviceWithoutMemoryForTheNetworkLeavesTheRunToTheProcessor)
{
    VULKAN_OR_SKIP();
    const auto full = [&]
    {
        setenv("AMPLIORA_AI_DEVICE", "vulkan", 1);
        FailingDriver::failFrom = 1;
        vk::SetDeviceHook(&FailingDriver::FillMemory);
        IxaImage out;
        std::string error;
        const bool ok = Enlarge(out, error) && !AllZero(out) &&
                        GetEsrganVulkanFailure().find("out of device memory") != std::string::npos;
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(full(), ::testing::ExitedWithCode(0), "");
}

} // namespace
