// Threaded filter runs on the 16-Mpixel RGB 8-bit photograph, each into a
// fresh output image per iteration: a plain copy, SimpleScaler at the
// photograph's own size and enlarged 2x, a 5 x 5 blur, the Gaussian blur of
// radius 10 and a synthetic filter of about 50 ns per output pixel, each
// through the multi-threaded manager and, as the peer, the same filter on
// plain threads (one band of rows each, straight from and into the images)
// at 1, 2, 4, 8 and all threads. The closing tables give the manager's speed
// against the plain threads and both speed-ups over one thread.
#include "BenchManager.h"
#include "BenchPeers.h"
#include "BenchReport.h"

#include "filters/GaussBlur.h"
#include "filters/SimpleScaler.h"
#include "gfxlib/FilterParams.h"
#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/GfxScalerFilter.h"
#include "gfxlib/ImageAccessor.h"
#include "gfxlib/IxaImageAccessor.h"

#include "tessary/IxaImage.h"
#include "tessary/IxaThread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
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

// A 5 x 5 weighted blur of RGB 8-bit samples: work per pixel, against which
// the engine's own costs are small.
class Blur5Filter : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;
    void Begin() override { m_input = m_host->GetInput(0, m_part); }
    void AdjustSourceRect(IntRect& rect, int) override { rect.Inflate(2, 2, 2, 2); }
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override
    {
        static constexpr int kWeights[5] = {1, 4, 6, 4, 1}; // sums to 16 per axis
        const uint8_t* const* lines = m_input->GetLines(IntRect(x - 2, y - 2, width + 4, 5), this);
        // A local copy of the pointers: stores through out may not alias them.
        const uint8_t* rows[5];
        std::copy(lines, lines + 5, rows);
        uint8_t* out = destination->GetWriteBuffer(x, y, width, this);
        for (int i = 0; i < 3 * width; ++i)
        {
            int sum = 0;
            for (int r = 0; r < 5; ++r)
                for (int c = 0; c < 5; ++c)
                    sum += kWeights[r] * kWeights[c] * rows[r][i + 3 * c];
            out[i] = static_cast<uint8_t>(sum >> 8);
        }
        destination->CommitWriteBuffer(this);
    }

private:
    ImageAccessor* m_input = nullptr;
};

// About 50 ns of arithmetic per output pixel that no compiler shortens: a
// chain of dependent multiplications seeded by the pixel.
class SyntheticFilter : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;
    void Begin() override { m_input = m_host->GetInput(0, m_part); }
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override
    {
        const uint8_t* in = m_input->GetLines(IntRect(x, y, width, 1), this)[0];
        uint8_t* out = destination->GetWriteBuffer(x, y, width, this);
        for (int i = 0; i < width; ++i)
        {
            uint32_t v = in[3 * i] | in[3 * i + 1] << 8 | in[3 * i + 2] << 16;
            for (int round = 0; round < kRounds; ++round)
                v = (v ^ (v >> 15)) * 0x2C1B3C6Du + static_cast<uint32_t>(round);
            out[3 * i] = static_cast<uint8_t>(v);
            out[3 * i + 1] = static_cast<uint8_t>(v >> 8);
            out[3 * i + 2] = static_cast<uint8_t>(v >> 16);
        }
        destination->CommitWriteBuffer(this);
    }
    static constexpr int kRounds = 40;

private:
    ImageAccessor* m_input = nullptr;
};

template <class T> GfxFilter* Create(GfxFilterHost* host, int part)
{
    return new T(host, part);
}

constexpr char kCopyDescriptor[] = GFX_DESC_RECORD("id", "0x7400") GFX_DESC_RECORD("name", "Copy");
constexpr char kBlur5Descriptor[] = GFX_DESC_RECORD("id", "0x7401") GFX_DESC_RECORD("name", "Blur");
constexpr char kSyntheticDescriptor[] = GFX_DESC_RECORD("id", "0x7402") GFX_DESC_RECORD("name", "Synthetic");

struct Kind
{
    const char* name;
    GfxFilterFactory factory;
    const char* descriptor;
    int scale;     // output size = photograph size x scale
    double radius; // the Gaussian blur's
};

const Kind kKinds[] = {
    {"copy", &Create<CopyFilter>, kCopyDescriptor, 1, 0},
    {"simplescaler_1x", &CreateSimpleScaler, kSimpleScalerDescriptor, 1, 0},
    {"simplescaler_2x", &CreateSimpleScaler, kSimpleScalerDescriptor, 2, 0},
    {"blur5x5", &Create<Blur5Filter>, kBlur5Descriptor, 1, 0},
    {"gaussblur_r10", &CreateTav_GaussBlur, kTav_GaussBlurDescriptor, 1, 10},
    {"synthetic_50ns", &Create<SyntheticFilter>, kSyntheticDescriptor, 1, 0},
};

std::unique_ptr<IxaImage> g_photo;

// The parameters a kind runs with, on any host.
void SetParams(FilterParams& params, const Kind& kind)
{
    SetScalerParams(params, 0, 0, g_photo->GetWidth() * kind.scale, g_photo->GetHeight() * kind.scale, 0, 0,
                    g_photo->GetWidth(), g_photo->GetHeight());
    if (kind.radius > 0)
        params.SetDouble(params.FindParam("Radius"), kind.radius);
}

// The host of one plain thread: its own accessor of the photograph.
class PlainHost : public GfxFilterHost
{
public:
    explicit PlainHost(const Kind& kind) : GfxFilterHost(kind.descriptor), m_photo(g_photo.get(), 0)
    {
        SetParams(GetParams(), kind);
    }
    ImageAccessor* GetInputAccessor(int) override { return &m_photo; }

private:
    IxaImageAccessor m_photo;
};

int OutputWidth(const Kind& kind)
{
    return g_photo->GetWidth() * kind.scale;
}

int OutputHeight(const Kind& kind)
{
    return g_photo->GetHeight() * kind.scale;
}

void BM_Manager(benchmark::State& state, const Kind& kind, int threads)
{
    const int width = OutputWidth(kind), height = OutputHeight(kind);
    bench::KindManager manager(kind.factory, kind.descriptor, g_photo.get());
    SetParams(manager.GetHost()->GetParams(), kind);
    manager.SetThreadCount(threads);
    bench::RunIntoFreshImages(state, manager, width, height, PixelFormat(PF_RGB24));
}

// The same filter on plain threads: each thread its own host, filter and
// accessors, one band of whole rows, straight into the output image.
void BM_PlainThreads(benchmark::State& state, const Kind& kind, int threads)
{
    const int width = OutputWidth(kind), height = OutputHeight(kind);
    for (auto _ : state)
    {
        IxaImage output(width, height, PixelFormat(PF_RGB24));
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back(
                [&, t]
                {
                    PlainHost host(kind);
                    IxaImageAccessor destination(&output, 1);
                    std::unique_ptr<GfxFilter> filter(kind.factory(&host, -1));
                    const int top = height * t / threads, bottom = height * (t + 1) / threads;
                    filter->Setup(IntRect(0, top, width, bottom - top), width, height, PixelFormat(PF_RGB24));
                    filter->RunLines(&destination);
                    filter->Finish();
                });
        for (std::thread& w : workers)
            w.join();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

std::string Name(const Kind& kind, const char* who, int threads)
{
    return std::string(kind.name) + "/" + who + "/threads:" + std::to_string(threads);
}

void PrintTables(const bench::RateReporter& reporter, const std::vector<int>& counts)
{
    bench::PrintComparisonHead("The manager against the same filter on plain threads (goal: at least 0.9)",
                               "Output Mpixel/s");
    for (const Kind& kind : kKinds)
        for (int threads : counts)
        {
            const bench::Rate manager = reporter.Find(Name(kind, "manager", threads) + "/real_time");
            const bench::Rate plain = reporter.Find(Name(kind, "plain", threads) + "/real_time");
            if (manager.median == 0 && plain.median == 0)
                continue; // not run
            const std::string what = std::string(kind.name) + ", " + std::to_string(threads) + " threads";
            bench::PrintComparison(what.c_str(), manager, "plain threads", plain);
        }
    std::printf("\nSpeed-up over one thread (medians; goal for the 50 ns filter and the radius-10 blur: at "
                "least 0.7 x threads up to 8)\n");
    std::printf("%-18s %8s %10s %10s %12s %12s\n", "case", "threads", "manager", "plain", "manager/N",
                "plain/N");
    for (const Kind& kind : kKinds)
    {
        const double manager1 = reporter.Find(Name(kind, "manager", 1) + "/real_time").median;
        const double plain1 = reporter.Find(Name(kind, "plain", 1) + "/real_time").median;
        for (int threads : counts)
        {
            const double m = reporter.Find(Name(kind, "manager", threads) + "/real_time").median;
            const double p = reporter.Find(Name(kind, "plain", threads) + "/real_time").median;
            if (m == 0 && p == 0)
                continue;
            const double ms = manager1 > 0 ? m / manager1 : 0, ps = plain1 > 0 ? p / plain1 : 0;
            std::printf("%-18s %8d %9.2fx %9.2fx %12.2f %12.2f\n", kind.name, threads, ms, ps, ms / threads,
                        ps / threads);
        }
    }
}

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
    EnableThreadLocks();
    const int all = GetCPUCount();
    std::vector<int> counts = {1, 2, 4, 8};
    if (all > 8)
        counts.push_back(all);
    for (const Kind& kind : kKinds)
        for (int threads : counts)
        {
            benchmark::RegisterBenchmark(Name(kind, "manager", threads).c_str(), BM_Manager, kind, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(Name(kind, "plain", threads).c_str(), BM_PlainThreads, kind, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    bench::RateReporter reporter;
    bench::RunAll(argc, argv, reporter);
    PrintTables(reporter, counts);
    benchmark::Shutdown();
    vips_shutdown();
    return 0;
}
