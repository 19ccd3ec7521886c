// The K-Ribbon method in output Mpixel/s: the middle 1000 x 1000 of the large
// photograph enlarged 4x, RGB with 8 and 16 bits per sample, the Generic and
// Text presets, on one thread and on all threads, beside this project's
// Lanczos, MagickCore's Lanczos (ResizeImage) and libvips' enlargement
// (vips_resize, which upsizes with its bicubic interpolator whatever kernel is
// asked) in the same run. Every run writes a fresh output image. The cases are
// repeated in random interleaved order; the closing table gives the median
// rates and the ratios to each peer.
#include "kribbon/FilterKRibbon.h"

#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"
#include "resamplers/FilterGeneralInterpolation.h"
#include "tessary/IxaImage.h"
#include "tessary/IxaThread.h"

#include "BenchPeers.h"
#include "MagickPeer.h"
#include "MethodBench.h"

#include <benchmark/benchmark.h>
#include <magick/MagickCore.h>
#include <vips/vips.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kSide = 1000; // the middle 1000 x 1000 of the large photograph
constexpr int kFactor = 4;

struct Source
{
    const char* name;
    std::unique_ptr<IxaImage> image;
};
Source g_sources[2] = {{"rgb8", nullptr}, {"rgb16", nullptr}};

// One of this project's methods with the values of a preset, as the resize
// jobs run it: the whole photograph through the accessors into a new image.
void BM_Method(benchmark::State& state, const IxaImage* source, Filter* prototype, const wchar_t* preset,
               int threads)
{
    std::unique_ptr<Filter> method(prototype->CloneWithSettings());
    method->CopyValuesFrom(FindPreset(*prototype, preset, false)->values);
    if (auto* kribbon = dynamic_cast<FilterKRibbon*>(method.get()))
        kribbon->SetThreadCount(threads);
    if (auto* kernel = dynamic_cast<FilterGeneralInterpolation*>(method.get()))
        kernel->SetThreadCount(threads);
    bench::ResizeLoop(state, *method, source, kSide * kFactor);
}

void BM_Vips(benchmark::State& state, const IxaImage* source, int threads)
{
    bench::VipsEnlargeLoop(state, source, kFactor, threads);
}

void BM_Magick(benchmark::State& state, const IxaImage* source, int threads)
{
    bench::MagickLanczos(state, source->GetRow(0), kSide, kSide, source->GetFormat().GetBitsPerSample() == 16,
                         kSide * kFactor, kSide * kFactor, threads);
}

struct Contender
{
    const char* key;  // in the benchmark's name
    const char* name; // in the closing table
};
const Contender kOurs[] = {
    {"kribbon-generic", "K-Ribbon Generic"},
    {"kribbon-text", "K-Ribbon Text"},
    {"lanczos", "Ampliora Lanczos"},
};
const Contender kPeers[] = {
    {"vips", "libvips vips_resize (bicubic)"},
    {"magick", "MagickCore Lanczos"},
    {"lanczos", "Ampliora Lanczos"},
};

std::string CaseName(const Source& source, const char* key, int threads)
{
    return std::string(source.name) + "/" + key + "/threads:" + std::to_string(threads);
}

void PrintTable(const bench::MedianReporter& reporter, const std::vector<int>& threadCounts)
{
    std::printf(
        "\nK-Ribbon enlarging a %d x %d photograph %dx: median output Mpixel/s and the ratio of each\n"
        "method's rate to the peer named in the row (above 1 is faster).\n",
        kSide, kSide, kFactor);
    std::printf("%-6s %-8s %-18s %9s   %-32s %9s %7s\n", "source", "threads", "method", "Mpix/s", "peer",
                "Mpix/s", "ratio");
    for (const Source& source : g_sources)
        for (int threads : threadCounts)
            for (const Contender& ours : kOurs)
            {
                const double rate = reporter.Rate(CaseName(source, ours.key, threads));
                for (const Contender& peer : kPeers)
                {
                    const double peerRate = reporter.Rate(CaseName(source, peer.key, threads));
                    // a case left out by a filter has no row
                    if (std::string(peer.key) == ours.key || rate <= 0 || peerRate <= 0)
                        continue;
                    std::printf("%-6s %-8d %-18s %9.2f   %-32s %9.2f %7.3f\n", source.name, threads,
                                ours.name, rate / 1e6, peer.name, peerRate / 1e6, rate / peerRate);
                }
            }
    const int all = threadCounts.back();
    std::printf("\nGoal: K-Ribbon on all threads within 2x the time of vips_resize on all threads (ratio 0.5 "
                "or more):\n");
    for (const Source& source : g_sources)
        for (const Contender& ours : {kOurs[0], kOurs[1]})
        {
            const double rate = reporter.Rate(CaseName(source, ours.key, all));
            const double vips = reporter.Rate(CaseName(source, "vips", all));
            if (rate <= 0 || vips <= 0)
                continue;
            const double ratio = rate / vips;
            std::printf("  %-6s %-18s %d threads: ratio %.3f, %s\n", source.name, ours.name, all, ratio,
                        ratio >= 0.5 ? "met" : "not met");
        }
}

bool LoadSources()
{
    return bench::LoadMiddleImages(kSide, g_sources[0].image, g_sources[1].image);
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench::StartPeers(argv[0]))
        return 1;
    if (!LoadSources())
    {
        std::fprintf(stderr, "KRibbon_bench: the test photograph is not available\n");
        return 0;
    }
    auto* kribbon = new FilterKRibbon;
    auto* lanczos = new FilterLanczos;
    RegisterResizeMethod(kribbon, nullptr);
    RegisterResizeMethod(lanczos, nullptr);
    const std::vector<int> threadCounts = {1, GetCPUCount()};
    for (const Source& source : g_sources)
        for (int threads : threadCounts)
        {
            const IxaImage* image = source.image.get();
            std::vector<std::pair<std::string, std::function<void(benchmark::State&)>>> cases = {
                {"kribbon-generic",
                 [=](benchmark::State& s) { BM_Method(s, image, kribbon, L"Generic", threads); }},
                {"kribbon-text",
                 [=](benchmark::State& s) { BM_Method(s, image, kribbon, L"Text", threads); }},
                {"lanczos", [=](benchmark::State& s)
                 { BM_Method(s, image, lanczos, L"Without Unsharp masking", threads); }},
                {"vips", [=](benchmark::State& s) { BM_Vips(s, image, threads); }},
                {"magick", [=](benchmark::State& s) { BM_Magick(s, image, threads); }},
            };
            for (auto& [key, fn] : cases)
                benchmark::RegisterBenchmark(CaseName(source, key.c_str(), threads).c_str(), fn)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(0.3)
                    ->Repetitions(5);
        }
    bench::MedianReporter reporter;
    bench::RunInterleaved(argc, argv, reporter);
    PrintTable(reporter, threadCounts);
    benchmark::Shutdown();
    ClearResizeMethods();
    bench::StopPeers();
    return 0;
}
