// The inference layer on Vulkan beside the processor back end in the same
// run: whole tiles of 100 pixels (120 x 120 with their 10-pixel context) of
// both Real-ESRGAN networks, and the 3x3 convolution alone for the shapes of
// realesrgan-x4plus at such a tile. Here the Vulkan device is Mesa's lavapipe,
// which runs the shaders on the same processors, so the ratio says what the
// probe's choice of the processor back end over lavapipe is worth. The
// closing notes give the convolution shader's arithmetic per byte moved and
// its workgroup sizes, from which its efficiency on a real GPU can be judged.
#include "BenchPeers.h"
#include "inference/Backend.h"
#include "inference/Network.h"
#include "inference/VulkanBackend.h"
#include "support/TestPhotos.h"
#include "vulkan/VulkanShaders.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

namespace
{

using namespace inference;

constexpr int kTileWithContext = 120;

struct ConvShape
{
    int cin, cout, side;
    std::string Name() const
    {
        return std::to_string(cin) + "to" + std::to_string(cout) + "_" + std::to_string(side);
    }
    double Flops() const { return 2.0 * cin * cout * 9 * double(side) * side; }
};

const ConvShape kShapes[] = {{64, 32, 120}, {192, 64, 120}, {64, 64, 240}, {64, 64, 480}, {64, 3, 480}};
const char* const kNetworks[] = {"realesrgan-x4fast", "realesrgan-x4plus"};

std::unique_ptr<Backend> g_cpu, g_vulkan;
std::string g_models;

Tensor Input(int side, int channels)
{
    Tensor t(side, side, channels);
    uint32_t seed = 7;
    for (float& v : t.data)
    {
        seed = seed * 1664525u + 1013904223u;
        v = float(seed >> 8) / float(1u << 24);
    }
    return t;
}

// One 3x3 convolution with LeakyReLU 0.2, weights stored as halves.
bool ConvNetwork(const ConvShape& s, Network& network)
{
    const int weights = s.cin * s.cout * 9;
    const std::string param =
        "7767517\n2 2\nInput in 0 1 data\nConvolution conv 1 1 data output 0=" + std::to_string(s.cout) +
        " 1=3 4=1 5=1 6=" + std::to_string(weights) + " 9=2 -23310=1,0.2\n";
    std::vector<uint8_t> bin(4 + size_t(weights + weights % 2) * 2 + size_t(s.cout) * 4, 0);
    const uint32_t tag = 0x01306B47;
    std::memcpy(bin.data(), &tag, 4);
    for (int i = 0; i < weights; ++i)
        bin[4 + size_t(i) * 2 + 1] = uint8_t(0x28 + (i % 7)); // small halves of either sign
    return network.LoadParam(param.data(), param.size()) && network.LoadModel(bin.data(), bin.size());
}

bool RealNetwork(const std::string& model, Network& network)
{
    const auto read = [](const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::string param = read(g_models + "/" + model + ".param");
    const std::string bin = read(g_models + "/" + model + ".bin");
    std::string error;
    if (network.LoadParam(param.data(), param.size(), &error) &&
        network.LoadModel(reinterpret_cast<const uint8_t*>(bin.data()), bin.size(), &error))
        return true;
    std::fprintf(stderr, "InferenceVulkan_bench: %s: %s\n", model.c_str(), error.c_str());
    return false;
}

void Time(benchmark::State& state, Backend* backend, const Network& network, const Tensor& input)
{
    std::string error;
    auto session = backend->Prepare(network, backend->GetDefaultDevice(), {}, &error);
    Tensor output;
    if (!session || !session->Run(input, output, &error)) // the first run builds the pipelines
    {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
        if (!session->Run(input, output, &error))
        {
            state.SkipWithError(error.c_str());
            return;
        }
    state.SetItemsProcessed(state.iterations());
}

void BM_Tile(benchmark::State& state, const std::string& model, Backend* backend)
{
    Network network;
    if (!RealNetwork(model, network))
        return state.SkipWithError("the network is not readable");
    Time(state, backend, network, Input(kTileWithContext, 3));
}

void BM_Conv(benchmark::State& state, const ConvShape& shape, Backend* backend)
{
    Network network;
    if (!ConvNetwork(shape, network))
        return state.SkipWithError("the convolution is not readable");
    Time(state, backend, network, Input(shape.side, shape.cin));
}

std::string Ratio(double cpu, double vulkan)
{
    char text[32];
    if (cpu <= 0 || vulkan <= 0)
        return "-";
    std::snprintf(text, sizeof text, "%.2f", vulkan / cpu);
    return text;
}

// What one workgroup of the tiled convolution moves and computes per pass
// over kConvInputGroups groups of input channels, from the blocking constants
// the shader and its dispatch share.
void PrintShaderArithmetic()
{
    using namespace inference::vulkan;
    const uint32_t* local = GetShaderInfo(ShaderId::Conv3x3).local;
    const int tileW = int(local[0]) * kConvPixels, tileH = int(local[1]);
    const int outChannels = int(local[2]) * kConvGroups * 4, inChannels = kConvInputGroups * 4;
    const int invocations = int(local[0] * local[1] * local[2]);
    const double flops = 2.0 * tileW * tileH * outChannels * inChannels * 9;
    // Half floats from device memory: the input tile with its frame, the weights.
    const double inputBytes = double(tileW + 2) * (tileH + 2) * inChannels * 2;
    const double weightBytes = double(outChannels) * inChannels * 9 * 2;
    // 32-bit floats from shared memory, per invocation: three rows of
    // kConvPixels + 2 input vectors and, per output group and tap, four
    // weight vectors, for each input group.
    const double sharedBytes =
        double(invocations) * kConvInputGroups * (3 * (kConvPixels + 2) + kConvGroups * 9 * 4) * 16;
    const double sharedTile = (double(tileW + 2) * (tileH + 2) * kConvInputGroups +
                               double(local[2]) * kConvGroups * kConvInputGroups * 36) *
                              16;
    std::printf("\nTiled 3x3 convolution shader (conv3x3.comp)\n");
    std::printf("  workgroup %u x %u x %u = %d invocations, %d x %d pixels x %d output channels, %d input "
                "channels per pass\n",
                local[0], local[1], local[2], invocations, tileW, tileH, outChannels, inChannels);
    std::printf("  per invocation: %d pixels x %d output channels = %d accumulators\n", kConvPixels,
                kConvGroups * 4, kConvPixels * kConvGroups * 4);
    std::printf("  per pass: %.0f FLOP; device memory %.0f B input + %.0f B weights = %.1f FLOP/B; shared "
                "memory %.0f B read = %.2f FLOP/B; %.1f KiB staged\n",
                flops, inputBytes, weightBytes, flops / (inputBytes + weightBytes), sharedBytes,
                flops / sharedBytes, sharedTile / 1024);
    std::printf("  (weights are the same for every invocation of a z slice, so shared-memory reads of them "
                "are broadcasts)\n");
}

} // namespace

int main(int argc, char** argv)
{
    g_models = amtest::RealEsrganModelFolder();
    g_cpu = CreateCpuBackend();
    std::string reason;
    g_vulkan = CreateVulkanBackend({}, &reason);
    if (!g_vulkan)
        std::printf("InferenceVulkan_bench: %s; only the processor back end runs\n", reason.c_str());
    else
    {
        const DeviceInfo device = g_vulkan->GetDevices()[size_t(g_vulkan->GetDefaultDevice())];
        std::printf("Vulkan device: %s, heap budget %d MB, %d compute queue(s)\n", device.name.c_str(),
                    device.heapBudgetMB, device.computeQueues);
    }
    const std::pair<const char*, Backend*> backends[] = {{"cpu", g_cpu.get()}, {"vulkan", g_vulkan.get()}};
    for (const auto& [name, backend] : backends)
    {
        if (!backend)
            continue;
        for (const ConvShape& shape : kShapes)
            benchmark::RegisterBenchmark(("conv3x3/" + shape.Name() + "/" + name).c_str(), BM_Conv, shape,
                                         backend)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.2)
                ->Repetitions(3)
                ->ReportAggregatesOnly(true);
        if (!g_models.empty())
            for (const char* model : kNetworks)
                benchmark::RegisterBenchmark(("tile/" + std::string(model) + "_100/" + name).c_str(), BM_Tile,
                                             std::string(model), backend)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->Iterations(std::string(model) == "realesrgan-x4plus" ? 1 : 3)
                    ->Repetitions(3)
                    ->ReportAggregatesOnly(true);
    }
    bench::MedianReporter reporter;
    bench::RunInterleaved(argc, argv, reporter);
    benchmark::Shutdown();

    std::fflush(stdout);
    std::printf(
        "\nMedians; ratio = processor rate / Vulkan rate (above 1: the processor back end is faster)\n");
    std::printf("%-28s %14s %14s %8s\n", "case", "cpu", "vulkan", "ratio");
    for (const ConvShape& shape : kShapes)
    {
        const double cpu = reporter.Rate("conv3x3/" + shape.Name() + "/cpu");
        const double vulkan = reporter.Rate("conv3x3/" + shape.Name() + "/vulkan");
        std::printf("%-28s %8.1f GF/s %8.1f GF/s %8s\n", ("conv3x3 " + shape.Name()).c_str(),
                    cpu * shape.Flops() * 1e-9, vulkan * shape.Flops() * 1e-9, Ratio(vulkan, cpu).c_str());
    }
    for (const char* model : kNetworks)
    {
        const std::string name = "tile/" + std::string(model) + "_100";
        const double cpu = reporter.Rate(name + "/cpu"), vulkan = reporter.Rate(name + "/vulkan");
        std::printf("%-28s %10.0f ms %10.0f ms %8s\n", (std::string(model) + " tile 100").c_str(),
                    cpu > 0 ? 1e3 / cpu : 0.0, vulkan > 0 ? 1e3 / vulkan : 0.0, Ratio(vulkan, cpu).c_str());
    }
    PrintShaderArithmetic();
    return 0;
}
