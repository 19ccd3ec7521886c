// What the Vulkan back end says when Vulkan fails: no loader, no driver, a
// device that is lost or out of memory, a blob no storage buffer holds. Each
// is an error with a sentence, never a result; the processor back end runs
// on regardless. Failing drivers are simulated by replacing entry points of
// the real one.
#include "NetworkFiles.h"
#include "VulkanHelpers.h"
#include "inference/VulkanBackend.h"
#include "support/TempDir.h"
#include "vulkan/VulkanFunctions.h"
#include "vulkan/VulkanInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using inference::Tensor;
using inftest::NetworkFiles;
using inftest::Storage;
namespace vk = inference::vulkan;

// The convolution has 3 inputs, 4 outputs and a 3x3 kernel, hence 3 * 4 * 9 = 108 weights, plus 4
// biases. The enlargement doubles both sides, so an input 9 wide comes out 18 wide. The failure
// tests count the submissions and allocations made while this network is prepared; a layer added
// here can shift the n they pass to FailingDevice.
NetworkFiles SmallNetwork()
{
    NetworkFiles files;
    files.Layer("Input", "in", {}, {"data"})
        .Layer("Convolution", "conv", {"data"}, {"x"}, "0=4 1=3 4=1 5=1 6=108 9=2 -23310=1,0.2")
        .Halves(inftest::RandomValues(108, 3, -0.5f, 0.5f))
        .Raw(inftest::RandomValues(4, 4))
        .Layer("Interp", "up", {"x"}, {"output"}, "0=1 1=2.0 2=2.0");
    return files;
}

// A driver table whose chosen entry fails from its n-th call on, for the
// devices opened while the guard lives.
struct FailingDriver
{
    // The state is static because Vulkan entry points are plain functions with no room for a
    // context argument. The count is atomic so that calls from several threads are each counted
    // once.
    static inline std::atomic<int> calls{0};
    // Compared with a count that starts at 1, so 1 would fail the very first call.
    static inline int failFrom = 0;
    static inline VkResult result = VK_SUCCESS;
    // Filled in by the hooks when a device is opened; the replacements forward to these until the
    // failures begin.
    static inline PFN_vkQueueSubmit realSubmit = nullptr;
    static inline PFN_vkAllocateMemory realAllocate = nullptr;

    static VkResult Submit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence)
    {
        // The count goes up before the comparison: with failFrom 2 the first call reaches the
        // driver, and the second and all later ones return result without touching it.
        return ++calls >= failFrom ? result : realSubmit(queue, count, submits, fence);
    }
    static VkResult Allocate(VkDevice device, const VkMemoryAllocateInfo* info,
                             const VkAllocationCallbacks* a, VkDeviceMemory* memory)
    {
        return ++calls >= failFrom ? result : realAllocate(device, info, a, memory);
    }
};

// Guard that arms FailingDriver and installs the hook that patches a new device's function table.
// Create it before the backend under test, as a device opened earlier keeps its real entry points.
// The state behind it is shared, so only one guard may live at a time.
class FailingDevice
{
public:
    // Submissions (or allocations) fail with result from the n-th on.
    FailingDevice(bool allocations, int n, VkResult result)
    {
        FailingDriver::calls = 0;
        FailingDriver::failFrom = n;
        FailingDriver::result = result;
        // Installed last, so that a device opened from here on meets the count and limit already
        // set.
        vk::SetDeviceHook(allocations ? &HookAllocate : &HookSubmit);
    }
    // Removes only the hook. The count, limit and saved pointers stay, so a table already patched
    // can still forward its calls.
    ~FailingDevice() { vk::SetDeviceHook(nullptr); }
    FailingDevice(const FailingDevice&) = delete;
    FailingDevice& operator=(const FailingDevice&) = delete;

private:
    static void HookSubmit(vk::DeviceFunctions& table)
    {
        // The real entry must be saved before it is replaced; in the other order Submit would save
        // itself and call itself without end.
        FailingDriver::realSubmit = table.QueueSubmit;
        table.QueueSubmit = &FailingDriver::Submit;
    }
    static void HookAllocate(vk::DeviceFunctions& table)
    {
        FailingDriver::realAllocate = table.AllocateMemory;
        table.AllocateMemory = &FailingDriver::Allocate;
    }
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(VulkanFailures, NoLoaderMeansNoBackendAndNoFault)
{
    vk::SetLoaderLibrary("libvulkan-absent.so.1");
    std::string error;
    EXPECT_EQ(inference::CreateVulkanBackend({}, &error), nullptr);
    // Restored before the checks so that later tests find the real loader. The check above is an
    // EXPECT, which does not leave the test early, so this line is reached even when it fails.
    vk::SetLoaderLibrary(nullptr);
    // rfind from position 0 finds the text only at the very start, so this tests for a prefix.
    EXPECT_EQ(error.rfind("no Vulkan device", 0), 0u) << error;
    EXPECT_TRUE(Contains(error, "not installed")) << error;
}

TEST(VulkanFailures, NoDriverMeansNoVulkanDevice)
{
    // Vulkan loaders differ in which of these two variables they honour, so both point to a file
    // that does not exist.
    const amtest::ScopedEnv files("VK_ICD_FILENAMES", "/nonexistent/icd.json");
    const amtest::ScopedEnv drivers("VK_DRIVER_FILES", "/nonexistent/icd.json");
    std::string error;
    EXPECT_EQ(inference::CreateVulkanBackend({}, &error), nullptr);
    EXPECT_EQ(error.rfind("no Vulkan device", 0), 0u) << error;
}

TEST(VulkanFailures, ALostDeviceFailsEveryRunWithItsReason)
{
    INFTEST_VULKAN_OR_SKIP(Storage::Fp16, machine);
    // The weights' upload is the first submission; the first run's is lost.
    const FailingDevice lost(false, 2, VK_ERROR_DEVICE_LOST);
    // A backend of its own, made after the guard, so that its device gets the patched table.
    auto backend = inference::CreateVulkanBackend();
    ASSERT_TRUE(backend);
    inference::Network network;
    const NetworkFiles files = SmallNetwork();
    ASSERT_TRUE(inftest::Load(network, files.Param(), files.Bin()));
    auto session = inftest::PrepareOn(*backend, network);
    ASSERT_TRUE(session);
    const Tensor input = inftest::Pattern(9, 7, 3);
    // Starts with a size so that the Empty check below proves a failed run clears it.
    Tensor output(2, 2, 1);
    std::string error;
    EXPECT_FALSE(session->Run(input, output, &error));
    EXPECT_TRUE(output.Empty());
    EXPECT_TRUE(Contains(error, "VK_ERROR_DEVICE_LOST")) << error;
    // Later runs and preparations on that device fail at once.
    error.clear();
    // The first failure names the Vulkan code, later ones say the device was lost. Clearing error
    // in between keeps an old message from satisfying the next check.
    EXPECT_FALSE(session->Run(input, output, &error));
    EXPECT_TRUE(Contains(error, "was lost")) << error;
    error.clear();
    EXPECT_EQ(backend->Prepare(network, backend->GetDefaultDevice(), {}, &error), nullptr);
    EXPECT_TRUE(Contains(error, "was lost")) << error;
    // The processor still serves.
    auto cpu = inftest::Prepare(network);
    ASSERT_TRUE(cpu);
    EXPECT_EQ(inftest::Run(*cpu, input).w, 18);
}

TEST(VulkanFailures, OutOfDeviceMemoryFailsThatRunOnly)
{
    INFTEST_VULKAN_OR_SKIP(Storage::Fp16, machine);
    inference::Network network;
    const NetworkFiles files = SmallNetwork();
    ASSERT_TRUE(inftest::Load(network, files.Param(), files.Bin()));
    // Allocations past the weights' (staging, weights, biases) fail.
    const FailingDevice full(true, 4, VK_ERROR_OUT_OF_DEVICE_MEMORY);
    auto backend = inference::CreateVulkanBackend();
    ASSERT_TRUE(backend);
    auto session = inftest::PrepareOn(*backend, network);
    // Preparing must still succeed: its three allocations stay below the limit of 4, and the first
    // one made by the run is the fourth.
    ASSERT_TRUE(session);
    const Tensor input = inftest::Pattern(9, 7, 3);
    Tensor output;
    std::string error;
    EXPECT_FALSE(session->Run(input, output, &error));
    EXPECT_TRUE(output.Empty());
    EXPECT_TRUE(Contains(error, "out of device memory")) << error;
    // Memory again: the device was not lost, so the next run works.
    FailingDriver::failFrom = 1 << 30;
    // The same session and patched table are used again. Allocate reads failFrom on each call, so
    // raising it is enough to let allocations through.
    EXPECT_TRUE(session->Run(input, output, &error)) << error;
    EXPECT_EQ(output.w, 18);
}

TEST(VulkanFailures, BlobsBeyondOneStorageBufferAreRefusedBeforeAnyWork)
{
    INFTEST_VULKAN_OR_SKIP(Storage::Fp16, backend);
    NetworkFiles files;
    files.Layer("Input", "in", {}, {"data"})
        .Layer("Interp", "huge", {"data"}, {"output"}, "0=1 1=400.0 2=400.0");
    inference::Network network;
    ASSERT_TRUE(inftest::Load(network, files.Param(), files.Bin()));
    auto session = inftest::PrepareOn(*backend, network);
    ASSERT_TRUE(session);
    Tensor output;
    std::string error;
    // The output would be 80000 x 80000 x 4, or 25.6 billion values. Vulkan states the largest
    // storage buffer range in 32 bits, so no device can bind this as one buffer, even at two bytes
    // a value.
    EXPECT_FALSE(session->Run(inftest::Pattern(200, 200, 4), output, &error));
    EXPECT_TRUE(Contains(error, "Interp huge")) << error;
    EXPECT_TRUE(Contains(error, "storage buffer")) << error;
}

TEST(VulkanFailures, BadRequestsAreRefused)
{
    INFTEST_VULKAN_OR_SKIP(Storage::Fp16, backend);
    inference::Network empty;
    std::string error;
    EXPECT_EQ(backend->Prepare(empty, backend->GetDefaultDevice(), {}, &error), nullptr);
    EXPECT_TRUE(Contains(error, "not loaded")) << error;
    inference::Network network;
    const NetworkFiles files = SmallNetwork();
    ASSERT_TRUE(inftest::Load(network, files.Param(), files.Bin()));
    // The device count is the first index past the end of the list.
    EXPECT_EQ(backend->Prepare(network, int(backend->GetDevices().size()), {}, &error), nullptr);
    EXPECT_TRUE(Contains(error, "no Vulkan device")) << error;
    auto session = inftest::PrepareOn(*backend, network);
    ASSERT_TRUE(session);
    Tensor output, wrong(4, 4, 4); // the convolution takes three channels
    EXPECT_FALSE(session->Run(wrong, output, &error));
    EXPECT_TRUE(Contains(error, "Convolution conv")) << error;
    // Now the data is one value short of what the dimensions call for; only the refusal is
    // checked, not its wording.
    wrong.data.pop_back();
    EXPECT_FALSE(session->Run(wrong, output, &error));
}

TEST(VulkanDevices, TheMachinesDevicesAreListedWithTypeAndBudget)
{
    INFTEST_VULKAN_OR_SKIP(Storage::Fp16, backend);
    const auto devices = backend->GetDevices();
    ASSERT_FALSE(devices.empty());
    EXPECT_GE(backend->GetDefaultDevice(), 0);
    EXPECT_LT(backend->GetDefaultDevice(), int(devices.size()));
    for (size_t i = 0; i < devices.size(); ++i)
    {
        // A device's index must equal its place in the list, since Prepare takes that number.
        EXPECT_EQ(devices[i].index, int(i));
        EXPECT_FALSE(devices[i].name.empty());
        EXPECT_GT(devices[i].heapBudgetMB, 0);
        EXPECT_GE(devices[i].computeQueues, 1);
        // llvmpipe is Mesa's software rasteriser, so it must be reported as a processor. Machines
        // without it skip this check.
        if (devices[i].name.find("llvmpipe") != std::string::npos)
        {
            EXPECT_EQ(devices[i].type, inference::DeviceType::Cpu);
        }
    }
}

// Without a driver figure the share is half below 4000 MB and 70 percent from there on, rounded
// down: 3999 gives 1999, 4000 gives 2800, and 8192 gives 5734 from 5734.4. With a driver figure
// the heap size is ignored and the spare 5 bytes are dropped.
TEST(VulkanDevices, HeapBudgetIsTheDriversElseAShareOfTheHeap)
{
    constexpr uint64_t MB = 1 << 20;
    EXPECT_EQ(vk::HeapBudgetMB(2048 * MB, false, 0), 1024); // lavapipe
    EXPECT_EQ(vk::HeapBudgetMB(3999 * MB, false, 0), 1999);
    EXPECT_EQ(vk::HeapBudgetMB(4000 * MB, false, 0), 2800);
    EXPECT_EQ(vk::HeapBudgetMB(8192 * MB, false, 0), 5734);
    EXPECT_EQ(vk::HeapBudgetMB(8192 * MB, true, 6000 * MB + 5), 6000);
    EXPECT_EQ(vk::HeapBudgetMB(0, false, 0), 0);
}

TEST(VulkanDevices, DefaultIsDiscreteThenIntegratedThenOthers)
{
    using inference::DeviceType;
    // Builds devices that carry nothing but a type, so the choice can rest on type and order
    // alone, and returns the chosen index.
    const auto choose = [](std::initializer_list<DeviceType> types)
    {
        std::vector<vk::PhysicalDevice> devices;
        for (DeviceType t : types)
        {
            devices.emplace_back();
            devices.back().info.type = t;
        }
        return vk::ChooseDefaultDevice(devices);
    };
    // An empty list gives -1. Among equals the first wins, and a virtual device goes before a
    // processor.
    EXPECT_EQ(choose({}), -1);
    EXPECT_EQ(choose({DeviceType::Cpu}), 0);
    EXPECT_EQ(choose({DeviceType::Cpu, DeviceType::Integrated, DeviceType::Discrete}), 2);
    EXPECT_EQ(choose({DeviceType::Cpu, DeviceType::Integrated, DeviceType::Integrated}), 1);
    EXPECT_EQ(choose({DeviceType::Cpu, DeviceType::Virtual}), 1);
}

TEST(VulkanSessions, RunsOnSeveralThreadsGiveTheSameResults)
{
    INFTEST_VULKAN_OR_SKIP(Storage::Fp16, backend);
    auto session = inftest::PrepareOn(*backend, SmallNetwork());
    ASSERT_TRUE(session);
    std::vector<Tensor> inputs, alone;
    for (int i = 0; i < 4; ++i)
    {
        // Each input has its own size, from 20 x 9 to 41 x 12, so runs at once need buffers of
        // different sizes from the same session.
        inputs.push_back(inftest::Pattern(20 + i * 7, 9 + i, 3, i));
        alone.push_back(inftest::Run(*session, inputs.back()));
    }
    // Sized before the threads start, so each thread writes only its own element and the vectors
    // never reallocate under them.
    std::vector<Tensor> together(4);
    std::vector<std::string> errors(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i]
                             { session->Run(inputs[size_t(i)], together[size_t(i)], &errors[size_t(i)]); });
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(errors[i].empty()) << errors[i];
        // The runs differ only in timing, so the results must match exactly, with no tolerance.
        EXPECT_EQ(inftest::MaxDifference(together[i], alone[i]), 0.0);
    }
}

} // namespace
