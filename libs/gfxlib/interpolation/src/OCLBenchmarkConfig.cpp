// One device's stored benchmark result.
#include "interpolation/OCLNetworkPool.h"

#include "wxts/ConfigHelpers.h"

#include <cmath>

namespace
{

// Keeps the benchmark result of one device in the shared settings. Load reads it on construction
// and accepts the measured numbers only as a consistent set. The setters change the copy in memory
// and mark it, and Save writes all values if that mark is set. IsDecided then tells whether the
// device still needs a benchmark.
bool IsBatchSize(int n, int largest)
{
    // The last test passes powers of two only: 64 & 63 is 0, while 96 & 95 is 64.
    return n >= OCLBenchmarkConfig::kSmallestBatch && n <= largest && (n & (n - 1)) == 0;
}

} // namespace

// Replaces everything but ASCII letters and digits, so a slash in the device key cannot open
// another level in the setting path: "GPU 1/a" becomes "GPU_1_a".
wxString OCLBenchmarkKey(const wxString& deviceKey)
{
    wxString key;
    for (wxUniChar c : deviceKey)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        key += plain ? c : wxUniChar('_');
    }
    return key;
}

OCLBenchmarkConfig::OCLBenchmarkConfig(const wxString& deviceKey) : m_key(OCLBenchmarkKey(deviceKey))
{
    Load();
}

// For "Status" this gives "OpenCL/Benchmarks64/<key>/8/Status". Changing any fixed part makes
// results stored earlier unreachable.
wxString OCLBenchmarkConfig::SettingPath(const char* name) const
{
    return "OpenCL/Benchmarks" + wxString("64/") + m_key + "/" + "8/" + name;
}

void OCLBenchmarkConfig::Load()
{
    int support = kUndecided, optimal = 0, minimal = 0, ratio = 0, refused = 0, driverError = 0;
    ReadSharedSettingInt(SettingPath("Supported"), support);
    ReadSharedSettingInt(SettingPath("OptimalParallelism"), optimal);
    ReadSharedSettingInt(SettingPath("MinimalParallelism"), minimal);
    ReadSharedSettingInt(SettingPath("SpeedRatio"), ratio);
    ReadSharedSettingInt(SettingPath("RefusedByUser"), refused);
    ReadSharedSettingInt(SettingPath("DriverError"), driverError);
    ReadSharedSettingString(SettingPath("Status"), m_status, "Uninitialized");
    // Taken over before the check below, so a refusal or a driver error holds even if the measured
    // numbers are rejected.
    m_refused = refused != 0;
    m_driverError = driverError != 0;
    m_changed = false;
    // The parallelisms size device buffers and service rings: only what the
    // benchmark can have stored is taken.
    const bool measured = IsBatchSize(optimal, kLargestBatch) && IsBatchSize(minimal, kLargestMinimal);
    // Both 0 is what BenchmarkDevice reports when no batch size won; one 0 alone is rejected.
    const bool unmeasured = optimal == 0 && minimal == 0;
    if (support < kUndecided || support > kUsable || ratio < 0 || !(measured || unmeasured))
    {
        m_support = kUndecided;
        m_optimal = m_minimal = 0;
        m_speedRatio = 0;
        return;
    }
    m_support = support;
    m_optimal = optimal;
    m_minimal = minimal;
    // The ratio is stored as an integer with 16 fraction bits: 98304 becomes 1.5.
    m_speedRatio = float(std::ldexp(double(ratio), -16));
}

bool OCLBenchmarkConfig::Save()
{
    if (!m_changed)
        return true;
    const double scaled = std::floor(double(m_speedRatio) * 65536.0);
    // Limited before the conversion, since a double beyond the range of long has no defined
    // result.
    const long ratio = scaled >= 2147483647.0 ? 2147483647L : scaled <= 0 ? 0L : long(scaled);
    // The chain stops at the first failed write. m_changed then stays set, and the next Save
    // writes every value again.
    const bool stored = WriteSharedSettingInt(SettingPath("Supported"), m_support, true) &&
                        WriteSharedSettingInt(SettingPath("OptimalParallelism"), m_optimal, true) &&
                        WriteSharedSettingInt(SettingPath("MinimalParallelism"), m_minimal, true) &&
                        WriteSharedSettingInt(SettingPath("SpeedRatio"), ratio, true) &&
                        WriteSharedSettingString(SettingPath("Status"), m_status, true) &&
                        WriteSharedSettingInt(SettingPath("RefusedByUser"), m_refused ? 1 : 0, true) &&
                        WriteSharedSettingInt(SettingPath("DriverError"), m_driverError ? 1 : 0, true);
    if (stored)
        m_changed = false;
    return stored;
}

void OCLBenchmarkConfig::Reset()
{
    m_support = kUndecided;
    m_optimal = m_minimal = 0;
    m_speedRatio = 0;
    m_status = "Uninitialized";
    m_refused = m_driverError = false;
}

bool OCLBenchmarkConfig::IsDecided() const
{
    if (m_driverError || m_refused)
        return true;
    switch (m_support)
    {
    case kUndecided:
        return false;
    case kFailed:
    case kNotFaster:
        return true;
    }
    // A usable device also needs its numbers. The smallest ratio above 0 that can be stored, 1 /
    // 65536 or about 1.5e-5, still passes.
    return m_optimal != 0 && m_minimal != 0 && m_speedRatio >= 1e-5f;
}

// Like the setters below, this sets m_changed, without which Save returns without writing.
void OCLBenchmarkConfig::SetSupport(int code)
{
    m_support = code;
    m_changed = true;
}

void OCLBenchmarkConfig::SetOptimalParallelism(int n)
{
    m_optimal = n;
    m_changed = true;
}

void OCLBenchmarkConfig::SetMinimalParallelism(int n)
{
    m_minimal = n;
    m_changed = true;
}

void OCLBenchmarkConfig::SetSpeedRatio(float ratio)
{
    m_speedRatio = ratio;
    m_changed = true;
}

void OCLBenchmarkConfig::SetStatus(const wxString& status)
{
    m_status = status;
    m_changed = true;
}

void OCLBenchmarkConfig::SetDriverError(bool error)
{
    m_driverError = error;
    m_changed = true;
}

void OCLBenchmarkConfig::SetRefusedByUser(bool refused)
{
    m_refused = refused;
    m_changed = true;
}
