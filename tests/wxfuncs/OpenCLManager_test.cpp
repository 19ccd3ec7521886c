// The OpenCL layer over a stand-in driver: error names, the blacklist, the
// crash guard and the status texts of the enumeration, the manager's
// switches and device list, and contexts with their limits.
#include "wxfuncs/OpenCLManager.h"

#include "support/ConfigSandbox.h"
#include "support/FakeOpenCL.h"

#include "tessary/IxaThread.h"

#include <gtest/gtest.h>

#include <functional>

#include <atomic>

using amtest::ConfigSandbox;
using amtest::FakeOpenCL;
using amtest::ScopedFakeOpenCL;

namespace
{

wxString StoredStatus()
{
    // The starting value stays when no status was ever stored, so a test can tell "nothing
    // written" from any written text.
    wxString status = "(none)";
    ReadAppSettingString("OpenCL/Status", status);
    return status;
}

} // namespace

TEST(OpenCLErrorName, NamesTheStandardCodes)
{
    // The table takes codes from the named ranges, their neighbours -13 and -64, a positive
    // number, and two far-off codes with names of their own. Anything without a name gets the same
    // fallback text.
    const struct
    {
        int code;
        const char* name;
    } cases[] = {
        {0, "CL_SUCCESS"},
        {-5, "CL_OUT_OF_RESOURCES"},
        {-12, "CL_MAP_FAILURE"},
        {-13, "unknown opencl error"},
        {-30, "CL_INVALID_VALUE"},
        {-48, "CL_INVALID_KERNEL"},
        {-63, "CL_INVALID_GLOBAL_WORK_SIZE"},
        {-64, "unknown opencl error"},
        {-1001, "CL_PLATFORM_NOT_FOUND_KHR"},
        {-9999, "NVIDIASPECIFIC invalid read or write to buffer (only from EnQueueNDRnageKernel)"},
        {1, "unknown opencl error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenCLErrorName(c.code), c.name) << c.code;
}

TEST(OpenCLBlacklist, MatchesPiecesInPlatformOrDeviceNamesIgnoringCase)
{
    // The list is split at commas, and the blanks around each piece are dropped. " Intel , AMD "
    // gives "Intel" and "AMD"; the platform "INTEL(R) OpenCL" matches the first, which excludes
    // the device "Iris" although its own name matches nothing.
    const struct
    {
        const char* blacklist;
        const char* platform;
        const char* device;
        bool excluded;
    } cases[] = {
        {"", "Intel(R) OpenCL", "Intel HD Graphics 630", false},
        {"HD Graphics", "Apple", "Intel HD GRAPHICS 630", true},
        {"HD Graphics", "Apple", "AMD Radeon Pro 560", false},
        {" Intel , AMD ", "Apple", "amd radeon", true},
        {" Intel , AMD ", "INTEL(R) OpenCL", "Iris", true},
        {" Intel , AMD ", "NVIDIA CUDA", "GeForce", false},
        // an empty piece is contained in every name
        {"Intel, ,AMD", "NVIDIA CUDA", "GeForce", true},
        {"Intel,", "NVIDIA CUDA", "GeForce", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOpenCLDeviceBlacklisted(c.blacklist, c.platform, c.device), c.excluded)
            << '"' << c.blacklist << "\" " << c.platform << " / " << c.device;
    EXPECT_EQ(DefaultOpenCLBlacklist(), "");
}

TEST(OpenCLEnumeration, SurvivesADriverThatFaultsInThePlatformQuery)
{
    ScopedFakeOpenCL fake;
    fake->crashOnPlatformQuery = true;
    ThreadSafeOpenCLHandle handle;
    // The fault inside the driver call is caught and turned into a count of 0 and a status text,
    // so the process goes on.
    EXPECT_EQ(EnumerateOpenCL(&handle), 0);
    EXPECT_EQ(handle.GetStatusText(), "OpenCL crashed on clGetPlatformIDs");
    // nothing was recorded, so the next request tries again, and neither the
    // guard nor the locks are left behind
    EXPECT_EQ(GetOpenCLPlatformCount(), 0);
    // One query came from EnumerateOpenCL and one from GetOpenCLPlatformCount; a remembered
    // failure would have left the count at 1.
    EXPECT_EQ(fake->platformQueries, 2);
    std::atomic<bool> locked{false};
    // The locks are tried from a second thread, because a lock that allows re-entry would let this
    // thread in again even if the crash had left it held.
    struct Locker : IxaThread
    {
        std::atomic<bool>* done;
        void Run() override
        {
            IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
            IXA_LOCK_GUARD(OpenCLContext::InitLock());
            // Reached only when both locks were obtained, so the flag proves that neither was left
            // behind.
            done->store(true);
        }
    } locker;
    // Must be set before Start, since Run writes through this pointer.
    locker.done = &locked;
    ASSERT_EQ(locker.Start(), IxaThread::kNoError);
    // The wait is limited, so a lock that was never released is reported as a failure here.
    ASSERT_TRUE(locker.WaitForEnd(10000));
    EXPECT_TRUE(locked.load());
    fake->crashOnPlatformQuery = false;
    // With a working driver the next request finds the fake's one device, without any reset after
    // the crash.
    EXPECT_EQ(GetOpenCLDeviceCount(), 1);
}

TEST(OpenCLEnumeration, StatusTellsWhyNoDeviceIsThere)
{
    ScopedFakeOpenCL fake;
    // Each case changes a freshly reset fake through setUp and names the status and device count
    // that must follow. An error in the platform query or the device list shows up as its code
    // name, while a failed device count only makes a platform count as empty.
    const struct
    {
        const char* name;
        std::function<void(FakeOpenCL&)> setUp;
        const char* status;
        int devices;
    } cases[] = {
        {"no platforms", [](FakeOpenCL& f) { f.platforms.clear(); },
         "OpenCL is available, but reports no platforms.", 0},
        {"platform query fails", [](FakeOpenCL& f) { f.errors["clGetPlatformIDs"] = CL_OUT_OF_HOST_MEMORY; },
         "CL_OUT_OF_HOST_MEMORY", 0},
        {"no devices", [](FakeOpenCL& f) { f.platforms[0].devices.clear(); },
         "OpenCL reports 1 platforms, but no available devices.", 0},
        {"device count fails on every platform",
         [](FakeOpenCL& f)
         {
             // A second platform makes the count in the text 2 and shows that the failure on the
             // first does not end the loop over the platforms.
             f.platforms.push_back(f.platforms[0]);
             f.errors["clGetDeviceIDs"] = CL_INVALID_PLATFORM;
         },
         "OpenCL reports 2 platforms, but no available devices.", 0},
        {"device list fails", [](FakeOpenCL& f) { f.errors["clGetDeviceIDs(list)"] = CL_OUT_OF_RESOURCES; },
         "CL_OUT_OF_RESOURCES", 0},
        {"one device", [](FakeOpenCL&) {}, "", 1},
    };
    for (const auto& c : cases)
    {
        // Reset must come before setUp, or a case would inherit the errors and platforms of the
        // one before.
        FakeOpenCL::Get().Reset();
        c.setUp(FakeOpenCL::Get());
        ThreadSafeOpenCLHandle handle;
        EXPECT_EQ(EnumerateOpenCL(&handle), c.devices) << c.name;
        EXPECT_EQ(handle.GetStatusText(), c.status) << c.name;
    }
    // a failed device list discards the whole enumeration: the next request
    // enumerates again
    FakeOpenCL::Get().errors.clear();
    EXPECT_EQ(GetOpenCLDeviceCount(), 1);
}

TEST(OpenCLEnumeration, ReadsNamesWithTheirReturnedSizes)
{
    ScopedFakeOpenCL fake;
    // The accented letter takes two bytes in UTF-8, so the name is right only if it is decoded as
    // UTF-8.
    fake->platforms[0].name = "Caf\xc3\xa9 Platform";
    fake->platforms[0].devices.push_back(FakeOpenCL::Device{std::string(1500, 'x')});
    EXPECT_EQ(GetOpenCLDeviceCount(), 2);
    EXPECT_EQ(GetOpenCLPlatformName(0), wxString::FromUTF8("Caf\xc3\xa9 Platform"));
    EXPECT_EQ(GetOpenCLDeviceName(0, 0), "Fake GPU");
    // A name of 1500 characters is cut to 1023, as with 1024 bytes of which one is the terminating
    // zero.
    EXPECT_EQ(GetOpenCLDeviceName(0, 1), wxString(1023, 'x'));
    // The platform has devices 0 and 1 only; an index past the end gives an empty name.
    EXPECT_EQ(GetOpenCLDeviceName(0, 2), "");
    EXPECT_EQ(GetOpenCLDeviceType(0, 0), uint64_t(CL_DEVICE_TYPE_GPU));

    FakeOpenCL::Get().errors["clGetDeviceInfo(name)"] = CL_INVALID_VALUE;
    // Names are kept from the enumeration, so the error set above takes effect only after the old
    // result is discarded. The replacement name is then built from the platform and device index.
    DiscardOpenCLEnumeration();
    EXPECT_EQ(GetOpenCLDeviceName(0, 1), "UnknownDevice_ 0_ 1");
}

TEST(OpenCLManager, StaysOffWithoutEnumeratingWhenSwitchedOff)
{
    ConfigSandbox sandbox;
    ScopedFakeOpenCL fake;
    // Written before the manager is made, because its constructor already acts on the setting.
    ASSERT_TRUE(WriteAppSettingInt("OpenCL/use", 0));
    OpenCLManager manager(true);
    EXPECT_FALSE(manager.IsEnabled());
    EXPECT_EQ(manager.GetHandle(), nullptr);
    EXPECT_TRUE(manager.GetDevices().empty());
    // Being switched off means that the driver is not called at all, and so no status is stored
    // either.
    EXPECT_EQ(fake->platformQueries, 0);
    EXPECT_EQ(StoredStatus(), "(none)");

    // Switching on saves the setting, enumerates and stores the status in this one call; no new
    // manager is needed.
    manager.SetEnabled(true);
    // Starts at 0, so the 1 below can come only from the stored setting.
    int use = 0;
    EXPECT_TRUE(ReadAppSettingInt("OpenCL/use", use));
    EXPECT_EQ(use, 1);
    EXPECT_EQ(StoredStatus(), "Available.");
    EXPECT_EQ(manager.GetDevices().size(), 1u);
    // Switching off drops the handle and empties the device list, so neither may be used beyond
    // this point.
    manager.SetEnabled(false);
    EXPECT_EQ(manager.GetHandle(), nullptr);
    EXPECT_TRUE(manager.GetDevices().empty());
}

TEST(OpenCLManager, ListsUsableDevicesWithUniqueKeys)
{
    ConfigSandbox sandbox;
    ScopedFakeOpenCL fake;
    FakeOpenCL::Device cpu;
    cpu.name = "Fake CPU";
    cpu.type = CL_DEVICE_TYPE_CPU;
    // Two devices with the same name followed by a CPU: only the indices in the key can tell the
    // first two apart.
    fake->platforms[0].devices = {FakeOpenCL::Device{}, FakeOpenCL::Device{}, cpu};
    fake->platforms.push_back(FakeOpenCL::Platform{"Other", {FakeOpenCL::Device{"Intel HD Graphics"}}});
    ASSERT_TRUE(WriteAppSettingString("OpenCL/Blacklist", " intel "));

    OpenCLManager gpusOnly(false);
    // Of four devices the CPU is left out by the false passed above and the Intel one by the
    // blacklist, which leaves 2.
    ASSERT_EQ(gpusOnly.GetDevices().size(), 2u);
    // The key is platform name, device name, platform index and device index, joined by hyphens.
    EXPECT_EQ(gpusOnly.GetDevices()[0]->deviceKey, "Fake Platform-Fake GPU-0-0");
    EXPECT_EQ(gpusOnly.GetDevices()[1]->deviceKey, "Fake Platform-Fake GPU-0-1");
    EXPECT_EQ(gpusOnly.GetDevices()[1]->deviceIndex, 1);
    EXPECT_EQ(gpusOnly.GetDevices()[1]->handle, gpusOnly.GetHandle());
    // The blacklist only shortens the device list; a blacklisted device can still be asked for its
    // name by its indices.
    EXPECT_EQ(gpusOnly.GetDeviceName(1, 0), "Intel HD Graphics");

    OpenCLManager all(true);
    // With true the CPU is listed as well, but the blacklist still applies: 4 - 1 = 3.
    ASSERT_EQ(all.GetDevices().size(), 3u);
    EXPECT_EQ(all.GetDevices()[2]->deviceKey, "Fake Platform-Fake CPU-0-2");

    // A reference into the manager's list, so it must not be used after the list is emptied, as
    // SetEnabled(false) does.
    const OpenCLDeviceInfo& second = *all.GetDevices()[1];
    EXPECT_TRUE(all.IsDeviceEnabled(second));
    all.SetDeviceEnabled(second, false);
    EXPECT_FALSE(all.IsDeviceEnabled(second));
    // The device with the same name but another key stays on, so the choice is kept per key and
    // not per name.
    EXPECT_TRUE(all.IsDeviceEnabled(*all.GetDevices()[0]));
}

TEST(OpenCLManager, WritesTheReasonWhenNothingIsAvailable)
{
    ConfigSandbox sandbox;
    ScopedFakeOpenCL fake;
    fake->crashOnPlatformQuery = true;
    OpenCLManager manager(true);
    // IsEnabled tells what the setting asks for and IsAvailable what the enumeration found; a
    // crash changes only the second.
    EXPECT_TRUE(manager.IsEnabled());
    EXPECT_FALSE(manager.IsAvailable());
    EXPECT_EQ(manager.GetHandle(), nullptr);
    EXPECT_EQ(StoredStatus(), "OpenCL crashed on clGetPlatformIDs");
}

TEST(OpenCLContext, ReportsWhyItCouldNotBeMade)
{
    ScopedFakeOpenCL fake;
    OpenCLDeviceInfo device;
    device.platformIndex = 0;
    device.deviceIndex = 0;
    {
        // Creation hands back an object even when it fails, so callers must ask IsValid and not
        // compare with null. The block destroys each context before the fake's errors change.
        std::unique_ptr<OpenCLContext> context(NewOpenCLContext(nullptr, device));
        EXPECT_TRUE(context->IsValid());
        EXPECT_NE(context->GetQueue(), nullptr);
    }
    fake->errors["clCreateContext"] = CL_OUT_OF_HOST_MEMORY;
    {
        std::unique_ptr<OpenCLContext> context(NewOpenCLContext(nullptr, device));
        EXPECT_FALSE(context->IsValid());
        EXPECT_EQ(context->GetStatusText(), "clCreateContext failed:CL_OUT_OF_HOST_MEMORY");
    }
    // Assigning a new map also removes the clCreateContext error, so creation now gets as far as
    // the queue and fails there.
    fake->errors = {{"clCreateCommandQueue", CL_INVALID_DEVICE}};
    {
        std::unique_ptr<OpenCLContext> context(NewOpenCLContext(nullptr, device));
        EXPECT_FALSE(context->IsValid());
        EXPECT_EQ(context->GetStatusText(), "clCreateQueue failed:CL_INVALID_DEVICE");
    }
    device.deviceIndex = 5;
    std::unique_ptr<OpenCLContext> missing(NewOpenCLContext(nullptr, device));
    EXPECT_FALSE(missing->IsValid());
}

TEST(OpenCLContext, ReadsTheDeviceLimits)
{
    ScopedFakeOpenCL fake;
    // A reference into the fake, so the changes made below after Init reach the driver's later
    // answers.
    FakeOpenCL::Device& d = fake->platforms[0].devices[0];
    d.dimensions = 2;
    d.maxWorkItem = 48;
    d.maxWorkGroup = 256;
    d.kernelWorkGroup = 192;
    d.localMem = 32768;
    // Converted before the shift, because 3 << 30 is 3221225472 and does not fit a 32-bit int.
    d.globalMem = cl_ulong(3) << 30;
    OpenCLContext context;
    ASSERT_TRUE(context.Init(0, 0));
    EXPECT_EQ(context.GetMaxWorkItemSize(0), 48u);
    EXPECT_EQ(context.GetMaxWorkItemSize(1), 48u);
    // The device has 2 dimensions, so 0 and 1 are valid and index 2 gives 0.
    EXPECT_EQ(context.GetMaxWorkItemSize(2), 0u);
    // The fake now returns the sizes as 32-bit values; the context must still read 48 and not join
    // two neighbouring values into one.
    d.sizesAs32Bit = true;
    EXPECT_EQ(context.GetMaxWorkItemSize(1), 48u);
    EXPECT_EQ(context.GetKernelWorkGroupSize(nullptr), 192u);
    d.kernelWorkGroup = 1024;
    // The result is the smaller of the kernel's and the device's limit: 192 against 256 gave 192
    // above, 1024 against 256 gives 256. It also shows that the limit is asked for again on each
    // call.
    EXPECT_EQ(context.GetKernelWorkGroupSize(nullptr), 256u);
    EXPECT_EQ(context.GetLocalMemSize(), 32768u);
    EXPECT_EQ(context.GetGlobalMemSize(), uint64_t(3) << 30);
    // A failed query gives 0 and leaves the error name in the status text, which is how a caller
    // can tell it from a real size.
    fake->errors["clGetDeviceInfo"] = CL_INVALID_DEVICE;
    EXPECT_EQ(context.GetGlobalMemSize(), 0u);
    EXPECT_EQ(context.GetStatusText(), "CL_INVALID_DEVICE");
}
