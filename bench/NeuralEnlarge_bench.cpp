// The adaptive scaling (network on the processor) enlarging a 1-Mpixel
// 16-bit RGB photograph 2x and 4x on all threads, in output Mpixel/s, beside
// this project's Lanczos method and MagickCore's ResizeImage (Lanczos) on the
// same pixels in the same run. Every run writes a fresh output image. The
// cases are repeated in random interleaved order; the closing table gives the
// median rates and the ratios of the adaptive scaling to both peers.
#include "interpolation/NeuralEnlarge.h"

#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"
#include "gfxlib/GfxScalerFilter.h"
#include "gfxlib/IxaImageAccessor.h"
#include "resamplers/FilterGeneralInterpolation.h"
#include "tessary/IxaImage.h"
#include "tessary/IxaThread.h"

#include "BenchPeers.h"
#include "FilterKindRun.h"
#include "MagickPeer.h"

#include <benchmark/benchmark.h>
#include <magick/MagickCore.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Times three enlargers on one shared 16-bit source and prints their median rates side by side.
// main fills g_source through LoadSource before it registers a case, because the three benchmark
// functions read that global without checking it. Cases are registered under names such as
// adaptive/2x, and PrintTable asks the reporter for the same strings after the run, so the two
// places must agree. The two project contenders count output pixels as items, which turns items
// per second into a pixel rate.
constexpr int kSide = 1000; // the middle 1000 x 1000 of the large photograph

std::unique_ptr<IxaImage> g_source; // RGB, 16 bits per sample

// The first factor is widened to 64 bits, so the product is not formed in int. At 4x one iteration
// counts 4000 * 4000 = 16,000,000 items.
void SetItems(benchmark::State& state, int scale)
{
    state.SetItemsProcessed(state.iterations() * int64_t(kSide * scale) * (kSide * scale));
}

void BM_Adaptive(benchmark::State& state, int scale)
{
    const int side = kSide * scale;
    // The manager, its parameters and its thread count are set up once before the loop, so an
    // iteration times the creation of the output image and the run itself.
    bench::KindManager manager(&CreateNeuralEnlarge, kNeuralEnlargeDescriptor, g_source.get());
    SetScalerParams(manager.GetHost()->GetParams(), 0, 0, side, side, 0, 0, kSide, kSide);
    manager.SetThreadCount(GetCPUCount());
    for (auto _ : state)
    {
        IxaImage out(side, side, PixelFormat(PF_RGB48));
        IxaImageAccessor dest(&out, 1);
        if (!manager.Run(0, &dest, IntRect(0, 0, side, side), false))
        {
            state.SkipWithError(manager.GetRunError().c_str());
            break;
        }
    }
    SetItems(state, scale);
}

void BM_Lanczos(benchmark::State& state, int scale)
{
    const int side = kSide * scale;
    auto* prototype = new FilterLanczos;
    // The prototype is registered before its preset is looked up and its clone configured. The
    // inner block ends the clone's life before ClearResizeMethods empties the registry.
    RegisterResizeMethod(prototype, nullptr);
    {
        std::unique_ptr<Filter> instance(prototype->CloneWithSettings());
        // The cast is unchecked and holds because the prototype is a FilterLanczos. The preset
        // lookup below is dereferenced directly, so a preset with exactly this name has to exist.
        auto* method = static_cast<FilterGeneralInterpolation*>(instance.get());
        method->CopyValuesFrom(FindPreset(*prototype, "Without Unsharp masking", false)->values);
        method->SetThreadCount(GetCPUCount());
        for (auto _ : state)
        {
            IxaImage out(side, side, PixelFormat(PF_RGB48));
            IxaImageAccessor in(g_source.get(), 0), dest(&out, 1);
            method->Resize(&in, FloatRect(0, 0, kSide, kSide), &dest, IntRect(0, 0, side, side), nullptr);
        }
    }
    ClearResizeMethods();
    SetItems(state, scale);
}

void BM_Magick(benchmark::State& state, int scale)
{
    bench::MagickLanczos(state, g_source->GetRow(0), kSide, kSide, true, kSide * scale, kSide * scale,
                         GetCPUCount());
}

// The closing table: the median rates and the ratios.
void PrintTable(const bench::MedianReporter& reporter)
{
    std::printf("\nMedian output Mpixel/s on %d threads (1000 x 1000 RGB16 source):\n", GetCPUCount());
    std::printf("%-10s %12s %12s %12s %14s %14s\n", "factor", "adaptive", "Lanczos", "MagickCore",
                "vs Lanczos", "vs MagickCore");
    for (int scale : {2, 4})
    {
        const std::string s = std::to_string(scale) + "x";
        const double a = reporter.Rate("adaptive/" + s), l = reporter.Rate("lanczos/" + s),
                     m = reporter.Rate("magick/" + s);
        // A peer rate of 0 prints a ratio of 0 instead of dividing by it. Rates of 30e6 and 60e6
        // print as 30.00, 60.00 and 0.5000.
        std::printf("%-10s %12.2f %12.2f %12.2f %14.4f %14.4f\n", s.c_str(), a / 1e6, l / 1e6, m / 1e6,
                    l > 0 ? a / l : 0.0, m > 0 ? a / m : 0.0);
    }
}

bool LoadSource()
{
    bench::Photo photo;
    if (!bench::LoadLargePhotoMiddle(kSide, photo))
        return false;
    g_source = std::make_unique<IxaImage>(kSide, kSide, PixelFormat(PF_RGB48));
    for (int y = 0; y < kSide; ++y)
    {
        auto* row = reinterpret_cast<uint16_t*>(g_source->GetRow(y));
        // The photograph's rows are packed at 3 bytes per pixel, so row 2 starts at byte 6000,
        // while the image's rows are located by GetRow.
        const uint8_t* in = &photo.data[size_t(y) * kSide * 3];
        // Multiplying by 257 spreads 0..255 over the full 16-bit range: 128 becomes 32896 and 255
        // becomes 65535.
        for (int i = 0; i < kSide * 3; ++i)
            row[i] = uint16_t(in[i] * 257);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench::StartPeers(argv[0]))
        return 1;
    if (!LoadSource())
    {
        // A missing photograph ends the program with exit code 0, so it does not count as a
        // failure, unlike peers that cannot start.
        std::fprintf(stderr, "NeuralEnlarge_bench: the test photograph is not available\n");
        return 0;
    }
    for (int scale : {2, 4})
    {
        const std::string s = std::to_string(scale) + "x";
        // The three functions share one signature, which gives the pairs one type and lets them
        // stand in one list.
        for (auto [name, fn] : {std::pair{"adaptive/", &BM_Adaptive}, std::pair{"lanczos/", &BM_Lanczos},
                                std::pair{"magick/", &BM_Magick}})
            benchmark::RegisterBenchmark((name + s).c_str(), fn, scale)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.5)
                ->Repetitions(5)
                ->ReportAggregatesOnly(false);
    }
    // The reporter gathers the rates during the run, so PrintTable has to come after
    // RunInterleaved.
    bench::MedianReporter reporter;
    bench::RunInterleaved(argc, argv, reporter);
    PrintTable(reporter);
    benchmark::Shutdown();
    bench::StopPeers();
    return 0;
}
