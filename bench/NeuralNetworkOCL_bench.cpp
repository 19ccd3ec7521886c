// The scaling network on OpenCL (pocl's processor device here) in input
// vectors per second for the batch sizes the GPU benchmark walks, 16 to
// 32768, beside the processor network's batched evaluation on all threads.
// Each case is repeated; the closing table gives the medians and the ratio
// of every batch size to the processor.
#include "misc/BuiltInScalingNetwork.h"
#include "misc/NeuralBatch.h"
#include "misc/NeuralNetworkOCL.h"
#include "tessary/IxaThread.h"
#include "tessary/RandomGen.h"
#include "tessary/SimdSwitch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Compares one network evaluated in batches on an OpenCL device with the same network evaluated by
// processor threads. main stores a device context in g_context and registers the cases, and both
// benchmark functions draw their input from Patches. MedianReporter picks the median rates out of
// the results as they are reported and prints the comparison in Finalize. The context must exist
// before a device case runs, and the keys read in Finalize must match the registered names.
constexpr int kInputs = 49;
constexpr int kProcessorVectors = 32768;

// Null after the search in main means that no device could be used, and main then returns before
// it registers a case.
std::unique_ptr<OpenCLContext> g_context;

// The generator is built anew with the same seed in each call, so the cases do not depend on the
// order they run in. A batch of 16 takes 16 * 49 = 784 values.
std::vector<double> Patches(size_t count)
{
    RandomGen random(11);
    std::vector<double> v(count * kInputs);
    for (double& x : v)
        x = random.NextDouble(0, 1);
    return v;
}

void DeviceBatch(benchmark::State& state)
{
    const int batch = int(state.range(0));
    NeuralNetworkOCL net(batch, batch, 16, g_context.get(), nullptr);
    if (!LoadNeuralNetwork(BuiltInScalingNetwork, BuiltInScalingNetworkSize, &net) || !net.IsOk())
    {
        state.SkipWithError("the device network could not be set up");
        return;
    }
    const std::vector<double> patches = Patches(size_t(batch));
    // The input is written once, before the timed loop. Device vectors start a stride apart while
    // the patches are packed 49 apart: with a stride of 64, value 3 of vector 2 goes from
    // patches[101] to input[131].
    float* input = net.GetInputBuffer();
    for (int v = 0; v < batch; ++v)
        for (int k = 0; k < kInputs; ++k)
            input[size_t(v) * net.GetInputStride() + k] = float(patches[size_t(v) * kInputs + k]);
    for (auto _ : state)
        if (!net.RunBatch())
        {
            state.SkipWithError("a batch failed");
            return;
        }
    state.SetItemsProcessed(state.iterations() * batch);
}

void ProcessorAllThreads(benchmark::State& state)
{
    std::unique_ptr<NeuralNetwork> net(LoadNeuralNetwork(BuiltInScalingNetwork, BuiltInScalingNetworkSize));
    const int threads = GetCPUCount();
    const std::vector<double> patches = Patches(kProcessorVectors);
    // Each worker gets its own evaluator, so no two threads call Evaluate on the same object.
    std::vector<std::unique_ptr<NeuralBatchEvaluator>> evaluators;
    for (int t = 0; t < threads; ++t)
        evaluators.push_back(std::make_unique<NeuralBatchEvaluator>(*net, SimdEnabled()));
    std::vector<double> outputs(kProcessorVectors);
    // Rounded up so that the shares cover all vectors. With 12 threads the share is 2731, and the
    // last thread takes the remaining 2727.
    const int64_t share = (kProcessorVectors + threads - 1) / threads;
    for (auto _ : state)
    {
        // The workers are started and joined inside the iteration, so their start-up cost is part
        // of the measured time.
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
        {
            // The rounding can leave late threads without work, and these are not started. With
            // 300 threads the share is 110, thread 297 gets 98 vectors, and thread 298 would start
            // at 32780, past the end.
            const int64_t first = t * share, count = std::min<int64_t>(share, kProcessorVectors - first);
            if (count > 0)
                workers.emplace_back(
                    [&, t, first, count]
                    { evaluators[t]->Evaluate(&patches[first * kInputs], count, &outputs[first]); });
        }
        for (auto& w : workers)
            w.join();
    }
    state.SetItemsProcessed(state.iterations() * kProcessorVectors);
}

class MedianReporter : public benchmark::ConsoleReporter
{
public:
    MedianReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
            {
                // The key joins function name and arguments with a slash, as in DeviceBatch/16. A
                // case without arguments keeps the bare slash at its end.
                const auto it = r.counters.find("items_per_second");
                if (it != r.counters.end())
                    m_medians[r.run_name.function_name + "/" + r.run_name.args] = it->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // Looking up a key that was not reported, for instance because a filter left the case out,
        // inserts 0, which is printed as a rate of 0.
        const double cpu = m_medians["ProcessorAllThreads/"];
        std::printf("\nMedian input vectors/s of the built-in network (49-24x5-1):\n");
        std::printf("processor, batched, %d threads: %14.0f\n", GetCPUCount(), cpu);
        std::printf("%-8s %16s %12s\n", "batch", "OpenCL", "vs processor");
        // Walks the same twelve sizes that main registers with Range(16, 32768) and a multiplier
        // of 2; the two have to change together.
        for (int batch = 16; batch <= 32768; batch *= 2)
        {
            const double v = m_medians["DeviceBatch/" + std::to_string(batch)];
            std::printf("%-8d %16.0f %12.3f\n", batch, v, cpu > 0 ? v / cpu : 0.0);
        }
    }

private:
    std::map<std::string, double> m_medians;
};

} // namespace

int main(int argc, char** argv)
{
    // Tries device 0 of each platform that has devices and stops at the first that initialises. A
    // failed Init resets the pointer, so the search goes on with the next platform.
    for (int p = 0; p < GetOpenCLPlatformCount() && !g_context; ++p)
        if (GetOpenCLPlatformDeviceCount(p) > 0)
        {
            g_context = std::make_unique<OpenCLContext>();
            if (!g_context->Init(p, 0))
                g_context.reset();
        }
    if (!g_context)
    {
        std::fprintf(stderr, "NeuralNetworkOCL_bench: no OpenCL device\n");
        return 0;
    }
    std::printf(
        "OpenCL device: %s\n",
        GetOpenCLDeviceName(g_context->GetPlatformIndex(), g_context->GetDeviceIndex()).utf8_str().data());
    benchmark::RegisterBenchmark("ProcessorAllThreads", ProcessorAllThreads)
        ->UseRealTime()
        ->MinTime(0.3)
        ->Repetitions(5);
    // More than one repetition is needed for the library to produce the median aggregate that
    // MedianReporter looks for.
    benchmark::RegisterBenchmark("DeviceBatch", DeviceBatch)
        ->RangeMultiplier(2)
        ->Range(16, 32768)
        ->UseRealTime()
        ->MinTime(0.3)
        ->Repetitions(5);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
