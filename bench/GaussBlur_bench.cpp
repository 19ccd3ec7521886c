// Gaussian blur of a 16-Mpixel RGB 8-bit photograph, radius 2, 10 and 50, on
// one thread and on all threads, beside libvips's vips_gaussblur on the same
// pixels in the same process. The radius r of our blur is a Gaussian of
// sigma = r / sqrt(2 sqrt(pi)); vips gets that sigma and its default minimum
// amplitude (0.2), which reaches about as far as our ceil(r) taps. The
// ratios (ours / vips, above 1 is faster) are printed at the end.
#include "gfxlib/ConvolutionKernel.h"

#include "support/TestPhotos.h"

#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Photo
{
    int width = 0, height = 0;
    std::vector<uint8_t> data; // interleaved RGB
};

Photo g_photo;

bool LoadPhoto()
{
    const std::string path = amtest::LargePhotoPath();
    if (path.empty())
        return false;
    VipsImage* file = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    if (!file)
        return false;
    size_t size = 0;
    void* bytes = vips_image_write_to_memory(file, &size);
    g_photo.width = vips_image_get_width(file);
    g_photo.height = vips_image_get_height(file);
    const bool rgb8 = vips_image_get_bands(file) == 3 && vips_image_get_format(file) == VIPS_FORMAT_UCHAR;
    g_photo.data.assign(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
    g_free(bytes);
    g_object_unref(file);
    return rgb8;
}

int Threads(int threads)
{
    return threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Rows [y0, y1) of the blurred photo: rows first into an intermediate band
// (with the edge rows and columns clamped, as the accessors supply them),
// then columns.
void BlurBand(const Photo& src, const std::vector<double>& kernel, int y0, int y1, std::vector<uint8_t>& out)
{
    LineConvolver conv;
    conv.SetKernel(kernel);
    const int half = conv.Taps() / 2, w = src.width, s = 3;
    std::vector<uint8_t> padded(size_t(w + 2 * half) * s);
    const int bandRows = y1 - y0 + 2 * half;
    std::vector<uint8_t> mid(size_t(bandRows) * w * s);
    for (int i = 0; i < bandRows; ++i)
    {
        const int y = std::clamp(y0 - half + i, 0, src.height - 1);
        const uint8_t* line = &src.data[size_t(y) * w * s];
        for (int c = 0; c < half; ++c)
        {
            std::memcpy(&padded[size_t(c) * s], line, s);
            std::memcpy(&padded[size_t(half + w + c) * s], line + size_t(w - 1) * s, s);
        }
        std::memcpy(&padded[size_t(half) * s], line, size_t(w) * s);
        conv.Row8(s, padded.data(), &mid[size_t(i) * w * s], w);
    }
    std::vector<const uint8_t*> rows(static_cast<size_t>(conv.Taps()));
    for (int y = y0; y < y1; ++y)
    {
        for (int k = 0; k < conv.Taps(); ++k)
            rows[static_cast<size_t>(k)] = &mid[size_t(y - y0 + k) * w * s];
        conv.Column8(s, rows.data(), &out[size_t(y) * w * s], w);
    }
}

void BM_Ours(benchmark::State& state, double radius, int threads)
{
    const int n = Threads(threads);
    const std::vector<double> kernel = GaussianKernel(radius);
    std::vector<uint8_t> out(g_photo.data.size());
    for (auto _ : state)
    {
        std::vector<std::thread> workers;
        for (int t = 0; t < n; ++t)
            workers.emplace_back([&, t] {
                BlurBand(g_photo, kernel, g_photo.height * t / n, g_photo.height * (t + 1) / n, out);
            });
        for (std::thread& w : workers)
            w.join();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(g_photo.width) * g_photo.height);
}

void BM_Vips(benchmark::State& state, double radius, int threads)
{
    vips_concurrency_set(Threads(threads));
    VipsImage* in = vips_image_new_from_memory(g_photo.data.data(), g_photo.data.size(), g_photo.width,
                                               g_photo.height, 3, VIPS_FORMAT_UCHAR);
    const double sigma = radius / std::sqrt(2 * std::sqrt(M_PI));
    for (auto _ : state)
    {
        VipsImage* out = nullptr;
        if (vips_gaussblur(in, &out, sigma, NULL))
        {
            state.SkipWithError(vips_error_buffer());
            break;
        }
        size_t size = 0;
        g_free(vips_image_write_to_memory(out, &size));
        g_object_unref(out);
    }
    g_object_unref(in);
    state.SetItemsProcessed(state.iterations() * int64_t(g_photo.width) * g_photo.height);
}

// Console output plus a closing table of our speed over vips's.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
            {
                const auto it = r.counters.find("items_per_second");
                if (it != r.counters.end())
                    m_rates[r.benchmark_name()] = it->second.value / 1e6;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nMpixel/s and ratio to libvips (ours / vips; above 1 is faster):\n");
        std::printf("%-28s %10s %10s %8s\n", "case", "ours", "vips", "ratio");
        for (const auto& [name, rate] : m_rates)
        {
            const size_t at = name.find("/ours");
            if (at == std::string::npos)
                continue;
            std::string peer = name;
            peer.replace(at, 5, "/vips");
            const auto vips = m_rates.find(peer);
            if (vips == m_rates.end())
                continue;
            std::string label = name;
            label.erase(at, 5);
            if (const size_t tail = label.find("/real_time"); tail != std::string::npos)
                label.erase(tail);
            std::printf("%-28s %10.1f %10.1f %8.2f\n", label.c_str(), rate, vips->second, rate / vips->second);
        }
    }

private:
    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char** argv)
{
    if (VIPS_INIT(argv[0]))
        return 1;
    vips_cache_set_max(0);
    if (!LoadPhoto())
    {
        std::fprintf(stderr, "The 16-Mpixel test photograph is not available; nothing measured.\n");
        return 0;
    }
    for (double radius : {2.0, 10.0, 50.0})
        for (int threads : {1, 0})
        {
            const std::string suffix = std::string(threads == 1 ? "/1thread" : "/allthreads");
            const std::string base = "blur r" + std::to_string(static_cast<int>(radius));
            benchmark::RegisterBenchmark((base + "/ours" + suffix).c_str(), BM_Ours, radius, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark((base + "/vips" + suffix).c_str(), BM_Vips, radius, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    vips_shutdown();
    return 0;
}
