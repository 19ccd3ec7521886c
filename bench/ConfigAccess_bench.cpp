// Cost of one typed settings access (each reads and rewrites the whole file)
// against a file of realistic size, and of formatting a size-field number.
#include "wxts/ConfigHelpers.h"
#include "wxts/FormatNumber.h"
#include "wxts/SettingKeyList.h"

#include <wx/fileconf.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

// A private configuration folder holding a product file of `entries` keys.
class BenchSettings
{
public:
    // mkdtemp fills in the name in place. The environment variable is set before the configuration
    // is created, so that the file lands in the private folder. Keys go twenty to a group: key 45
    // is Group2/Key45, and 500 entries make 25 groups. Destroying config at the end writes the
    // file out.
    explicit BenchSettings(int entries)
    {
        std::string templ = (std::filesystem::temp_directory_path() / "ampliora-bench-XXXXXX").string();
        m_dir = mkdtemp(templ.data());
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
        SetProductSettingsNames("Bench Product", "");
        std::unique_ptr<wxFileConfig> config = CreateConfig("Bench Product");
        for (int i = 0; i < entries; ++i)
            config->Write(wxString::Format("Group%d/Key%d", i / 20, i),
                          wxString::Format("value number %d", i));
    }
    ~BenchSettings() { std::filesystem::remove_all(m_dir); }

private:
    std::string m_dir;
};

void BM_WriteAppSettingInt(benchmark::State& state)
{
    // Built before the timed loop and removed with its folder after it.
    BenchSettings settings(static_cast<int>(state.range(0)));
    long value = 0;
    // The value rises with each call, so every write changes the file.
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteAppSettingInt("/Processing/PreviewThreads", ++value));
}
BENCHMARK(BM_WriteAppSettingInt)->Arg(20)->Arg(500);

void BM_ReadAppSettingInt(benchmark::State& state)
{
    BenchSettings settings(static_cast<int>(state.range(0)));
    // Stores the key first, so that the reads find it.
    WriteAppSettingInt("/Processing/PreviewThreads", 4);
    int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadAppSettingInt("/Processing/PreviewThreads", value));
}
BENCHMARK(BM_ReadAppSettingInt)->Arg(20)->Arg(500);

void BM_FormatNumber(benchmark::State& state)
{
    double value = 118.11023622;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(FormatNumber(0, 0, 3, value));
        // Moves to a new number each time, 118.11023622 and then 118.36023622.
        value += 0.25;
    }
}
BENCHMARK(BM_FormatNumber);

} // namespace

BENCHMARK_MAIN();
