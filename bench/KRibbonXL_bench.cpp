// The K-Ribbon XL method in output Mpixel/s: the middle 1000 x 1000 of the
// large photograph enlarged 4x and 2x, RGB with 8 and 16 bits per sample, the
// Generic preset (and Generic without artificial detail and enhanced detail,
// the engine alone) on 1, 2, 4, 8 and all threads, beside MagickCore's
// Lanczos (ResizeImage) and libvips' enlargement (vips_resize, which upsizes
// with its bicubic interpolator) on the same thread counts in the same run.
// Every run writes a fresh output image. The cases are repeated in random
// interleaved order; the closing tables give the median rates, the ratios to
// each peer and the speed-up over one thread.
#include "graphmethods/FilterKRibbonXLMT.h"

#include "builtin/BuiltInGfxFilters.h"
#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"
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
// Output sides come to 1000 * 4 = 4000 and 1000 * 2 = 2000 pixels, so a 4x run has four times the
// output of a 2x run.
const int kFactors[] = {4, 2};

// One input depth. The struct owns its image; the registered cases only borrow a raw pointer to
// it, so the image must stay in place until the run has ended.
struct Source
{
    const char* name;
    std::unique_ptr<IxaImage> image;
};
// The order is tied to the LoadMiddleImages call in main, which fills entry 0 with the 8-bit image
// and entry 1 with the 16-bit one.
Source g_sources[2] = {{"rgb8", nullptr}, {"rgb16", nullptr}};

// Works on a clone of the prototype, so the settings and thread count of one case cannot carry
// over into the next, whatever order the cases run in.
void BM_XL(benchmark::State& state, const IxaImage* source, FilterKRibbonXLMT* prototype,
           const wxString& settings, int factor, int threads)
{
    std::unique_ptr<FilterKRibbonXLMT> method(
        static_cast<FilterKRibbonXLMT*>(prototype->CloneWithSettings()));
    // The preset has to be in place before the extra switches, because the text they are appended
    // to is produced from the method's current values. With empty settings nothing is parsed and
    // the preset stands as copied.
    method->CopyValuesFrom(FindPreset(*prototype, "Generic", false)->values);
    if (!settings.empty() && !method->ParseSettingsText(method->ToSettingsText(false) + " " + settings))
    {
        // SkipWithError only marks the run as failed and does not leave the function, so without
        // the return the resize would still run.
        state.SkipWithError("settings text refused");
        return;
    }
    // Set after the preset and the settings text, so that the case's own thread count is the one
    // in force.
    method->SetThreadCount(threads);
    bench::ResizeLoop(state, *method, source, kSide * factor);
}

void BM_Vips(benchmark::State& state, const IxaImage* source, int factor, int threads)
{
    bench::VipsEnlargeLoop(state, source, factor, threads);
}

void BM_Magick(benchmark::State& state, const IxaImage* source, int factor, int threads)
{
    // Only the address of row 0 goes over, with the sizes and a flag that is true for 16-bit
    // samples; the position of the other rows has to follow from these.
    bench::MagickLanczos(state, source->GetRow(0), kSide, kSide, source->GetFormat().GetBitsPerSample() == 16,
                         kSide * factor, kSide * factor, threads);
}

// The key must match the one main registers the case under, or the tables will look up a case that
// was never run.
struct Contender
{
    const char* key;  // in the benchmark's name
    const char* name; // in the closing table
};
const Contender kOurs[] = {
    {"xl-generic", "XL Generic"},
    {"xl-engine", "XL engine alone"},
};
const Contender kPeers[] = {
    {"vips", "libvips vips_resize (bicubic)"},
    {"magick", "MagickCore Lanczos"},
};

// Used both to register a case and to look up its rate, so the two cannot drift apart. An example
// is rgb8/x4/xl-generic/threads:8.
std::string CaseName(const Source& source, int factor, const char* key, int threads)
{
    return std::string(source.name) + "/x" + std::to_string(factor) + "/" + key +
           "/threads:" + std::to_string(threads);
}

// Expects threadCounts in ascending order starting with 1: the first column of the speed-up table
// is then the baseline, and the last entry is the largest count.
void PrintTables(const bench::MedianReporter& reporter, const std::vector<int>& threadCounts)
{
    std::printf("\nK-Ribbon XL enlarging a %d x %d photograph: median output Mpixel/s and the ratio of its\n"
                "rate to the peer named in the row (above 1 is faster).\n",
                kSide, kSide);
    std::printf("%-6s %-4s %-8s %-16s %9s   %-30s %9s %7s\n", "source", "x", "threads", "method", "Mpix/s",
                "peer", "Mpix/s", "ratio");
    for (const Source& source : g_sources)
        for (int factor : kFactors)
            for (int threads : threadCounts)
                for (const Contender& ours : kOurs)
                {
                    const double rate = reporter.Rate(CaseName(source, factor, ours.key, threads));
                    for (const Contender& peer : kPeers)
                    {
                        const double peerRate = reporter.Rate(CaseName(source, factor, peer.key, threads));
                        // Leaves out pairs without two positive rates, which also keeps the
                        // division below away from zero.
                        if (rate <= 0 || peerRate <= 0)
                            continue;
                        // Rates are in pixels per second: 30e6 against a peer's 60e6 prints as
                        // 30.00, 60.00 and ratio 0.500.
                        std::printf("%-6s %-4d %-8d %-16s %9.2f   %-30s %9.2f %7.3f\n", source.name, factor,
                                    threads, ours.name, rate / 1e6, peer.name, peerRate / 1e6,
                                    rate / peerRate);
                    }
                }

    std::printf("\nSpeed-up over one thread (goal for XL: at least 0.7 x threads up to 8 threads):\n");
    std::printf("%-6s %-4s %-30s", "source", "x", "method");
    for (int threads : threadCounts)
        std::printf(" %7d", threads);
    std::printf("\n");
    // Contenders are picked by index here, so one added to kOurs or kPeers must be added to this
    // list as well.
    for (const Source& source : g_sources)
        for (int factor : kFactors)
            for (const Contender& c : {kOurs[0], kOurs[1], kPeers[0], kPeers[1]})
            {
                // Each method is measured against its own single-thread rate: 10 Mpixel/s on one
                // thread and 62 on eight prints 6.20, where the goal for eight is 0.7 * 8 = 5.6.
                const double one = reporter.Rate(CaseName(source, factor, c.key, 1));
                if (one <= 0)
                    continue;
                std::printf("%-6s %-4d %-30s", source.name, factor, c.name);
                for (int threads : threadCounts)
                    std::printf(" %7.2f", reporter.Rate(CaseName(source, factor, c.key, threads)) / one);
                std::printf("\n");
            }

    const int all = threadCounts.back();
    std::printf(
        "\nGoal: XL Generic on all threads within 2x the time of vips_resize on all threads (ratio 0.5 "
        "or more):\n");
    for (const Source& source : g_sources)
        for (int factor : kFactors)
        {
            const double rate = reporter.Rate(CaseName(source, factor, "xl-generic", all));
            const double vips = reporter.Rate(CaseName(source, factor, "vips", all));
            if (rate <= 0 || vips <= 0)
                continue;
            // Both sides produce the same number of pixels, so half the rate means twice the time.
            // The verdict uses the unrounded ratio: 0.4996 prints as 0.500 and still counts as not
            // met.
            const double ratio = rate / vips;
            std::printf("  %-6s x%d %d threads: ratio %.3f, %s\n", source.name, factor, all, ratio,
                        ratio >= 0.5 ? "met" : "not met");
        }
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench::StartPeers(argv[0]))
        return 1;
    if (!bench::LoadMiddleImages(kSide, g_sources[0].image, g_sources[1].image))
    {
        // A missing photograph ends with status 0, unlike peers that fail to start, so it does not
        // count as a failure.
        std::fprintf(stderr, "KRibbonXL_bench: the test photograph is not available\n");
        return 0;
    }
    InstallBuiltInGfxFilters();
    auto* xl = new FilterKRibbonXLMT;
    RegisterResizeMethod(xl, nullptr);
    std::vector<int> threadCounts = {1, 2, 4, 8};
    // Strictly greater, so a machine with exactly 8 processors does not get the same case names
    // registered twice; with 16 the list becomes 1, 2, 4, 8, 16.
    if (GetCPUCount() > 8)
        threadCounts.push_back(GetCPUCount());
    for (const Source& source : g_sources)
        for (int factor : kFactors)
            for (int threads : threadCounts)
            {
                const IxaImage* image = source.image.get();
                // The lambdas capture by value because they run in RunInterleaved, long after
                // these loop variables are gone.
                std::vector<std::pair<std::string, std::function<void(benchmark::State&)>>> cases = {
                    {"xl-generic", [=](benchmark::State& s) { BM_XL(s, image, xl, "", factor, threads); }},
                    {"xl-engine",
                     [=](benchmark::State& s) { BM_XL(s, image, xl, "-norfd -de 0", factor, threads); }},
                    {"vips", [=](benchmark::State& s) { BM_Vips(s, image, factor, threads); }},
                    {"magick", [=](benchmark::State& s) { BM_Magick(s, image, factor, threads); }},
                };
                // One iteration repeated five times gives the median five separate samples. With
                // four thread counts that is 2 * 2 * 4 * 4 = 64 cases and 320 runs.
                for (auto& [key, fn] : cases)
                    benchmark::RegisterBenchmark(CaseName(source, factor, key.c_str(), threads).c_str(), fn)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime()
                        ->Iterations(1)
                        ->Repetitions(5);
            }
    bench::MedianReporter reporter;
    bench::RunInterleaved(argc, argv, reporter);
    PrintTables(reporter, threadCounts);
    benchmark::Shutdown();
    // Must come after the run, since the cases clone the registered prototype through a raw
    // pointer.
    ClearResizeMethods();
    bench::StopPeers();
    return 0;
}
