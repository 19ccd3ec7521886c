// The pool of OpenCL networks over a stand-in driver: where results are
// stored, which stored values are taken, when results count as decided,
// which devices get networks, and a device whose set-up fails.
#include "interpolation/OCLNetworkPool.h"

#include "OCLTestPool.h"

#include "misc/BuiltInScalingNetwork.h"
#include "support/ConfigSandbox.h"
#include "support/FakeOpenCL.h"

#include <gtest/gtest.h>

using amtest::FakeOpenCL;
using amtest::ScopedFakeOpenCL;
using ocltest::Store;
using ocltest::StoredResult;

namespace
{

// Each test gets its own settings and its own fake driver. Results must be stored, and the fake
// devices changed, before the manager and pool are made, because those read them when constructed.
struct PoolTest : ::testing::Test
{
    amtest::ConfigSandbox sandbox;
    ScopedFakeOpenCL fake;

    // Two GPUs; keys "Fake Platform-Fake GPU-0-0" and "...-0-1".
    void SetUp() override { fake->platforms[0].devices.push_back(FakeOpenCL::Device{}); }
    // Declare the manager before the pool in a test, so that it is destroyed after the pool that
    // uses it.
    std::unique_ptr<OCLNetworkPool> MakePool(OpenCLManager& manager)
    {
        return std::make_unique<OCLNetworkPool>(&manager, BuiltInScalingNetwork, BuiltInScalingNetworkSize);
    }
    // The two devices have the same name, so only the last index tells their stored results apart.
    static constexpr const char* kFirst = "Fake Platform-Fake GPU-0-0";
    static constexpr const char* kSecond = "Fake Platform-Fake GPU-0-1";
};

} // namespace

// Each other character becomes one underscore, so "v1.2-0-1" turns into "v1_2_0_1" and no
// character of a device name can add a level to the settings path.
TEST(OCLBenchmarkConfig, KeysKeepOnlyLettersAndDigits)
{
    EXPECT_EQ(OCLBenchmarkKey("Apple-AMD Radeon Pro 5500M v1.2-0-1"), "Apple_AMD_Radeon_Pro_5500M_v1_2_0_1");
    EXPECT_EQ(OCLBenchmarkConfig("A b-c.d").SettingPath("Supported"),
              "OpenCL/Benchmarks64/A_b_c_d/8/Supported");
}

// Support 0 or 1 is a decision by itself. Support 2 also needs both batch sizes and the ratio to
// be nonzero, since networks are built from them. A driver error or a refusal decides even an
// unmeasured device.
TEST(OCLBenchmarkConfig, DecidedWhenMeasuredOrRuledOut)
{
    amtest::ConfigSandbox sandbox;
    const struct
    {
        int support, optimal, minimal;
        float ratio;
        bool driverError, refused, decided;
    } cases[] = {
        {-1, 0, 0, 0, false, false, false},    {0, 0, 0, 0, false, false, true},
        {1, 0, 0, 0, false, false, true},      {2, 256, 16, 2.5f, false, false, true},
        {2, 0, 16, 2.5f, false, false, false}, {2, 256, 0, 2.5f, false, false, false},
        {2, 256, 16, 0, false, false, false},  {-1, 0, 0, 0, true, false, true},
        {-1, 0, 0, 0, false, true, true},
    };
    for (const auto& c : cases)
    {
        OCLBenchmarkConfig r("device");
        r.SetSupport(c.support);
        r.SetOptimalParallelism(c.optimal);
        r.SetMinimalParallelism(c.minimal);
        r.SetSpeedRatio(c.ratio);
        r.SetDriverError(c.driverError);
        r.SetRefusedByUser(c.refused);
        EXPECT_EQ(r.IsDecided(), c.decided)
            << c.support << " " << c.optimal << " " << c.minimal << " " << c.ratio;
    }
}

// Support must lie in -1 to 2, and the batch sizes of a usable device must be powers of two from
// 16 up. The ratio is stored as a whole number scaled by 65536, so 163840 means 2.5.
TEST(OCLBenchmarkConfig, TakesOnlyValuesTheBenchmarkCanStore)
{
    amtest::ConfigSandbox sandbox;
    const struct
    {
        StoredResult stored;
        bool taken;
    } cases[] = {
        {{2, 4096, 128, 163840, 0}, true},
        {{2, 32768, 65536, 65536, 0}, true},
        {{1, 0, 0, 30000, 0}, true},
        {{2, 1 << 30, 16, 65536, 0}, false}, // would size gigabyte buffers
        {{2, 4096, 1 << 30, 65536, 0}, false},
        {{2, 4000, 128, 65536, 0}, false},
        {{2, 8, 8, 65536, 0}, false},
        {{2, -16, 16, 65536, 0}, false},
        {{2, 4096, 128, -5, 0}, false},
        {{7, 4096, 128, 65536, 0}, false},
        {{-9, 0, 0, 0, 0}, false},
    };
    for (const auto& c : cases)
    {
        Store("device", c.stored);
        OCLBenchmarkConfig r("device");
        const std::string what = std::to_string(c.stored.support) + " " + std::to_string(c.stored.optimal) +
                                 " " + std::to_string(c.stored.minimal);
        if (c.taken)
        {
            EXPECT_EQ(r.GetSupport(), c.stored.support) << what;
            EXPECT_EQ(r.GetOptimalParallelism(), c.stored.optimal) << what;
            EXPECT_EQ(r.GetMinimalParallelism(), c.stored.minimal) << what;
        }
        else
        {
            // One bad value discards the whole result: with a minimum of 1 << 30, the valid
            // optimum of 4096 is dropped too, and the device counts as unmeasured.
            EXPECT_EQ(r.GetSupport(), OCLBenchmarkConfig::kUndecided) << what;
            EXPECT_EQ(r.GetOptimalParallelism(), 0) << what;
            EXPECT_FALSE(r.IsDecided()) << what;
        }
    }
    Store("device", {2, 4096, 128, 163840, 0});
    EXPECT_FLOAT_EQ(OCLBenchmarkConfig("device").GetSpeedRatio(), 2.5f);
    // A successful benchmark leaves this text in place as well, so it does not show that a device
    // was never measured.
    EXPECT_EQ(OCLBenchmarkConfig("never stored").GetStatus(), "Uninitialized");
}

// Save succeeds without writing while nothing has changed, so merely looking at a device leaves no
// trace in the settings.
TEST(OCLBenchmarkConfig, SavesOnlyWhenChanged)
{
    amtest::ConfigSandbox sandbox;
    OCLBenchmarkConfig r("device");
    EXPECT_TRUE(r.Save());
    // StoredInt gives -12345 for a setting that does not exist, which no real value here can be
    // mistaken for.
    EXPECT_EQ(ocltest::StoredInt("device", "Supported"), -12345);
    r.SetDriverError(true);
    EXPECT_TRUE(r.Save());
    EXPECT_EQ(ocltest::StoredInt("device", "DriverError"), 1);
    r.SetSpeedRatio(2.5f);
    r.SetStatus("fine");
    EXPECT_TRUE(r.Save());
    // 2.5 * 65536 = 163840, with no rounding loss.
    EXPECT_EQ(ocltest::StoredInt("device", "SpeedRatio"), 163840);
    EXPECT_EQ(ocltest::StoredText("device", "Status"), "fine");
    // Saving clears the changed mark, so a further Save has nothing to write.
    EXPECT_FALSE(r.IsChanged());
}

// The second device is decided but not usable, so it holds up nothing and gets no network.
TEST_F(PoolTest, OneNetworkPerSwitchedOnUsableDevice)
{
    Store(kFirst, {2, 256, 16, int(3.5 * 65536), 0});
    Store(kSecond, {1, 0, 0, 30000, 0});
    OpenCLManager manager(false);
    auto pool = MakePool(manager);
    EXPECT_FALSE(pool->NeedsBenchmark());
    ASSERT_EQ(pool->GetNetworkCount(), 1u);
    NeuralNetworkOCL* network = pool->GetNetworks()[0];
    EXPECT_EQ(network->GetDevice(), manager.GetDevices()[0].get());
    EXPECT_EQ(network->GetOptimalParallelism(), 256);
    ASSERT_EQ(pool->GetSupportedDevices().size(), 1u);

    // an unrelated, unusable device changes nothing
    manager.SetDeviceEnabled(*manager.GetDevices()[1], false);
    pool->CreateNetworks();
    ASSERT_EQ(pool->GetNetworkCount(), 1u);
    // The same pointer shows that CreateNetworks keeps a network that still fits instead of
    // building it anew.
    EXPECT_EQ(pool->GetNetworks()[0], network);

    manager.SetDeviceEnabled(*manager.GetDevices()[0], false);
    // Once its device is switched off the network leaves the pool, so the pointer taken earlier
    // must not be used from here on; the test asks the pool again.
    pool->CreateNetworks();
    EXPECT_EQ(pool->GetNetworkCount(), 0u);
    manager.SetDeviceEnabled(*manager.GetDevices()[0], true);
    pool->CreateNetworks();
    ASSERT_EQ(pool->GetNetworkCount(), 1u);
    EXPECT_TRUE(pool->GetNetworks()[0]->IsOk());

    // Switching OpenCL off drops the networks and also the manager's library handle. Switching it
    // on brings both back from the stored results, without a call to CreateNetworks.
    pool->SetOpenCLEnabled(false);
    EXPECT_EQ(pool->GetNetworkCount(), 0u);
    EXPECT_EQ(manager.GetHandle(), nullptr);
    pool->SetOpenCLEnabled(true);
    EXPECT_EQ(pool->GetNetworkCount(), 1u);
}

// One undecided device is enough for the pool to ask for a benchmark, even though the other is
// decided.
TEST_F(PoolTest, NoNetworksUntilEveryDeviceIsDecided)
{
    // usable, but without batch sizes: undecided
    Store(kFirst, {2, 0, 0, 3 * 65536, 0});
    Store(kSecond, {1, 0, 0, 30000, 0});
    OpenCLManager manager(false);
    auto pool = MakePool(manager);
    EXPECT_TRUE(pool->NeedsBenchmark());
    EXPECT_EQ(pool->GetNetworkCount(), 0u);
    // The count covers both devices, the already decided second one included.
    EXPECT_EQ(pool->MarkAllRefused(), 2);
    EXPECT_FALSE(pool->NeedsBenchmark());
    // a refusal holds for this run only
    EXPECT_EQ(ocltest::StoredInt(kFirst, "RefusedByUser"), -12345);

    Store(kFirst, {2, 256, 16, 3 * 65536, 0});
    // Stored results are read when a pool is made, so the new values need a new pool.
    auto decided = MakePool(manager);
    EXPECT_EQ(decided->GetNetworkCount(), 1u);
    // Resetting forgets the results in memory only; the stored ones stay until a new measurement
    // is saved, and another pool made now would read them again.
    decided->ResetBenchmarks();
    EXPECT_TRUE(decided->NeedsBenchmark());
    EXPECT_EQ(ocltest::StoredInt(kFirst, "Supported"), 2); // nothing written
}

// Both devices are stored as usable, but the second allows work groups of only 32, which its
// network refuses during set-up. The first must still get its network.
TEST_F(PoolTest, ADeviceThatFailsToSetUpIsLeftOut)
{
    fake->platforms[0].devices[1].maxWorkItem = 32;
    Store(kFirst, {2, 256, 16, 3 * 65536, 0});
    Store(kSecond, {2, 256, 16, 3 * 65536, 0});
    OpenCLManager manager(false);
    auto pool = MakePool(manager);
    ASSERT_EQ(pool->GetNetworkCount(), 1u);
    EXPECT_EQ(pool->GetNetworks()[0]->GetDevice(), manager.GetDevices()[0].get());
    // The failed device stays in this list with its error text, so the list can be longer than
    // that of the networks and the two must not be matched by index.
    ASSERT_EQ(pool->GetSupportedDevices().size(), 2u);
    EXPECT_EQ(pool->GetSupportedDevices()[0].error, "");
    EXPECT_TRUE(pool->GetSupportedDevices()[1].error.Contains("MaxLocalWorkGroupSize too small (32)"));
}

// The set driver error outweighs otherwise usable values. The device counts as decided, so it is
// not measured again, and unlike one that fails to set up it is not listed as supported.
TEST_F(PoolTest, ACrashedBenchmarkRulesTheDeviceOut)
{
    Store(kFirst, {2, 256, 16, 3 * 65536, 1});
    Store(kSecond, {1, 0, 0, 30000, 0});
    OpenCLManager manager(false);
    auto pool = MakePool(manager);
    EXPECT_FALSE(pool->NeedsBenchmark());
    EXPECT_EQ(pool->GetNetworkCount(), 0u);
    EXPECT_TRUE(pool->GetSupportedDevices().empty());
}

TEST_F(PoolTest, StatusWithoutOpenCL)
{
    // A pool without a manager is valid: it answers with a text of its own and never asks for a
    // benchmark.
    OCLNetworkPool none(nullptr, BuiltInScalingNetwork, BuiltInScalingNetworkSize);
    EXPECT_EQ(none.GetStatusText(), "No OpenCL detected.");
    EXPECT_FALSE(none.NeedsBenchmark());
    // Must be written before the manager is made, which then starts without OpenCL; the status
    // differs from that of a missing manager.
    ASSERT_TRUE(WriteAppSettingInt("OpenCL/use", 0));
    OpenCLManager off(false);
    auto pool = MakePool(off);
    EXPECT_EQ(pool->GetStatusText(), "OpenCL could not be found.");
    EXPECT_EQ(pool->GetNetworkCount(), 0u);

    // The shared pool is created even without a manager, so callers find an object until it is
    // destroyed, and null afterwards.
    CreateOCLNetworkPool(nullptr, BuiltInScalingNetwork, BuiltInScalingNetworkSize);
    ASSERT_NE(GetOCLNetworkPool(), nullptr);
    DestroyOCLNetworkPool();
    EXPECT_EQ(GetOCLNetworkPool(), nullptr);
}
