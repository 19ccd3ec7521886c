// The down-sampler (area averaging) reducing the 16-Mpixel photograph in
// 16-bit RGB by 2, 7.3 and 50 on all threads, in source GB/s, beside
// libvips's vips_shrink on the same pixels (a box filter for the whole part
// of the factor, then vips_reduce for the rest). Every run writes a fresh
// output. The cases are repeated in random interleaved order; the closing
// table gives the median rates and their ratios.
#include "interpolation/DownSampler.h"

#include "gfxlib/GfxScalerFilter.h"
#include "tessary/IxaImage.h"
#include "tessary/IxaThread.h"

#include "BenchPeers.h"
#include "FilterKindRun.h"

#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace
{

// One photograph is widened to 16 bits and held in g_source, which both contenders read and
// neither replaces, so it must be loaded before the benchmarks run. Each factor is registered once
// per contender, and the table finds the rates by the same prefix and label. Both report source
// bytes as items, so a rate is the amount read per second, however small the output is.
const double kFactors[] = {2, 7.3, 50};

std::unique_ptr<IxaImage> g_source; // RGB, 16 bits per sample

int64_t SourceBytes()
{
    // Three 16-bit samples make 6 bytes per pixel; widening first keeps the product in 64 bits.
    return int64_t(g_source->GetWidth()) * g_source->GetHeight() * 6;
}

void BM_DownSampler(benchmark::State& state, double factor)
{
    const int sw = g_source->GetWidth(), sh = g_source->GetHeight();
    // Rounded to the nearest pixel: a side of 4000 divided by 7.3 is 547.9 and becomes 548.
    const int dw = int(std::lround(sw / factor)), dh = int(std::lround(sh / factor));
    // Set up once outside the loop, so only the output's allocation and the run itself are timed.
    bench::KindManager manager(&CreateDownSampler, kDownSamplerDescriptor, g_source.get());
    SetScalerParams(manager.GetHost()->GetParams(), 0, 0, dw, dh, 0, 0, sw, sh);
    manager.SetThreadCount(GetCPUCount());
    for (auto _ : state)
    {
        IxaImage out(dw, dh, PixelFormat(PF_RGB48));
        IxaImageAccessor dest(&out, 1);
        if (!manager.Run(0, &dest, IntRect(0, 0, dw, dh), false))
        {
            state.SkipWithError(manager.GetRunError().c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * SourceBytes());
}

void BM_VipsShrink(benchmark::State& state, double factor)
{
    vips_concurrency_set(GetCPUCount());
    // Wraps the rows without copying them, which relies on their lying back to back from row 0.
    // The source must outlive this image.
    VipsImage* in =
        vips_image_new_from_memory(g_source->GetRow(0), size_t(SourceBytes()), g_source->GetWidth(),
                                   g_source->GetHeight(), 3, VIPS_FORMAT_USHORT);
    bench::VipsLoop(state, in,
                    [factor](VipsImage* image, VipsImage** out)
                    { return vips_shrink(image, out, factor, factor, NULL); });
    g_object_unref(in);
    state.SetItemsProcessed(state.iterations() * SourceBytes());
}

std::string Label(double factor)
{
    char text[16];
    // %g drops needless zeros, giving "2x", "7.3x" and "50x".
    std::snprintf(text, sizeof text, "%gx", factor);
    return text;
}

void PrintTable(const bench::MedianReporter& rates)
{
    std::printf("\nMedian source GB/s on %d threads (%d x %d RGB16 source, %.0f MB):\n", GetCPUCount(),
                g_source->GetWidth(), g_source->GetHeight(), SourceBytes() / 1e6);
    std::printf("%-8s %14s %14s %12s\n", "factor", "down-sampler", "vips_shrink", "ours / vips");
    for (double factor : kFactors)
    {
        const double ours = rates.Rate("downsampler/" + Label(factor));
        const double vips = rates.Rate("vips_shrink/" + Label(factor));
        std::printf("%-8s %14.2f %14.2f %12.3f\n", Label(factor).c_str(), ours / 1e9, vips / 1e9,
                    vips > 0 ? ours / vips : 0.0);
    }
}

bool LoadSource()
{
    bench::Photo photo;
    if (!bench::LoadLargePhotoRGB8(photo))
        return false;
    g_source = std::make_unique<IxaImage>(photo.width, photo.height, PixelFormat(PF_RGB48));
    for (int y = 0; y < photo.height; ++y)
    {
        auto* row = reinterpret_cast<uint16_t*>(g_source->GetRow(y));
        const uint8_t* in = &photo.data[size_t(y) * photo.width * 3];
        // Multiplying by 257 maps the full range exactly: 255 becomes 65535, where a shift by 8
        // would stop at 65280.
        for (int i = 0; i < photo.width * 3; ++i)
            row[i] = uint16_t(in[i] * 257);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (VIPS_INIT(argv[0]))
        return 1;
    // Keeps vips from answering repeated calls out of its operation cache.
    vips_cache_set_max(0);
    if (!LoadSource())
    {
        std::fprintf(stderr, "DownSampler_bench: the test photograph is not available\n");
        // A missing photograph ends the run with a message but counts as success.
        return 0;
    }
    for (double factor : kFactors)
        for (auto [name, fn] :
             {std::pair{"downsampler/", &BM_DownSampler}, std::pair{"vips_shrink/", &BM_VipsShrink}})
            benchmark::RegisterBenchmark((name + Label(factor)).c_str(), fn, factor)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.5)
                ->Repetitions(5);
    bench::MedianReporter reporter;
    bench::RunInterleaved(argc, argv, reporter);
    PrintTable(reporter);
    benchmark::Shutdown();
    vips_shutdown();
    return 0;
}
