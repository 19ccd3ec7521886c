// Gaussian blur of a 16-Mpixel RGB 8-bit photograph, radius 2, 10 and 50, on
// one thread and on all threads, beside libvips's vips_gaussblur on the same
// pixels in the same process. "filter" is the Gaussian blur filter read
// through image accessors, as a filter run drives it (on several threads one
// instance per strip of the output, as the partitioner cuts it); "loops" is
// its two convolution passes alone over whole rows. The radius r of our blur is a Gaussian of
// sigma = r / sqrt(2 sqrt(pi)); vips gets that sigma and its default minimum
// amplitude (0.2), which reaches about as far as our ceil(r) taps. The
// ratios (ours / vips, above 1 is faster) are printed at the end.
#include "BenchPeers.h"

#include "filters/ConvolutionKernel.h"
#include "filters/GaussBlur.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/IxaImageAccessor.h"

#include "tessary/IxaImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

bench::Photo g_photo;

int Threads(int threads)
{
    return threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Rows [y0, y1) of the blurred photo: rows first into an intermediate band
// (with the edge rows and columns clamped, as the accessors supply them),
// then columns.
void BlurBand(const bench::Photo& src, const std::vector<double>& kernel, int y0, int y1, std::vector<uint8_t>& out)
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

// The host of one strip's filter: every input is the photograph.
class StripHost : public GfxFilterHost
{
public:
    explicit StripHost(ImageAccessor* source) : GfxFilterHost(kTav_GaussBlurDescriptor), m_source(source) {}
    ImageAccessor* GetInputAccessor(int) override { return m_source; }

private:
    ImageAccessor* m_source;
};

void BM_Filter(benchmark::State& state, double radius, int threads)
{
    const int n = Threads(threads), w = g_photo.width, h = g_photo.height;
    IxaImage source(g_photo.data.data(), w, h, PixelFormat(PF_RGB24), w * 3);
    std::vector<uint8_t> out(g_photo.data.size());
    IxaImage target(out.data(), w, h, PixelFormat(PF_RGB24), w * 3);
    for (auto _ : state)
    {
        std::vector<std::thread> workers;
        for (int t = 0; t < n; ++t)
            workers.emplace_back([&, t] {
                IxaImageAccessor input(&source, 0), output(&target, 1);
                StripHost host(&input);
                host.GetParams().SetDouble(host.GetParams().FindParam("Radius"), radius);
                std::unique_ptr<GfxFilter> blur(CreateTav_GaussBlur(&host, -1));
                const int x0 = w * t / n, x1 = w * (t + 1) / n;
                blur->Setup(IntRect(x0, 0, x1 - x0, h), w, h, PixelFormat(PF_RGB24));
                blur->RunLines(&output);
                blur->Finish();
            });
        for (std::thread& worker : workers)
            worker.join();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

void BM_Loops(benchmark::State& state, double radius, int threads)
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

// Our speeds over vips's for each radius and thread count.
void PrintRatios(const std::map<std::string, double>& rates)
{
    std::printf("\nMpixel/s and ratios to libvips (ours / vips; above 1 is faster):\n");
    std::printf("%-22s %9s %9s %9s %11s %10s\n", "case", "filter", "loops", "vips", "filter/vips", "loops/vips");
    for (const auto& [name, vips] : rates)
    {
        const size_t at = name.find("/vips");
        if (at == std::string::npos)
            continue;
        const auto ours = [&](const char* who) {
            std::string n = name;
            n.replace(at, 5, who);
            const auto it = rates.find(n);
            return it == rates.end() ? 0.0 : it->second;
        };
        const double filter = ours("/filter"), loops = ours("/loops");
        std::string label = name;
        label.erase(at, 5);
        if (const size_t tail = label.find("/real_time"); tail != std::string::npos)
            label.erase(tail);
        std::printf("%-22s %9.1f %9.1f %9.1f %11.2f %10.2f\n", label.c_str(), filter / 1e6, loops / 1e6, vips / 1e6,
                    filter / vips, loops / vips);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (VIPS_INIT(argv[0]))
        return 1;
    vips_cache_set_max(0);
    if (!bench::LoadLargePhotoRGB8(g_photo))
    {
        std::fprintf(stderr, "The 16-Mpixel test photograph is not available; nothing measured.\n");
        return 0;
    }
    for (double radius : {2.0, 10.0, 50.0})
        for (int threads : {1, 0})
        {
            const std::string suffix = std::string(threads == 1 ? "/1thread" : "/allthreads");
            const std::string base = "blur r" + std::to_string(static_cast<int>(radius));
            benchmark::RegisterBenchmark((base + "/filter" + suffix).c_str(), BM_Filter, radius, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark((base + "/loops" + suffix).c_str(), BM_Loops, radius, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark((base + "/vips" + suffix).c_str(), BM_Vips, radius, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    benchmark::Initialize(&argc, argv);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter.Rates());
    benchmark::Shutdown();
    vips_shutdown();
    return 0;
}
