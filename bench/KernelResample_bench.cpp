// Kernel resamplers in output Mpixel/s: a 3-Mpixel photograph enlarged 4x and
// a 16-Mpixel photograph reduced to 25 %, RGB with 8 and 16 bits per sample,
// one thread and all threads, beside libvips (vips_resize, lanczos3, gap 0) and
// MagickCore's ResizeImage (Lanczos) on the same pixels in the same process.
// The ratios to both peers are printed at the end of the run.
#include "resamplers/FilterGeneralInterpolation.h"

#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"
#include "gfxlib/IxaImageAccessor.h"
#include "tessary/IxaImage.h"

#include "support/TestPhotos.h"
#include "tessary/IxaThread.h"

#include "MagickPeer.h"

#include <benchmark/benchmark.h>
#include <magick/MagickCore.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

struct Photo
{
    int width = 0, height = 0, bits = 8;
    std::vector<uint8_t> data; // interleaved RGB
};

struct Task
{
    const char* name;
    const Photo* source;
    int destWidth, destHeight;
};

Photo g_large8, g_large16, g_medium8, g_medium16;

FilterGeneralInterpolation* MakeMethod(ResampleKernelKind kind)
{
    switch (kind)
    {
    case ResampleKernelKind::Nearest:
        return new FilterNearest;
    case ResampleKernelKind::Bilinear:
        return new FilterBilinear;
    case ResampleKernelKind::Hermite:
        return new FilterHermite;
    case ResampleKernelKind::Bell:
        return new FilterBell;
    case ResampleKernelKind::Mitchell:
        return new FilterMitchell;
    case ResampleKernelKind::CatmullRom:
        return new FilterCatmullRom;
    case ResampleKernelKind::BSpline:
        return new FilterBSpline;
    case ResampleKernelKind::Bicubic:
        return new FilterBicubic;
    case ResampleKernelKind::Lanczos:
        break;
    }
    return new FilterLanczos;
}

Photo To16(const Photo& p)
{
    Photo q{p.width, p.height, 16, std::vector<uint8_t>(p.data.size() * 2)};
    auto* out = reinterpret_cast<uint16_t*>(q.data.data());
    for (size_t i = 0; i < p.data.size(); ++i)
        out[i] = static_cast<uint16_t>(p.data[i] * 257);
    return q;
}

bool LoadPhotos()
{
    const std::string path = amtest::LargePhotoPath();
    if (path.empty())
        return false;
    VipsImage* file = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    if (!file)
        return false;
    auto toPhoto = [](VipsImage* image, Photo& photo)
    {
        size_t size = 0;
        void* bytes = vips_image_write_to_memory(image, &size);
        photo.width = vips_image_get_width(image);
        photo.height = vips_image_get_height(image);
        photo.data.assign(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
        g_free(bytes);
    };
    toPhoto(file, g_large8);
    g_object_unref(file);
    // 3 Mpixel from the middle of the large one
    g_medium8.width = 2000;
    g_medium8.height = 1500;
    const int x0 = (g_large8.width - 2000) / 2, y0 = (g_large8.height - 1500) / 2;
    for (int y = 0; y < 1500; ++y)
    {
        const uint8_t* row = &g_large8.data[(size_t(y0 + y) * g_large8.width + x0) * 3];
        g_medium8.data.insert(g_medium8.data.end(), row, row + 2000 * 3);
    }
    g_large16 = To16(g_large8);
    g_medium16 = To16(g_medium8);
    return true;
}

// The method as the resize jobs run it: the whole photograph through the
// image accessors into an image of the task's size.
void BM_Kernel(benchmark::State& state, const Task& task, ResampleKernelKind kind, bool unsharp, int threads)
{
    const Photo& src = *task.source;
    const PixelFormat format(src.bits == 8 ? PF_RGB24 : PF_RGB48);
    IxaImage source(const_cast<uint8_t*>(src.data.data()), src.width, src.height, format);
    IxaImage dest(task.destWidth, task.destHeight, format);
    IxaImageAccessor in(&source, 0), out(&dest, 1);
    FilterGeneralInterpolation* prototype = MakeMethod(kind);
    RegisterResizeMethod(prototype, nullptr);
    {
        std::unique_ptr<Filter> instance(prototype->CloneWithSettings());
        auto* method = static_cast<FilterGeneralInterpolation*>(instance.get());
        const char* preset = unsharp ? "With Unsharp masking" : "Without Unsharp masking";
        method->CopyValuesFrom(FindPreset(*prototype, preset, false)->values);
        method->SetThreadCount(threads);
        for (auto _ : state)
            method->Resize(&in, FloatRect(0, 0, float(src.width), float(src.height)), &out,
                           IntRect(0, 0, task.destWidth, task.destHeight), nullptr);
    }
    ClearResizeMethods();
    state.SetItemsProcessed(state.iterations() * int64_t(task.destWidth) * task.destHeight);
}

void BM_Vips(benchmark::State& state, const Task& task, int threads)
{
    const Photo& src = *task.source;
    vips_concurrency_set(threads);
    VipsImage* in = vips_image_new_from_memory(src.data.data(), src.data.size(), src.width, src.height, 3,
                                               src.bits == 8 ? VIPS_FORMAT_UCHAR : VIPS_FORMAT_USHORT);
    const double hscale = double(task.destWidth) / src.width, vscale = double(task.destHeight) / src.height;
    for (auto _ : state)
    {
        VipsImage* out = nullptr;
        if (vips_resize(in, &out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3, "gap", 0.0, NULL))
        {
            state.SkipWithError(vips_error_buffer());
            break;
        }
        size_t size = 0;
        g_free(vips_image_write_to_memory(out, &size));
        g_object_unref(out);
    }
    g_object_unref(in);
    state.SetItemsProcessed(state.iterations() * int64_t(task.destWidth) * task.destHeight);
}

void BM_Magick(benchmark::State& state, const Task& task, int threads)
{
    const Photo& src = *task.source;
    bench::MagickLanczos(state, src.data.data(), src.width, src.height, src.bits == 16, task.destWidth,
                         task.destHeight, threads);
}

// Console output plus a closing table: each kernel's speed over libvips's and
// MagickCore's Lanczos for the same task and thread count.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
            {
                auto it = r.counters.find("items_per_second");
                if (it != r.counters.end())
                    m_rates[r.benchmark_name()] = it->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        std::printf("\nOutput Mpixel/s and ratios (ours / peer; above 1 is faster):\n");
        std::printf("%-44s %10s %10s %10s\n", "case", "Mpix/s", "vs vips", "vs magick");
        for (const auto& [fullName, rate] : m_rates)
        {
            // names: <task>/<kernel>/threads:<n>/real_time
            const std::string name = fullName.substr(0, fullName.rfind("/real_time"));
            const auto first = name.find('/'), last = name.rfind('/');
            const std::string task = name.substr(0, first), threads = name.substr(last);
            const std::string who = name.substr(first + 1, last - first - 1);
            if (who == "vips" || who == "magick")
                continue;
            const auto vips = m_rates.find(task + "/vips" + threads + "/real_time");
            const auto magick = m_rates.find(task + "/magick" + threads + "/real_time");
            std::printf("%-44s %10.1f %10.2f %10.2f\n", name.c_str(), rate / 1e6,
                        vips != m_rates.end() ? rate / vips->second : 0.0,
                        magick != m_rates.end() ? rate / magick->second : 0.0);
        }
    }

private:
    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char** argv)
{
    bench::AllowLargeMagickImages();
    MagickCoreGenesis(argv[0], MagickFalse);
    if (VIPS_INIT(argv[0]))
        return 1;
    vips_cache_set_max(0);
    if (!LoadPhotos())
    {
        std::fprintf(stderr, "KernelResample_bench: the test photograph is not available\n");
        return 0;
    }
    const Task tasks[] = {
        {"enlarge4x_rgb8", &g_medium8, g_medium8.width * 4, g_medium8.height * 4},
        {"enlarge4x_rgb16", &g_medium16, g_medium16.width * 4, g_medium16.height * 4},
        {"reduce25_rgb8", &g_large8, g_large8.width / 4, g_large8.height / 4},
        {"reduce25_rgb16", &g_large16, g_large16.width / 4, g_large16.height / 4},
    };
    const int all = GetCPUCount();
    for (const Task& task : tasks)
        for (int threads : {1, all})
        {
            const std::string suffix = "/threads:" + std::to_string(threads);
            for (int k = 0; k < kResampleKernelCount; ++k)
            {
                const auto kind = static_cast<ResampleKernelKind>(k);
                std::string key;
                for (const wchar_t* p = GetResampleKernel(kind).key; *p; ++p)
                    key += char(*p);
                benchmark::RegisterBenchmark((std::string(task.name) + "/" + key + suffix).c_str(), BM_Kernel,
                                             task, kind, false, threads)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
            // the methods' default preset sharpens: its cost, on Lanczos
            benchmark::RegisterBenchmark((std::string(task.name) + "/lanczos+usm" + suffix).c_str(),
                                         BM_Kernel, task, ResampleKernelKind::Lanczos, true, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark((std::string(task.name) + "/vips" + suffix).c_str(), BM_Vips, task,
                                         threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark((std::string(task.name) + "/magick" + suffix).c_str(), BM_Magick,
                                         task, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    vips_shutdown();
    MagickCoreTerminus();
    return 0;
}
