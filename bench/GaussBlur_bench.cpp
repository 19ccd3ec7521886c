// Gaussian blur of the 16-Mpixel RGB 8-bit photograph at sigma 2, 10 and 25,
// on one thread and on all threads, beside libvips's vips_gaussblur on the
// same pixels in the same process, each into a fresh output per iteration.
// Ours is the Gaussian blur filter run through the multi-threaded filter
// manager, its radius r = sigma x sqrt(2 sqrt(pi)) (its kernel is
// exp(-sqrt(pi) d^2 / r^2), the Gaussian of that sigma) with 2 ceil(r) + 1
// taps; vips gets the same sigma and the minimum amplitude that makes its
// mask just as long, so both sides convolve with equally many taps.
#include "BenchManager.h"
#include "BenchPeers.h"
#include "BenchReport.h"

#include "filters/ConvolutionKernel.h"
#include "filters/GaussBlur.h"
#include "gfxlib/FilterParams.h"
#include "gfxlib/IxaImageAccessor.h"

#include "tessary/IxaImage.h"
#include "tessary/IxaThread.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

bench::Photo g_photo;

double RadiusOf(double sigma)
{
    return sigma * std::sqrt(2 * std::sqrt(M_PI));
}

int OurTaps(double sigma)
{
    return static_cast<int>(GaussianKernel(RadiusOf(sigma)).size());
}

// The taps of vips's separable mask for sigma and a minimum amplitude; 0 on failure.
int VipsTaps(double sigma, double minAmplitude)
{
    VipsImage* mask = nullptr;
    if (vips_gaussmat(&mask, sigma, minAmplitude, "separable", TRUE, "precision", VIPS_PRECISION_INTEGER,
                      NULL))
        return 0;
    const int taps = vips_image_get_width(mask);
    g_object_unref(mask);
    return taps;
}

// The minimum amplitude that gives vips's mask the taps of ours: the value
// of the Gaussian half a pixel beyond our last tap, nudged until the counts
// agree.
double EqualTapsAmplitude(double sigma)
{
    const int taps = OurTaps(sigma);
    const double beyond = (taps - 1) / 2 + 0.5;
    double amplitude = std::exp(-beyond * beyond / (2 * sigma * sigma));
    for (int i = 0; i < 40 && VipsTaps(sigma, amplitude) != taps; ++i)
        amplitude *= VipsTaps(sigma, amplitude) > taps ? 1.05 : 1 / 1.05;
    return amplitude;
}

void BM_Ours(benchmark::State& state, double sigma, int threads)
{
    const int w = g_photo.width, h = g_photo.height;
    IxaImage source(g_photo.data.data(), w, h, PixelFormat(PF_RGB24), w * 3);
    bench::KindManager manager(&CreateTav_GaussBlur, kTav_GaussBlurDescriptor, &source);
    FilterParams& params = manager.GetHost()->GetParams();
    params.SetDouble(params.FindParam("Radius"), RadiusOf(sigma));
    manager.SetThreadCount(threads);
    bench::RunIntoFreshImages(state, manager, w, h, PixelFormat(PF_RGB24));
}

void BM_Vips(benchmark::State& state, double sigma, int threads)
{
    vips_concurrency_set(threads);
    VipsImage* in = vips_image_new_from_memory(g_photo.data.data(), g_photo.data.size(), g_photo.width,
                                               g_photo.height, 3, VIPS_FORMAT_UCHAR);
    const double amplitude = EqualTapsAmplitude(sigma);
    for (auto _ : state)
    {
        VipsImage* out = nullptr;
        if (vips_gaussblur(in, &out, sigma, "min_ampl", amplitude, NULL))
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

const double kSigmas[] = {2, 10, 25};

std::string Name(double sigma, const char* who, int threads)
{
    return "sigma" + std::to_string(static_cast<int>(sigma)) + "/" + who +
           "/threads:" + std::to_string(threads);
}

} // namespace

int main(int argc, char** argv)
{
    if (VIPS_INIT(argv[0]))
        return 1;
    vips_cache_set_max(0);
    if (!bench::LoadLargePhotoRGB8(g_photo))
    {
        std::fprintf(stderr, "GaussBlur_bench: the test photograph is not available\n");
        return 0;
    }
    EnableThreadLocks();
    const int all = GetCPUCount();
    for (double sigma : kSigmas)
        for (int threads : {1, all})
        {
            benchmark::RegisterBenchmark(Name(sigma, "ours", threads).c_str(), BM_Ours, sigma, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(Name(sigma, "vips", threads).c_str(), BM_Vips, sigma, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    bench::RateReporter reporter;
    bench::RunAll(argc, argv, reporter);
    bench::PrintComparisonHead(
        "Gaussian blur through the filter manager against vips_gaussblur at equal taps "
        "(goal: at least 1 on one and on all threads)",
        "Mpixel/s");
    for (double sigma : kSigmas)
        for (int threads : {1, all})
        {
            const bench::Rate ours = reporter.Find(Name(sigma, "ours", threads) + "/real_time");
            const bench::Rate vips = reporter.Find(Name(sigma, "vips", threads) + "/real_time");
            if (ours.median == 0 && vips.median == 0)
                continue;
            char what[96];
            std::snprintf(what, sizeof what, "sigma %g, %d taps (vips %d), %d threads", sigma, OurTaps(sigma),
                          VipsTaps(sigma, EqualTapsAmplitude(sigma)), threads);
            bench::PrintComparison(what, ours, "vips_gaussblur", vips);
        }
    benchmark::Shutdown();
    vips_shutdown();
    return 0;
}
