// The system's OpenCL library: pocl's processor device as the project's
// scripts install it, and the loader without any installed driver.
#include "wxfuncs/OpenCLManager.h"

#include "support/ConfigSandbox.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using amtest::ConfigSandbox;

TEST(OpenCLSystem, PoclOffersOneProcessorDevice)
{
    ConfigSandbox sandbox;
    if (!GetOpenCLFunctions())
        GTEST_SKIP() << "no OpenCL library";
    OpenCLManager gpusOnly(false);
    OpenCLManager all(true);
    ASSERT_TRUE(all.IsAvailable());
    ASSERT_GE(all.GetDevices().size(), 1u);
    const OpenCLDeviceInfo& device = *all.GetDevices()[0];
    EXPECT_TRUE(GetOpenCLDeviceType(device.platformIndex, device.deviceIndex) & CL_DEVICE_TYPE_CPU);
    // this machine has no other device, and processor devices are left out
    // by default
    EXPECT_TRUE(gpusOnly.GetDevices().empty());
    std::unique_ptr<OpenCLContext> context(NewOpenCLContext(&all, device));
    ASSERT_TRUE(context->IsValid()) << context->GetStatusText();
    EXPECT_GE(context->GetMaxWorkItemSize(0), 64u);
    EXPECT_GT(context->GetGlobalMemSize(), 0u);
}

TEST(OpenCLSystem, LoaderWithoutDriversReportsNoPlatform)
{
    ConfigSandbox sandbox;
    amtest::TempDir noVendors;
    amtest::ScopedEnv vendors("OCL_ICD_VENDORS", noVendors.Path().string());
    if (!GetOpenCLFunctions())
        GTEST_SKIP() << "no OpenCL library";
    OpenCLManager manager(true);
    EXPECT_FALSE(manager.IsAvailable());
    wxString status;
    EXPECT_TRUE(ReadAppSettingString("OpenCL/Status", status));
    EXPECT_EQ(status, "CL_PLATFORM_NOT_FOUND_KHR");
}
