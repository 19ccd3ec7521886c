// Kernel resamplers in output Mpixel/s, each contender writing a fresh 8-bit
// RGB output per iteration, at 1, 2, 4, 8 and all threads with the same
// thread cap on every side: a 3-Mpixel cut of the 16-Mpixel photograph
// enlarged 4x, and the whole photograph reduced to 25 %. Peers run the same
// kernel: libvips' vips_resize enlarges with its bicubic (Catmull-Rom)
// interpolator whatever kernel is asked, so it is paired with our
// Catmull-Rom; MagickCore's ResizeImage with its Lanczos is paired with our
// Lanczos (its 16-bit result exported to 8 bits, as the others deliver);
// reductions compare our Lanczos with both peers' Lanczos.
#include "BenchPeers.h"
#include "BenchReport.h"
#include "MagickPeer.h"

#include "resamplers/FilterGeneralInterpolation.h"

#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"
#include "gfxlib/IxaImageAccessor.h"
#include "tessary/IxaImage.h"
#include "tessary/IxaThread.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// One row of work that all contenders share. The source is held by pointer, so copying a Task into
// a registered benchmark does not copy the photograph, but the pointed-to Photo has to outlive the
// run; main points it at the two globals below.
struct Task
{
    const char* name;
    const bench::Photo* source;
    int destWidth, destHeight;
};

// Filled in main before any case is registered and only read by the benchmarks after that.
bench::Photo g_large, g_medium;

// Only the two kinds that main registers are handled. A further kind needs its case here first,
// because BM_Kernel clones the result straight away and a null would crash it.
FilterGeneralInterpolation* MakeMethod(ResampleKernelKind kind)
{
    switch (kind)
    {
    case ResampleKernelKind::CatmullRom:
        return new FilterCatmullRom;
    case ResampleKernelKind::Lanczos:
        return new FilterLanczos;
    default:
        return nullptr;
    }
}

// The method as the resize jobs run it: the whole photograph through the
// image accessors into a new image of the task's size.
void BM_Kernel(benchmark::State& state, const Task& task, ResampleKernelKind kind, bool unsharp, int threads)
{
    const bench::Photo& src = *task.source;
    const PixelFormat format(PF_RGB24);
    // The image class takes a mutable pointer, hence the const_cast; this image serves only as the
    // input of Resize.
    IxaImage source(const_cast<uint8_t*>(src.data.data()), src.width, src.height, format);
    IxaImageAccessor in(&source, 0);
    FilterGeneralInterpolation* prototype = MakeMethod(kind);
    RegisterResizeMethod(prototype, nullptr);
    {
        // The inner block ends the clone's life before ClearResizeMethods runs. The method, its
        // preset and its thread cap are set up once, ahead of the timed loop.
        std::unique_ptr<Filter> instance(prototype->CloneWithSettings());
        auto* method = static_cast<FilterGeneralInterpolation*>(instance.get());
        const char* preset = unsharp ? "With Unsharp masking" : "Without Unsharp masking";
        method->CopyValuesFrom(FindPreset(*prototype, preset, false)->values);
        method->SetThreadCount(threads);
        for (auto _ : state)
        {
            // The output is allocated inside the loop so that its cost counts here as it does for
            // the peers, which also produce a new result per iteration.
            IxaImage dest(task.destWidth, task.destHeight, format);
            IxaImageAccessor out(&dest, 1);
            if (!method->Resize(&in, FloatRect(0, 0, float(src.width), float(src.height)), &out,
                                IntRect(0, 0, task.destWidth, task.destHeight), nullptr))
            {
                state.SkipWithError("the resize failed");
                break;
            }
        }
    }
    ClearResizeMethods();
    // Counts output pixels, not input pixels: one pass of enlarge4x is 8000 x 6000, or 48 million
    // items, so enlarging and reducing are both rated by what they deliver.
    state.SetItemsProcessed(state.iterations() * int64_t(task.destWidth) * task.destHeight);
}

// The thread cap is set for the whole process before any pipeline is built. StartPeers turned the
// operation cache off, so each iteration really computes its result instead of getting an earlier
// one back.
void BM_Vips(benchmark::State& state, const Task& task, VipsKernel kernel, int threads)
{
    const bench::Photo& src = *task.source;
    vips_concurrency_set(threads);
    // libvips does not copy this memory, so the photograph's data must stay in place until the
    // image is released below.
    VipsImage* in = vips_image_new_from_memory(src.data.data(), src.data.size(), src.width, src.height, 3,
                                               VIPS_FORMAT_UCHAR);
    // The scales come from the rounded target size, not from the nominal factor, so that the
    // output matches the other contenders. A width of 4001 reduced to 1000 gives 1000 / 4001, a
    // little under 0.25.
    const double hscale = double(task.destWidth) / src.width, vscale = double(task.destHeight) / src.height;
    for (auto _ : state)
    {
        VipsImage* out = nullptr;
        // A gap of 0 turns off the quick box shrink ahead of the kernel, so a reduction is done by
        // the kernel alone. The options are variadic and must end with NULL.
        if (vips_resize(in, &out, hscale, "vscale", vscale, "kernel", kernel, "gap", 0.0, NULL))
        {
            state.SkipWithError(vips_error_buffer());
            break;
        }
        size_t size = 0;
        // vips_resize only sets up a lazy pipeline; writing to memory is what computes the pixels.
        // The returned buffer belongs to the caller and is freed at once.
        g_free(vips_image_write_to_memory(out, &size));
        g_object_unref(out);
    }
    g_object_unref(in);
    state.SetItemsProcessed(state.iterations() * int64_t(task.destWidth) * task.destHeight);
}

// The false selects 8-bit samples for both the input and the exported output, the depth of the
// other contenders.
void BM_Magick(benchmark::State& state, const Task& task, int threads)
{
    const bench::Photo& src = *task.source;
    bench::MagickLanczos(state, src.data.data(), src.width, src.height, false, task.destWidth, task.destHeight,
                         threads);
}

// The key under which a case is both registered and looked up, for example
// enlarge4x/vips/threads:4. Changing the pattern here changes both sides together.
std::string Name(const Task& task, const char* who, int threads)
{
    return std::string(task.name) + "/" + who + "/threads:" + std::to_string(threads);
}

// Google Benchmark appends /real_time to the name of a case registered with UseRealTime, so the
// suffix has to be added for the lookup to match.
bench::Rate Find(const bench::RateReporter& reporter, const Task& task, const char* who, int threads)
{
    return reporter.Find(Name(task, who, threads) + "/real_time");
}

// Who is compared with whom: our kernel, the peer and the peer's name.
struct Pairing
{
    const char* task;
    const char* ours;
    const char* peer;
    const char* peerName;
};

// The task, ours and peer strings must equal the names that main registers; a misspelt one matches
// no result.
const Pairing kPairings[] = {
    {"enlarge4x", "catmullrom", "vips", "vips_resize (bicubic)"},
    {"enlarge4x", "lanczos", "magick", "MagickCore Lanczos"},
    {"reduce25", "lanczos", "vips", "vips_resize lanczos3"},
    {"reduce25", "lanczos", "magick", "MagickCore Lanczos"},
};

void PrintTables(const bench::RateReporter& reporter, const std::vector<Task>& tasks,
                 const std::vector<int>& counts)
{
    bench::PrintComparisonHead("Kernel resamplers against peers running the same kernel", "Output Mpixel/s");
    for (const Pairing& p : kPairings)
        for (const Task& task : tasks)
            if (std::string(task.name) == p.task)
                for (int threads : counts)
                {
                    const bench::Rate ours = Find(reporter, task, p.ours, threads);
                    const bench::Rate theirs = Find(reporter, task, p.peer, threads);
                    // A median of 0 stands for a case without a result, such as one left out by a
                    // filter. The row is dropped only when both sides lack one.
                    if (ours.median == 0 && theirs.median == 0)
                        continue;
                    const std::string what =
                        std::string(task.name) + " " + p.ours + ", " + std::to_string(threads) + " threads";
                    bench::PrintComparison(what.c_str(), ours, p.peerName, theirs);
                }
    std::printf(
        "\nSpeed-up over one thread (medians; goal for Lanczos 4x: at least 0.7 x threads up to 8)\n");
    std::printf("%-32s %8s %10s %10s\n", "case", "threads", "speed-up", "per thread");
    for (const Task& task : tasks)
        for (const char* who : {"lanczos", "catmullrom", "lanczos+usm", "vips", "magick"})
        {
            // The base for every row of this case. Without a one-thread result there is nothing to
            // divide by and the case gets no rows; reduce25 also has no catmullrom or lanczos+usm
            // runs, which are skipped the same way.
            const double one = Find(reporter, task, who, 1).median;
            for (int threads : counts)
            {
                const double rate = Find(reporter, task, who, threads).median;
                if (one <= 0 || rate <= 0)
                    continue;
                // With 50 Mpixel/s on one thread and 300 on eight, the row shows 6.00x and 0.75
                // per thread, above the goal of 0.7.
                std::printf("%-32s %8d %9.2fx %10.2f\n", (std::string(task.name) + " " + who).c_str(),
                            threads, rate / one, rate / one / threads);
            }
        }
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench::StartPeers(argv[0]))
        return 1;
    if (!bench::LoadLargePhotoRGB8(g_large))
    {
        std::fprintf(stderr, "KernelResample_bench: the test photograph is not available\n");
        // A missing photograph ends the program with success, so it does not count as a failed
        // run.
        return 0;
    }
    // 3 Mpixel from the middle of the large one
    g_medium.width = 2000;
    g_medium.height = 1500;
    // The cut is centred, which needs a photograph of at least 2000 x 1500. One of 4900 x 3300
    // would give x0 = 1450 and y0 = 900.
    const int x0 = (g_large.width - 2000) / 2, y0 = (g_large.height - 1500) / 2;
    for (int y = 0; y < 1500; ++y)
    {
        // Rows are packed without padding, three bytes per pixel, so the pixel index times 3 is
        // the byte offset.
        const uint8_t* row = &g_large.data[(size_t(y0 + y) * g_large.width + x0) * 3];
        g_medium.data.insert(g_medium.data.end(), row, row + 2000 * 3);
    }
    // Built after the cut, since the target sizes are computed here from the photographs'
    // dimensions.
    const std::vector<Task> tasks = {
        {"enlarge4x", &g_medium, g_medium.width * 4, g_medium.height * 4},
        {"reduce25", &g_large, g_large.width / 4, g_large.height / 4},
    };
    EnableThreadLocks();
    const int all = GetCPUCount();
    // The first four counts are used even on a machine with fewer processors; 16 processors give
    // 1, 2, 4, 8 and 16.
    std::vector<int> counts = {1, 2, 4, 8};
    if (all > 8)
        counts.push_back(all);
    // Wall-clock time is needed because the work is spread over worker threads, whose time the
    // calling thread's CPU clock would miss.
    auto add = [](const std::string& name, auto&&... args)
    { benchmark::RegisterBenchmark(name.c_str(), args...)->Unit(benchmark::kMillisecond)->UseRealTime(); };
    for (const Task& task : tasks)
        for (int threads : counts)
        {
            // Decides which cases exist for the task: Catmull-Rom and the sharpening preset are
            // run only for the enlargement.
            const bool enlarging = task.destWidth > task.source->width;
            add(Name(task, "lanczos", threads), BM_Kernel, task, ResampleKernelKind::Lanczos, false, threads);
            if (enlarging)
            {
                add(Name(task, "catmullrom", threads), BM_Kernel, task, ResampleKernelKind::CatmullRom, false,
                    threads);
                // the methods' default preset sharpens: its cost, on Lanczos
                add(Name(task, "lanczos+usm", threads), BM_Kernel, task, ResampleKernelKind::Lanczos, true,
                    threads);
            }
            add(Name(task, "vips", threads), BM_Vips, task,
                enlarging ? VIPS_KERNEL_CUBIC : VIPS_KERNEL_LANCZOS3, threads);
            add(Name(task, "magick", threads), BM_Magick, task, threads);
        }
    bench::RateReporter reporter;
    bench::RunAll(argc, argv, reporter);
    PrintTables(reporter, tasks, counts);
    benchmark::Shutdown();
    bench::StopPeers();
    return 0;
}
