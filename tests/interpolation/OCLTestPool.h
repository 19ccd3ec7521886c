// Helpers of the OpenCL pool tests: stored benchmark results written as the
// benchmark would, and a manager over the stand-in driver or the system.
#pragma once

#include "interpolation/OCLNetworkPool.h"

#include "wxts/ConfigHelpers.h"

#include <gtest/gtest.h>

namespace ocltest
{

struct StoredResult
{
    int support = OCLBenchmarkConfig::kUsable;
    int optimal = 256;
    int minimal = 16;
    int ratio = 3 * 65536;
    int driverError = 0;
};

inline void Store(const wxString& deviceKey, const StoredResult& r)
{
    const OCLBenchmarkConfig path(deviceKey);
    ASSERT_TRUE(WriteSharedSettingInt(path.SettingPath("Supported"), r.support, true));
    ASSERT_TRUE(WriteSharedSettingInt(path.SettingPath("OptimalParallelism"), r.optimal, true));
    ASSERT_TRUE(WriteSharedSettingInt(path.SettingPath("MinimalParallelism"), r.minimal, true));
    ASSERT_TRUE(WriteSharedSettingInt(path.SettingPath("SpeedRatio"), r.ratio, true));
    ASSERT_TRUE(WriteSharedSettingInt(path.SettingPath("DriverError"), r.driverError, true));
}

inline int StoredInt(const wxString& deviceKey, const char* name)
{
    int value = -12345;
    ReadSharedSettingInt(OCLBenchmarkConfig(deviceKey).SettingPath(name), value);
    return value;
}

inline wxString StoredText(const wxString& deviceKey, const char* name)
{
    wxString value = "(none)";
    ReadSharedSettingString(OCLBenchmarkConfig(deviceKey).SettingPath(name), value);
    return value;
}

} // namespace ocltest
