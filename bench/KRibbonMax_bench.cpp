// The K-Ribbon Max method in output Mpixel/s on all threads: the middle
// 1000 x 1000 of the large photograph (RGB, 16 bits per sample) enlarged 2x
// and 3x with the Generic preset, with the adaptive scaling on the processor
// and with its doubling stood in for by nearest-neighbour scaling (the cost
// of the rest of the chain), beside MagickCore's Lanczos (ResizeImage) and
// libvips' enlargement (vips_resize, bicubic) in the same run. Every run
// writes a fresh output image. The cases are repeated in random interleaved
// order; the closing table gives the median rates and the ratios.
#include "graphmethods/FilterKRibbonMax.h"

#include "builtin/BuiltInGfxFilters.h"
#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"
#include "interpolation/KRibbonMax.h"
#include "tessary/IxaImage.h"
#include "tessary/IxaThread.h"

#include "BenchPeers.h"
#include "ChainStandIns.h"
#include "MagickPeer.h"
#include "MethodBench.h"

#include <benchmark/benchmark.h>
#include <magick/MagickCore.h>

#include <cstdio>
#include <memory>
#include <string>

namespace
{

constexpr int kSide = 1000; // the middle 1000 x 1000 of the large photograph
const int kFactors[] = {2, 3};

std::unique_ptr<IxaImage> g_rgb8, g_rgb16;
FilterKRibbonMax* g_prototype = nullptr;

// The built-in kinds with the Max chain's neural doubling stood in for.
GfxFilterRegisterFunction g_register = nullptr;
void StandInChain(GfxFilterFactory factory, const char* descriptor, const char* name)
{
    g_register(descriptor == kKRibbonMaxDescriptor ? &chaintest::CreateStandInNeuralKRibbonMax : factory,
               descriptor, name);
}
void StandInKinds(GfxFilterRegisterFunction registerFunction)
{
    g_register = registerFunction;
    RegisterBuiltInGfxFilters(&StandInChain);
}

void BM_KRibbonMax(benchmark::State& state, int factor, bool standIn)
{
    // the registry takes its kinds at the first reference of each run
    GfxFilterRegistry::SetKindTable(standIn ? &StandInKinds : &RegisterBuiltInGfxFilters);
    std::unique_ptr<Filter> method(g_prototype->CloneWithSettings());
    method->CopyValuesFrom(FindPreset(*g_prototype, "Generic", false)->values);
    bench::ResizeLoop(state, *method, g_rgb16.get(), kSide * factor);
}

void BM_Vips(benchmark::State& state, int factor)
{
    bench::VipsEnlargeLoop(state, g_rgb16.get(), factor, GetCPUCount());
}

void BM_Magick(benchmark::State& state, int factor)
{
    bench::MagickLanczos(state, g_rgb16->GetRow(0), kSide, kSide, true, kSide * factor, kSide * factor,
                         GetCPUCount());
}

std::string CaseName(const char* key, int factor)
{
    return std::string(key) + "/x" + std::to_string(factor);
}

void PrintTable(const bench::MedianReporter& reporter)
{
    std::printf("\nK-Ribbon Max (Generic) enlarging a %d x %d RGB16 photograph on %d threads: median output "
                "Mpixel/s and ratios (above 1 is faster)\n",
                kSide, kSide, GetCPUCount());
    std::printf("%-4s %12s %14s %12s %12s %12s %12s %12s\n", "x", "Max", "Max stand-in", "vips", "MagickCore",
                "Max/vips", "Max/Magick", "stand-in/vips");
    for (int factor : kFactors)
    {
        const double max = reporter.Rate(CaseName("max", factor));
        const double standIn = reporter.Rate(CaseName("max-standin", factor));
        const double vips = reporter.Rate(CaseName("vips", factor));
        const double magick = reporter.Rate(CaseName("magick", factor));
        std::printf("%-4d %12.2f %14.2f %12.2f %12.2f %12.4f %12.4f %12.4f\n", factor, max / 1e6,
                    standIn / 1e6, vips / 1e6, magick / 1e6, vips > 0 ? max / vips : 0.0,
                    magick > 0 ? max / magick : 0.0, vips > 0 ? standIn / vips : 0.0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench::StartPeers(argv[0]))
        return 1;
    if (!bench::LoadMiddleImages(kSide, g_rgb8, g_rgb16))
    {
        std::fprintf(stderr, "KRibbonMax_bench: the test photograph is not available\n");
        return 0;
    }
    InstallBuiltInGfxFilters();
    g_prototype = new FilterKRibbonMax;
    RegisterResizeMethod(g_prototype, nullptr);
    for (int factor : kFactors)
    {
        auto add = [&](const char* key, auto fn)
        {
            benchmark::RegisterBenchmark(CaseName(key, factor).c_str(), fn)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1)
                ->Repetitions(5);
        };
        add("max", [factor](benchmark::State& s) { BM_KRibbonMax(s, factor, false); });
        add("max-standin", [factor](benchmark::State& s) { BM_KRibbonMax(s, factor, true); });
        add("vips", [factor](benchmark::State& s) { BM_Vips(s, factor); });
        add("magick", [factor](benchmark::State& s) { BM_Magick(s, factor); });
    }
    bench::MedianReporter reporter;
    bench::RunInterleaved(argc, argv, reporter);
    PrintTable(reporter);
    benchmark::Shutdown();
    ClearResizeMethods();
    InstallBuiltInGfxFilters();
    bench::StopPeers();
    return 0;
}
