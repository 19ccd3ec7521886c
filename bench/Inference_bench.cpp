// The inference layer on the processors: GFLOP/s of the 3x3 convolution for
// the shapes of realesrgan-x4plus (tiles of 100 pixels with their 10-pixel
// context: 120 x 120 at the network's own scale, 240 and 480 after its two
// enlargements), and whole-tile latency of both Real-ESRGAN networks for
// tiles of 100 and 200 pixels (120 and 220 with context), on 1 thread and on
// all. Peers in the same run: PyTorch (Debian's python3-torch rebuilding the
// networks from the same files, same thread counts) for both, oneDNN's
// direct convolution in its own preferred layout for the convolutions. The
// closing tables give the ratios (above 1: ours faster), each rate's share of
// the machine's peak (FMA throughput measured on the same threads), and the
// peak memory of one tile (resident growth in a fresh process) beside torch's.
#include "cpu/Blob.h"
#include "cpu/Conv3x3.h"
#include "cpu/ThreadPool.h"
#include "inference/Backend.h"
#include "support/TempDir.h"
#include "support/TestPhotos.h"
#include "tessary/IxaThread.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <oneapi/dnnl/dnnl.hpp>

#include <immintrin.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{

using namespace inference;

struct ConvShape
{
    int cin, cout, side;
    std::string Name() const
    {
        return std::to_string(cin) + "to" + std::to_string(cout) + "_" + std::to_string(side);
    }
    double Flops() const { return 2.0 * cin * cout * 9 * side * side; }
};

// Every shape of x4plus for a 100-pixel tile: the dense blocks' growing
// inputs at the network's scale, then the convolutions after each enlargement.
const ConvShape kShapes[] = {{64, 32, 120}, {96, 32, 120}, {128, 32, 120}, {160, 32, 120}, {192, 64, 120},
                             {64, 64, 120}, {64, 64, 240}, {64, 64, 480},  {64, 3, 480}};

const char* const kNetworks[] = {"realesrgan-x4fast", "realesrgan-x4plus"};
const int kTiles[] = {100, 200};
constexpr int kContext = 10;

std::vector<float> Random(size_t n, uint32_t seed)
{
    std::vector<float> v(n);
    for (float& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        x = float(seed >> 8) / float(1u << 24) - 0.5f;
    }
    return v;
}

// --- the machine's peak: independent FMAs on every thread ---------------------

__attribute__((target("avx512f,fma"))) double FmaLoop512(int64_t rounds)
{
    __m512 a[24];
    for (int i = 0; i < 24; ++i)
        a[i] = _mm512_set1_ps(float(i) * 1e-3f);
    const __m512 m = _mm512_set1_ps(0.999f), c = _mm512_set1_ps(1e-4f);
    for (int64_t n = 0; n < rounds; ++n)
#pragma GCC unroll 24
        for (int i = 0; i < 24; ++i)
            a[i] = _mm512_fmadd_ps(a[i], m, c);
    float sum = 0;
    for (int i = 0; i < 24; ++i)
        sum += _mm512_reduce_add_ps(a[i]);
    return sum;
}

__attribute__((target("avx2,fma"))) double FmaLoop256(int64_t rounds)
{
    __m256 a[12];
    for (int i = 0; i < 12; ++i)
        a[i] = _mm256_set1_ps(float(i) * 1e-3f);
    const __m256 m = _mm256_set1_ps(0.999f), c = _mm256_set1_ps(1e-4f);
    for (int64_t n = 0; n < rounds; ++n)
#pragma GCC unroll 12
        for (int i = 0; i < 12; ++i)
            a[i] = _mm256_fmadd_ps(a[i], m, c);
    float sum = 0, lanes[8];
    for (int i = 0; i < 12; ++i)
    {
        _mm256_storeu_ps(lanes, a[i]);
        for (float l : lanes)
            sum += l;
    }
    return sum;
}

double MeasurePeakOnce(int threads)
{
    const bool wide = __builtin_cpu_supports("avx512f");
    const int64_t rounds = 10'000'000;
    const double flopsPerRound = wide ? 24 * 16 * 2 : 12 * 8 * 2;
    std::atomic<double> sink{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] { sink = sink + (wide ? FmaLoop512(rounds) : FmaLoop256(rounds)); });
    for (auto& t : pool)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return threads * rounds * flopsPerRound / seconds / 1e9;
}

// GFLOP/s of FMAs at full vector width over the given number of threads:
// the best of a few short rounds, since other work on the machine only ever
// makes a round slower.
double MeasurePeak(int threads)
{
    double best = 0;
    for (int round = 0; round < 5; ++round)
        best = std::max(best, MeasurePeakOnce(threads));
    return best;
}

// --- our convolution and oneDNN's --------------------------------------------

void BM_Conv(benchmark::State& state, ConvShape shape, int threads)
{
    ConvolutionParams p;
    p.numInput = shape.cin;
    p.numOutput = shape.cout;
    p.kernelW = p.kernelH = 3;
    p.padLeft = p.padRight = p.padTop = p.padBottom = 1;
    p.bias = true;
    p.activation = Activation::LeakyReLU;
    p.activationParams = {0.2f};
    p.weights = Random(size_t(shape.cin) * shape.cout * 9, 1);
    p.biases = Random(size_t(shape.cout), 2);
    const cpu::Conv3x3 conv(p, *cpu::FindConv3x3Kernel(ConvEngine::Auto, nullptr));
    cpu::ThreadPool pool(threads);
    cpu::BufferPool buffers;
    cpu::BlobArena arena(buffers);
    const cpu::BlobView in = arena.Make({shape.cin, shape.side, shape.side});
    const cpu::BlobView out = arena.Make({shape.cout, shape.side, shape.side});
    for (int c = 0; c < shape.cin; ++c)
        for (int y = 0; y < shape.side; ++y)
        {
            const auto row = Random(size_t(shape.side), uint32_t(c * 7919 + y));
            std::copy(row.begin(), row.end(), in.planes[size_t(c)] + y * in.rowStride);
        }
    for (auto _ : state)
        conv.Run(in, out, pool);
    state.counters["GFLOP/s"] =
        benchmark::Counter(shape.Flops() * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// planar: source and result as plain channel planes (the layout of our
// blobs), else in oneDNN's own choice of layout (blocks of channels).
void BM_DnnlConv(benchmark::State& state, ConvShape shape, int threads, bool planar)
{
    using namespace dnnl;
    omp_set_num_threads(threads);
    engine cpu(engine::kind::cpu, 0);
    stream s(cpu);
    const memory::dims src{1, shape.cin, shape.side, shape.side}, dst{1, shape.cout, shape.side, shape.side};
    const memory::dims weights{shape.cout, shape.cin, 3, 3}, bias{shape.cout};
    const auto any = memory::format_tag::any;
    const convolution_forward::desc desc(
        prop_kind::forward_inference, algorithm::convolution_direct,
        memory::desc(src, memory::data_type::f32, any), memory::desc(weights, memory::data_type::f32, any),
        memory::desc(bias, memory::data_type::f32, any), memory::desc(dst, memory::data_type::f32, any),
        {1, 1}, {1, 1}, {1, 1});
    const convolution_forward::primitive_desc pd(desc, cpu);
    memory srcMem(pd.src_desc(), cpu), weightsMem(pd.weights_desc(), cpu), biasMem(pd.bias_desc(), cpu),
        dstMem(pd.dst_desc(), cpu);
    for (memory* m : {&srcMem, &weightsMem, &biasMem})
    {
        const auto values = Random(m->get_desc().get_size() / sizeof(float), 3);
        std::memcpy(m->get_data_handle(), values.data(), values.size() * sizeof(float));
    }
    const convolution_forward conv(pd);
    const std::unordered_map<int, memory> args{{DNNL_ARG_SRC, srcMem},
                                               {DNNL_ARG_WEIGHTS, weightsMem},
                                               {DNNL_ARG_BIAS, biasMem},
                                               {DNNL_ARG_DST, dstMem}};
    for (auto _ : state)
    {
        conv.execute(s, args);
        s.wait();
    }
    state.counters["GFLOP/s"] =
        benchmark::Counter(shape.Flops() * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// --- whole tiles -------------------------------------------------------------

std::string g_models;

std::unique_ptr<Session> PrepareNetwork(const std::string& model, int threads)
{
    const std::string param = amtest::ReadFileBytes(g_models + "/" + model + ".param");
    const std::string bin = amtest::ReadFileBytes(g_models + "/" + model + ".bin");
    Network network;
    std::string error;
    if (!network.LoadParam(param.data(), param.size(), &error) ||
        !network.LoadModel(reinterpret_cast<const uint8_t*>(bin.data()), bin.size(), &error))
    {
        std::fprintf(stderr, "%s: %s\n", model.c_str(), error.c_str());
        return nullptr;
    }
    SessionOptions options;
    options.threads = threads;
    return CreateCpuBackend()->Prepare(network, 0, options, &error);
}

// A tile's network input: a texture of ramps and edges, values k/255.
Tensor TileInput(int side)
{
    Tensor t(side, side, 3);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                t.At(c, y, x) =
                    float(((x * 23 + y * 11 + c * 70) % 256 + ((x / 3 + y / 5 + c) % 2) * 90) % 256) / 255.f;
    return t;
}

// Timed runs of a tile: a few of the slow network, more of the fast one.
int TileRepeats(const std::string& model, int threads)
{
    return model.find("x4plus") == std::string::npos ? 5 : threads == 1 ? 1 : 3;
}

void BM_Tile(benchmark::State& state, std::string model, int tile, int threads)
{
    const auto session = PrepareNetwork(model, threads);
    if (!session)
        return state.SkipWithError("the network does not load");
    const Tensor input = TileInput(tile + 2 * kContext);
    Tensor output;
    std::string error;
    session->Run(input, output, &error); // buffers taken, caches warm
    for (auto _ : state)
        if (!session->Run(input, output, &error))
            return state.SkipWithError(error.c_str());
}

// --- peers and memory in other processes -----------------------------------

// Runs a program (no shell) and gives its standard output; empty on failure.
std::string Capture(const std::vector<std::string>& argv)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return out;
}

double Field(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key + "=");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size() + 1);
}

const std::string kPython = "/usr/bin/python3";
const std::string kTorchScript = std::string(AMPLIORA_SOURCE_DIR) + "/tools/inference/realesrgan_torch.py";

bool TorchAvailable()
{
    return Capture({kPython, "-c", "import torch; print(1)"}) == "1\n";
}

// The resident high-water mark (VmHWM), bytes.
long HighWaterMark()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6) * 1024;
    return -1;
}

// Peak resident growth of one tile in a fresh process of ourselves: the
// high-water mark is reset once the network is prepared, so loading it does
// not count.
int MeasureTileMemory(const std::string& model, int side, int threads)
{
    const auto session = PrepareNetwork(model, threads);
    if (!session)
        return 1;
    const Tensor input = TileInput(side);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = HighWaterMark();
    Tensor output;
    RunStats stats;
    std::string error;
    if (!session->Run(input, output, &error, &stats))
        return 1;
    std::printf("peak_bytes=%ld blob_bytes=%zu\n", HighWaterMark() - before, stats.peakBlobBytes);
    return 0;
}

// Seconds per iteration of every finished run, by name.
class TimeReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0)
                m_seconds[r.run_name.function_name] = r.real_accumulated_time / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    double Seconds(const std::string& name) const
    {
        const auto it = m_seconds.find(name);
        return it == m_seconds.end() ? -1 : it->second;
    }

private:
    std::map<std::string, double> m_seconds;
};

std::string Ratio(double ours, double peer)
{
    char text[32];
    if (ours <= 0 || peer <= 0)
        return "-";
    std::snprintf(text, sizeof text, "%.2f", peer / ours);
    return text;
}

std::string Share(double gflops, double peak)
{
    char text[32];
    if (gflops <= 0 || peak <= 0)
        return "-";
    std::snprintf(text, sizeof text, "%.0f%%", 100 * gflops / peak);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    // Both peers run on OpenMP, whose threads spin while they wait by default:
    // on a machine shared with other work a spinning team loses its cores and
    // stalls (torch's 3x3 convolution on all threads ran 6x slower than when
    // waiting passively). The setting is read when the runtime loads, so the
    // benchmark starts itself again with it, unless it was chosen already.
    if (!std::getenv("OMP_WAIT_POLICY"))
    {
        setenv("OMP_WAIT_POLICY", "passive", 1);
        execv("/proc/self/exe", argv);
    }
    if (argc == 5 && std::strcmp(argv[1], "--tile-memory") == 0)
    {
        g_models = amtest::RealEsrganModelFolder();
        return MeasureTileMemory(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    }
    g_models = amtest::RealEsrganModelFolder();
    if (g_models.empty())
        std::fprintf(stderr, "Inference_bench: the networks cannot be fetched; tiles are left out\n");
    const int all = GetCPUCount();
    const int threadCounts[] = {1, all};
    for (int threads : threadCounts)
    {
        const std::string suffix = "/threads:" + std::to_string(threads);
        for (const ConvShape& shape : kShapes)
        {
            benchmark::RegisterBenchmark(("conv3x3/" + shape.Name() + "/ours" + suffix).c_str(), BM_Conv,
                                         shape, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.3);
            for (bool planar : {false, true})
                benchmark::RegisterBenchmark(
                    ("conv3x3/" + shape.Name() + (planar ? "/onednn_planar" : "/onednn") + suffix).c_str(),
                    BM_DnnlConv, shape, threads, planar)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(0.3);
        }
        if (!g_models.empty())
            for (const char* model : kNetworks)
                for (int tile : kTiles)
                {
                    benchmark::RegisterBenchmark(
                        ("tile/" + std::string(model) + "_" + std::to_string(tile) + "/ours" + suffix)
                            .c_str(),
                        BM_Tile, std::string(model), tile, threads)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime()
                        ->Iterations(TileRepeats(model, threads));
                }
    }
    benchmark::Initialize(&argc, argv);
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::fflush(stdout);
    std::map<int, double> peak;
    for (int threads : threadCounts)
        peak[threads] = MeasurePeak(threads);
    const bool torch = TorchAvailable();
    if (!torch)
        std::printf("\nPyTorch (python3-torch) is not installed: the torch columns stay empty "
                    "(bash scripts/deps.sh --bench installs it).\n");
    const auto torchRun = [&](const std::vector<std::string>& args)
    {
        if (!torch)
            return std::string();
        std::vector<std::string> argv{kPython, kTorchScript};
        argv.insert(argv.end(), args.begin(), args.end());
        return Capture(argv);
    };

    std::printf("\nMachine peak (FMA throughput): 1 thread %.0f GFLOP/s, %d threads %.0f GFLOP/s\n", peak[1],
                all, peak[all]);
    std::printf(
        "\n3x3 convolution GFLOP/s (share of peak); ratios: peer time / our time, above 1 = ours faster\n");
    std::printf("%-14s %4s %12s %12s %12s %12s %8s %8s %8s\n", "shape", "thr", "ours", "oneDNN", "oneDNN pl.",
                "torch", "vs dnnl", "vs pl.", "vs torch");
    for (const ConvShape& shape : kShapes)
        for (int threads : threadCounts)
        {
            const std::string suffix = "/threads:" + std::to_string(threads);
            const double ours = reporter.Seconds("conv3x3/" + shape.Name() + "/ours" + suffix);
            if (ours <= 0)
                continue; // not in this run's filter
            const double dnnl = reporter.Seconds("conv3x3/" + shape.Name() + "/onednn" + suffix);
            const double dnnlPlanar = reporter.Seconds("conv3x3/" + shape.Name() + "/onednn_planar" + suffix);
            const double t = Field(torchRun({"conv", std::to_string(threads), std::to_string(shape.cin),
                                             std::to_string(shape.cout), std::to_string(shape.side), "10"}),
                                   "seconds");
            const auto rate = [&](double s)
            {
                char text[32];
                if (s <= 0)
                    return std::string("-");
                const double g = shape.Flops() / s / 1e9;
                std::snprintf(text, sizeof text, "%.0f (%s)", g, Share(g, peak[threads]).c_str());
                return std::string(text);
            };
            std::printf("%-14s %4d %12s %12s %12s %12s %8s %8s %8s\n", shape.Name().c_str(), threads,
                        rate(ours).c_str(), rate(dnnl).c_str(), rate(dnnlPlanar).c_str(), rate(t).c_str(),
                        Ratio(ours, dnnl).c_str(), Ratio(ours, dnnlPlanar).c_str(), Ratio(ours, t).c_str());
        }

    if (g_models.empty())
        return 0;
    std::printf("\nWhole tile (network input = tile + 2 x %d context), milliseconds; ratio: torch / ours\n",
                kContext);
    std::printf("%-26s %4s %10s %10s %8s %12s\n", "network and tile", "thr", "ours", "torch", "ratio",
                "ours GFLOP/s");
    std::map<std::string, double> torchPeak; // of the all-thread runs, by network and tile
    // floating-point work per network input pixel, counted from the networks' shapes
    const std::map<std::string, double> flopsPerPixel{{"realesrgan-x4fast", 2 * 1.21e6},
                                                      {"realesrgan-x4plus", 2 * 17.93e6}};
    for (const char* model : kNetworks)
        for (int tile : kTiles)
            for (int threads : threadCounts)
            {
                const int side = tile + 2 * kContext;
                const double ours =
                    reporter.Seconds("tile/" + std::string(model) + "_" + std::to_string(tile) +
                                     "/ours/threads:" + std::to_string(threads));
                if (ours <= 0)
                    continue;
                const std::string torchTile =
                    torchRun({"tile", g_models + "/" + model, std::to_string(threads), std::to_string(tile),
                              std::to_string(TileRepeats(model, threads))});
                const double t = Field(torchTile, "seconds");
                if (threads == all)
                    torchPeak[std::string(model) + std::to_string(tile)] = Field(torchTile, "peak_bytes");
                const double gflops = ours > 0 ? flopsPerPixel.at(model) * side * side / ours / 1e9 : 0;
                std::printf("%-26s %4d %10.1f %10.1f %8s %7.0f (%s)\n",
                            (std::string(model) + " " + std::to_string(tile)).c_str(), threads, ours * 1e3,
                            t * 1e3, Ratio(ours, t).c_str(), gflops, Share(gflops, peak[threads]).c_str());
            }

    std::printf(
        "\nPeak memory of one tile on all threads, MB (growth of the resident high-water mark in the first "
        "run of a fresh process; ours also by blob accounting)\n");
    std::printf("%-26s %12s %12s %12s\n", "network and tile", "ours RSS", "ours blobs", "torch RSS");
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    for (const char* model : kNetworks)
        for (int tile : kTiles)
        {
            const int side = tile + 2 * kContext;
            if (reporter.Seconds("tile/" + std::string(model) + "_" + std::to_string(tile) +
                                 "/ours/threads:" + std::to_string(all)) <= 0)
                continue;
            const std::string mine =
                length > 0
                    ? Capture({self, "--tile-memory", model, std::to_string(side), std::to_string(all)})
                    : "";
            const auto t = torchPeak.find(std::string(model) + std::to_string(tile));
            std::printf("%-26s %12.0f %12.0f %12.0f\n",
                        (std::string(model) + " " + std::to_string(tile)).c_str(),
                        Field(mine, "peak_bytes") / 1e6, Field(mine, "blob_bytes") / 1e6,
                        t == torchPeak.end() ? -1 : t->second / 1e6);
        }
    return 0;
}
