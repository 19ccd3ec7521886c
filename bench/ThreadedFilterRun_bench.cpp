// Threaded filter runs on a 16-Mpixel RGB 8-bit photograph: a plain copy,
// SimpleScaler (at the photograph's own size, and enlarged 2x) and a 5 x 5
// blur through the multi-threaded manager with 1, 2, 4, 8 and all threads,
// and the blur's loop on plain threads for the machine's own scaling. Output
// Mpixel/s and the speed-up against one thread are printed at the end. The
// "private" variants give every part its own accessor of the photograph
// instead of the shared one behind the process-wide read lock, which isolates
// what that lock costs.
#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"
#include "gfxlib/GfxFilterInfo.h"
#include "gfxlib/GfxFilterRegistry.h"
#include "gfxlib/ImageAccessor.h"
#include "gfxlib/IxaImageAccessor.h"
#include "gfxlib/MultiThreadGfxFilterHost.h"
#include "gfxlib/MultiThreadGfxFilterManager.h"
#include "filters/SimpleScaler.h"

#include "tessary/IxaImage.h"
#include "tessary/IxaThread.h"

#include "BenchPeers.h"

#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Copies its input line by line: the engine's own cost per line.
class CopyFilter : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;
    void Begin() override { m_input = m_host->GetInput(0, m_part); }
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override
    {
        destination->PutLine(x, y, width, m_input->GetLines(IntRect(x, y, width, 1), this)[0], this);
    }

private:
    ImageAccessor* m_input = nullptr;
};

GfxFilter* CreateCopy(GfxFilterHost* host, int part)
{
    return new CopyFilter(host, part);
}

// One row of a 5 x 5 weighted blur of RGB 8-bit samples: rows[r] starts two
// pixels left of the first output pixel.
void BlurRow(const uint8_t* const* rowPointers, uint8_t* out, int width)
{
    static constexpr int kWeights[5] = {1, 4, 6, 4, 1}; // sums to 16 per axis
    // A local copy of the pointers: stores through out may not alias them,
    // which keeps the loop vectorised.
    const uint8_t* rows[5];
    std::copy(rowPointers, rowPointers + 5, rows);
    for (int i = 0; i < 3 * width; ++i)
    {
        int sum = 0;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c)
                sum += kWeights[r] * kWeights[c] * rows[r][i + 3 * c];
        out[i] = static_cast<uint8_t>(sum >> 8);
    }
}

// The blur as a filter: work per pixel, as the resamplers have, against which
// the engine's own costs are small.
class BlurFilter : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;
    void Begin() override { m_input = m_host->GetInput(0, m_part); }
    void AdjustSourceRect(IntRect& rect, int) override { rect.Inflate(2, 2, 2, 2); }
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override
    {
        const uint8_t* const* rows = m_input->GetLines(IntRect(x - 2, y - 2, width + 4, 5), this);
        BlurRow(rows, destination->GetWriteBuffer(x, y, width, this), width);
        destination->CommitWriteBuffer(this);
    }

private:
    ImageAccessor* m_input = nullptr;
};

GfxFilter* CreateBlur(GfxFilterHost* host, int part)
{
    return new BlurFilter(host, part);
}

constexpr char kCopyDescriptor[] = GFX_DESC_RECORD("id", "0x7400") GFX_DESC_RECORD("name", "Copy");
constexpr char kBlurDescriptor[] = GFX_DESC_RECORD("id", "0x7401") GFX_DESC_RECORD("name", "Blur");

class BenchHost : public MultiThreadGfxFilterHost
{
public:
    BenchHost(MultiThreadGfxFilterManager* manager, const char* descriptor, IxaImage* source,
              bool privateInputs)
        : MultiThreadGfxFilterHost(manager, descriptor), m_shared(source, 0)
    {
        if (privateInputs)
            for (int i = 0; i < 256; ++i)
                m_private.push_back(std::make_unique<IxaImageAccessor>(source, 0));
    }
    ImageAccessor* GetInputAccessor(int) override { return &m_shared; }
    ImageAccessor* GetInput(int input, int part) override
    {
        if (part >= 0 && part < static_cast<int>(m_private.size()))
            return m_private[part].get();
        return MultiThreadGfxFilterHost::GetInput(input, part);
    }

private:
    IxaImageAccessor m_shared;
    std::vector<std::unique_ptr<IxaImageAccessor>> m_private;
};

class BenchManager : public MultiThreadGfxFilterManager
{
public:
    BenchManager(GfxFilterFactory factory, const char* descriptor, IxaImage* source, bool privateInputs)
        : m_factory(factory), m_info(descriptor), m_host(this, descriptor, source, privateInputs)
    {
    }
    MultiThreadGfxFilterHost* GetHost() override { return &m_host; }
    GfxFilter* CreateFilter(GfxFilterHost* host, int, int part) override { return m_factory(host, part); }
    const GfxFilterInfo* GetFilterInfo(int) override { return &m_info; }
    void DeleteFilter(GfxFilter* filter) override { delete filter; }
    bool IsAborted() override { return false; }
    void SetProgress(int, double) override {}

private:
    GfxFilterFactory m_factory;
    GfxFilterInfo m_info;
    BenchHost m_host;
};

struct Kind
{
    const char* name;
    GfxFilterFactory factory;
    const char* descriptor;
    int scale; // output size = photograph size x scale
    bool privateInputs;
};

std::unique_ptr<IxaImage> g_photo;

bool LoadPhoto()
{
    bench::Photo photo;
    if (!bench::LoadLargePhotoRGB8(photo))
        return false;
    g_photo = std::make_unique<IxaImage>(photo.width, photo.height, PixelFormat(PF_RGB24));
    const uint64_t rowBytes = uint64_t(photo.width) * 3;
    for (int y = 0; y < photo.height; ++y)
        std::memcpy(g_photo->GetRow(y), photo.data.data() + rowBytes * y, rowBytes);
    return true;
}

void BM_Run(benchmark::State& state, const Kind& kind, int threads)
{
    const int width = g_photo->GetWidth() * kind.scale, height = g_photo->GetHeight() * kind.scale;
    IxaImage output(width, height, PixelFormat(PF_RGB24));
    IxaImageAccessor destination(&output, 1);
    BenchManager manager(kind.factory, kind.descriptor, g_photo.get(), kind.privateInputs);
    SetScalerParams(manager.GetHost()->GetParams(), 0, 0, width, height, 0, 0, g_photo->GetWidth(),
                    g_photo->GetHeight());
    manager.SetThreadCount(threads);
    for (auto _ : state)
        if (!manager.Run(0, &destination, IntRect(0, 0, width, height), false))
        {
            state.SkipWithError(manager.GetRunError().c_str());
            break;
        }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

// The blur's inner part on plain threads, one band of rows each, straight
// from and into the images: the scaling this machine allows at the moment,
// against which the engine's is to be read.
void BM_PlainThreads(benchmark::State& state, int threads)
{
    const int width = g_photo->GetWidth() - 4, height = g_photo->GetHeight() - 4;
    IxaImage output(g_photo->GetWidth(), g_photo->GetHeight(), PixelFormat(PF_RGB24));
    auto band = [&](int first, int end)
    {
        for (int y = first; y < end; ++y)
        {
            const uint8_t* rows[5];
            for (int r = 0; r < 5; ++r)
                rows[r] = g_photo->GetRow(y + r);
            BlurRow(rows, output.GetRow(y + 2) + 6, width);
        }
    };
    for (auto _ : state)
    {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back(band, t * height / threads, (t + 1) * height / threads);
        for (std::thread& w : workers)
            w.join();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

// The table of output Mpixel/s and speed-ups against one thread, from the
// rates of the runs named "<run>/threads:<n>...".
void PrintSpeedups(const std::map<std::string, double>& rates)
{
    std::map<std::string, std::map<int, double>> byRun;
    for (const auto& [name, rate] : rates)
    {
        const size_t at = name.find("/threads:");
        if (at != std::string::npos)
            byRun[name.substr(0, at)][std::stoi(name.substr(at + 9))] = rate * 1e-6;
    }
    std::printf("\n%-28s %8s %10s %9s %11s\n", "run", "threads", "Mpixel/s", "speed-up", "per thread");
    for (const auto& [run, perThreads] : byRun)
    {
        const auto one = perThreads.find(1);
        for (const auto& [threads, rate] : perThreads)
        {
            const double speedup = one != perThreads.end() && one->second > 0 ? rate / one->second : 0;
            std::printf("%-28s %8d %10.1f %8.2fx %10.2f\n", run.c_str(), threads, rate, speedup,
                        speedup / threads);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (VIPS_INIT(argv[0]))
        return 1;
    if (!LoadPhoto())
    {
        std::fprintf(stderr, "ThreadedFilterRun_bench: the test photograph is not available\n");
        return 0;
    }
    static const Kind kinds[] = {
        {"copy", &CreateCopy, kCopyDescriptor, 1, false},
        {"copy_private", &CreateCopy, kCopyDescriptor, 1, true},
        {"simplescaler_1x", &CreateSimpleScaler, kSimpleScalerDescriptor, 1, false},
        {"simplescaler_1x_private", &CreateSimpleScaler, kSimpleScalerDescriptor, 1, true},
        {"simplescaler_2x", &CreateSimpleScaler, kSimpleScalerDescriptor, 2, false},
        {"blur5x5", &CreateBlur, kBlurDescriptor, 1, false},
        {"blur5x5_private", &CreateBlur, kBlurDescriptor, 1, true},
    };
    const int all = GetCPUCount();
    std::vector<int> counts = {1, 2, 4, 8};
    if (all > 8)
        counts.push_back(all);
    for (const Kind& kind : kinds)
        for (int threads : counts)
            benchmark::RegisterBenchmark(
                (std::string(kind.name) + "/threads:" + std::to_string(threads)).c_str(), BM_Run, kind,
                threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    for (int threads : counts)
        benchmark::RegisterBenchmark(("blur5x5_plain_threads/threads:" + std::to_string(threads)).c_str(),
                                     BM_PlainThreads, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSpeedups(reporter.Rates());
    benchmark::Shutdown();
    vips_shutdown();
    return 0;
}
