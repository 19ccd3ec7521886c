// The AI resize method enlarging the middle 1000 x 1000 of the large
// photograph (RGB, 8 bits per sample) 4x on all threads, end to end as a save
// runs it (a fresh tile generator each run), with realesrgan-x4plus and
// realesrgan-x4fast, beside the Real-ESRGAN runner alone on the same image
// with the tile size the chain uses. Two method runs: the "General Photos"
// preset (detail, grain and crispness after the enlargement) and every
// finishing setting at 0 (tiles, stitching and the final down-sampler only).
// Reported: seconds, microseconds per source pixel, and the method's time
// over the runner's (goal: bare chain below 1.10).
#include "graphmethods/FilterExternal.h"

#include "builtin/BuiltInGfxFilters.h"
#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"
#include "interpolation/ExternalCombinedScaler.h"
#include "korvel/ExternalTileGenerator.h"
#include "renv/EsrganDevice.h"
#include "renv/ModelArchive.h"
#include "renv/RealEsrganRunner.h"
#include "support/ArchiveBytes.h"
#include "support/TempDir.h"
#include "tessary/IxaImage.h"
#include "tessary/IxaThread.h"

#include "MethodBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The source has 1000 x 1000 pixels, the result 4000 x 4000.
constexpr int kSide = 1000;
constexpr int kFactor = 4;
// The first entry is the one that main repeats three times, so the order matters.
const char* const kModels[] = {"realesrgan-x4fast", "realesrgan-x4plus"};

// Loaded in main before any benchmark runs; the method and the runner both read this one image.
std::unique_ptr<IxaImage> g_rgb8;
// Created and registered in main. BM_Method works on clones, so the settings of one run don't
// carry over to the next.
FilterExternal* g_prototype = nullptr;
// Keys are "runner/", "bare/" or "preset/" followed by the model. Record fills them and PrintTable
// builds the same keys again, so the prefixes must agree in both places.
std::map<std::string, std::vector<double>> g_seconds; // case name: seconds of each repetition

// Works on a copy, which leaves the samples in run order. Three samples give the middle one, a
// single sample gives itself, and a case without samples gives 0.
double Median(const std::string& name)
{
    std::vector<double> v = g_seconds[name];
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A data folder whose general model is the named network of the build's
// archive (the method offers x4fast under no name of its own).
class ModelData
{
public:
    // Reads the wanted network from the build's archive, packs it again under the general model's
    // name and points AMPLIORA_DATA_DIR at the new folder. If the read fails, the variable is left
    // alone and Error() is not empty.
    explicit ModelData(const std::string& model)
    {
        ModelFiles files;
        std::string error;
        const std::string archive = std::string(AMPLIORA_BUILD_DATA_DIR) + "/models.dat";
        if (!ReadModelFiles(archive, model, files, &error))
        {
            m_error = error;
            return;
        }
        const std::string general = RealEsrganModelName(0);
        const std::vector<amtest::Entry> entries = {
            {general + ".param", std::string(files.param.begin(), files.param.end())},
            {general + ".bin", std::string(files.weights.begin(), files.weights.end())}};
        std::filesystem::create_directories(m_dir / "data");
        std::ofstream((m_dir / "data" / "models.dat").string(), std::ios::binary) << amtest::Archive(entries);
        m_env = std::make_unique<amtest::ScopedEnv>("AMPLIORA_DATA_DIR", (m_dir / "data").string());
    }
    const std::string& Error() const { return m_error; }

private:
    // Declared before m_env and so destroyed after it: the environment setting ends before the
    // folder object goes.
    amtest::TempDir m_dir;
    std::unique_ptr<amtest::ScopedEnv> m_env;
    std::string m_error;
};

void Record(benchmark::State& state, const std::string& name, double seconds)
{
    // With 1,000,000 source pixels the figure equals the seconds: 5 s are 5 us per pixel.
    state.counters["us_per_source_pixel"] = seconds / (double(kSide) * kSide) * 1e6;
    g_seconds[name].push_back(seconds);
}

void BM_Method(benchmark::State& state, const char* model, bool finishing)
{
    // Has to live as long as the runs below, which find their model through its folder.
    ModelData data(model);
    if (!data.Error().empty())
    {
        state.SkipWithError(data.Error().c_str());
        return;
    }
    std::unique_ptr<FilterExternal> method(static_cast<FilterExternal*>(g_prototype->CloneWithSettings()));
    method->CopyValuesFrom(FindPreset(*g_prototype, "General Photos", false)->values);
    // The bare run starts from the same preset and appends zeros for the finishing settings to its
    // text, so the two runs differ in nothing else.
    if (!finishing && !method->ParseSettingsText(method->ToSettingsText(false) + " -rf 0 -fg 0 -cr 0"))
    {
        state.SkipWithError("the settings text was refused");
        return;
    }
    method->SetThreadCount(GetCPUCount());
    const int destSide = kSide * kFactor;
    IxaImageAccessor in(g_rgb8.get(), 0);
    double seconds = 0;
    for (auto _ : state)
    {
        DeleteExternalTileGenerator(); // a save never reuses earlier tiles
        IxaImage out(destSide, destSide, g_rgb8->GetFormat());
        IxaImageAccessor dest(&out, 1);
        // Only Resize lies between the two clock readings; dropping the old tiles and creating the
        // output image are left out of the recorded seconds.
        const auto start = std::chrono::steady_clock::now();
        const bool done = method->Resize(&in, FloatRect(0, 0, float(kSide), float(kSide)), &dest,
                                         IntRect(0, 0, destSide, destSide), nullptr);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!done)
        {
            state.SkipWithError(method->GetRunError().utf8_string().c_str());
            return;
        }
    }
    // Leaves no tiles of this run to the next benchmark.
    DeleteExternalTileGenerator();
    Record(state, std::string(finishing ? "preset/" : "bare/") + model, seconds);
}

void BM_Runner(benchmark::State& state, const char* model)
{
    // The chain's tiles: the probed size, 200 at most, overlap 25 (half the
    // tile below 50).
    const int g = std::min(GetCachedEsrganGpuTileSize(), 200);
    // A tile of 40 would get an overlap of 20, a tile of 200 gets 25.
    const int overlap = g < 50 ? g / 2 : 25;
    // The tile size and overlap appear twice, here for the run and in tiling for the size of the
    // target image; the two must stay equal.
    const RealEsrganArgs args{"-m", AMPLIORA_BUILD_DATA_DIR, "-n", model, "-t", std::to_string(g), "-s", "4",
                              "-O", std::to_string(overlap)};
    EsrganTiling tiling;
    tiling.tileSize = g;
    tiling.overlap = overlap;
    int w = 0, h = 0;
    GetEsrganOutputSize(kSide, kSide, tiling, w, h);
    IxaImageAccessor in(g_rgb8.get(), 0);
    double seconds = 0;
    for (auto _ : state)
    {
        IxaImage target(w, h, g_rgb8->GetFormat());
        IxaImageAccessor out(&target, 1);
        RealEsrganRunContext context;
        context.rectangle = g_rgb8->GetRect();
        context.source = &in;
        context.target = &out;
        // The context is its own reader, so a copy of it would still point back to this object.
        context.reader = &context;
        const auto start = std::chrono::steady_clock::now();
        const bool done = RunRealEsrganInMemory(args, context, nullptr, nullptr);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A failed run returns before Record, so it adds no sample to the table.
        if (!done)
        {
            state.SkipWithError(context.error.c_str());
            return;
        }
    }
    Record(state, std::string("runner/") + model, seconds);
}

// Needs the samples of finished runs; a case that was skipped or filtered out on the command line
// shows as 0.
void PrintTable()
{
    std::printf(
        "\nThe AI method enlarging a %d x %d RGB8 photograph %dx on %d threads (tiles of %d): seconds, "
        "us per source pixel (bare chain), medians, and method / runner (goal for the bare chain: < 1.10)\n",
        kSide, kSide, kFactor, GetCPUCount(), std::min(GetCachedEsrganGpuTileSize(), 200));
    std::printf("%-18s %10s %10s %10s %8s %12s %12s %8s\n", "model", "runner s", "bare s", "preset s",
                "us/px", "bare/runner", "preset/run", "goal");
    for (const char* model : kModels)
    {
        const double runner = Median(std::string("runner/") + model);
        const double bare = Median(std::string("bare/") + model);
        const double preset = Median(std::string("preset/") + model);
        // A bare median of 10.5 s over a runner median of 10 s is 1.05 and meets the goal. With
        // either one missing the ratio is 0, which counts as not met.
        const double ratio = runner > 0 ? bare / runner : 0;
        std::printf("%-18s %10.2f %10.2f %10.2f %8.2f %12.3f %12.3f %8s\n", model, runner, bare, preset,
                    bare / (double(kSide) * kSide) * 1e6, ratio, runner > 0 ? preset / runner : 0.0,
                    ratio > 0 && ratio < 1.10 ? "met" : "NOT MET");
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<IxaImage> rgb16;
    // A missing photograph ends the program with code 0, as does a missing device below, so such a
    // machine counts as skipped and not as failed.
    if (!bench::LoadMiddleImages(kSide, g_rgb8, rgb16))
    {
        std::fprintf(stderr, "AiMethod_bench: the test photograph is not available\n");
        return 0;
    }
    std::printf("device: %s\n", GetEsrganDevice().note.c_str());
    // Checked before anything is registered, because BM_Runner passes this size on as its tile
    // size.
    if (GetCachedEsrganGpuTileSize() <= 0)
    {
        std::fprintf(stderr, "AiMethod_bench: no device serves the AI method here\n");
        return 0;
    }
    InstallBuiltInGfxFilters();
    g_prototype = new FilterExternal;
    RegisterResizeMethod(g_prototype, nullptr);
    for (const char* model : kModels)
    {
        // Comparing the pointers is enough, since model comes from kModels itself.
        const int repetitions = model == kModels[0] ? 3 : 1;
        auto add = [&](const std::string& name, auto fn)
        {
            // One iteration per repetition makes each repetition call the function afresh and
            // record one sample. Real time is used because the work is spread over threads.
            benchmark::RegisterBenchmark(name.c_str(), fn)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1)
                ->Repetitions(repetitions)
                ->ReportAggregatesOnly(repetitions > 1);
        };
        // The lambdas run only in RunSpecifiedBenchmarks, after this loop has ended. They copy the
        // model pointer, which refers to a string literal and stays valid.
        add(std::string("runner/") + model, [model](benchmark::State& s) { BM_Runner(s, model); });
        add(std::string("bare/") + model, [model](benchmark::State& s) { BM_Method(s, model, false); });
        add(std::string("preset/") + model, [model](benchmark::State& s) { BM_Method(s, model, true); });
    }
    benchmark::RunSpecifiedBenchmarks();
    PrintTable();
    benchmark::Shutdown();
    // Comes after the last run, as BM_Method still clones the registered prototype until then.
    ClearResizeMethods();
    return 0;
}
