// The GPU benchmark: timing networks, walking the batch sizes of a device,
// storing every device's result and the thread that runs it all.
#include "interpolation/OCLBenchmark.h"

#include "tessary/RandomGen.h"
#include "tessary/StopWatch.h"
#include "wxts/RunOnMainThread.h"

#include <wx/app.h>

#include <memory>
#include <vector>

namespace
{

// Finds out for each OpenCL device which batch size runs the network fastest and whether that
// beats the CPU. OCLBenchmarkTask starts a thread that runs RunBenchmarks, which times every
// device not marked with a driver error through BenchmarkDevice and stores the outcome. Saving and
// the final rebuild of the pool are handed to the main thread, which therefore has to keep
// processing events while it waits.
constexpr int kTrials = 12;
constexpr int kPassesPerLook = 128;
// In the microseconds that TimeNetwork returns, this is one second per evaluation.
constexpr double kFailedTime = 1000000;

std::vector<double> RandomValues(size_t count)
{
    RandomGen random{int(ClockSeed())};
    std::vector<double> values(count);
    for (double& v : values)
        v = random.NextDouble(0, 1);
    return values;
}

// Settings belong to the main thread; the benchmark thread stores through it.
bool SaveResult(OCLBenchmarkConfig& result)
{
    return RunOnMainThread([&result] { return result.Save(); }, kRunOnMainThreadWait);
}

} // namespace

// Returns microseconds per single evaluation, so batch sizes compare directly: 50 batches of 64 in
// 1000 ms give 1000 * 1000 / (64 * 50) = 312.5.
double TimeNetwork(int budgetMs, NeuralNetwork& network)
{
    const int n = network.GetInputCount();
    const int c = network.GetAllocatedParallelism();
    StopWatch watch;
    int64_t elapsed = 0;
    if (c < 2)
    {
        // The 10 spare values let each pass start at one of ten offsets, 0 to 9, and still read n
        // values within the vector.
        const std::vector<double> values = RandomValues(size_t(n) + 10);
        int64_t passes = 0;
        // The clock is read once per kPassesPerLook passes to keep its cost out of the result, so
        // the budget can be overrun by up to that many passes.
        while ((elapsed = watch.Time()) < budgetMs)
            for (int p = 0; p < kPassesPerLook; ++p, ++passes)
                network.Forward(&values[size_t(passes % 10)]);
        return passes > 0 ? double(elapsed) * 1000.0 / double(passes) : kFailedTime;
    }
    const std::vector<double> values = RandomValues(size_t(n) * size_t(c) + 10);
    const int stride = network.GetInputStride();
    int64_t batches = 0;
    while ((elapsed = watch.Time()) < budgetMs)
    {
        // Filling the buffer is part of the measured time, as every real batch has to pay for it
        // too.
        float* input = network.GetInputBuffer();
        for (int v = 0; v < c; ++v)
        {
            const double* from = &values[size_t(batches % 10) + size_t(v) * size_t(n)];
            float* to = input + size_t(v) * size_t(stride);
            for (int k = 0; k < n; ++k)
                to[k] = float(from[k]);
        }
        // One failed batch voids the whole measurement, including the batches that went well.
        if (!network.RunBatch())
            return kFailedTime;
        ++batches;
    }
    return batches > 0 ? double(elapsed) * 1000.0 / (double(c) * double(batches)) : kFailedTime;
}

// Doubles the batch size up to kTrials times and keeps the fastest. If the CPU network does not
// load or the user cancels, minimal, optimal and speedRatio stay as passed in, so the caller must
// preset them.
void BenchmarkDevice(BenchmarkLog& log, int& minimal, int& optimal, double& speedRatio,
                     OpenCLContext& context, const void* blob, uint64_t blobSize, double progressStart,
                     double progressRange, const NetworkTimer& timer)
{
    log.AddHeading("Timing CPU calculations...");
    log.SetProgress(progressStart);
    double cpu;
    {
        std::unique_ptr<NeuralNetwork> processor(LoadNeuralNetwork(blob, blobSize));
        if (!processor)
            return;
        cpu = timer(*processor);
    }
    log.AddParagraph(wxString::Format("%g", cpu));
    // Serves as the time to beat and, if still unchanged at the end, as the sign that no batch
    // size beat it.
    double best = kBenchmarkStartTime;
    int foundMinimal = OCLBenchmarkConfig::kSmallestBatch, foundOptimal = OCLBenchmarkConfig::kSmallestBatch;
    int d = OCLBenchmarkConfig::kSmallestBatch;
    for (int k = 1; k <= kTrials; ++k)
    {
        log.SetProgress(progressStart + k * progressRange / kTrials);
        log.AddParagraph(wxString::Format("Trying %d parallel calculations...", d));
        auto network = std::make_unique<NeuralNetworkOCL>(d, d, foundMinimal, &context, nullptr);
        // Ends the trials but keeps what the smaller sizes achieved. Below 2 slots TimeNetwork
        // would time single passes instead of batches.
        if (!LoadNeuralNetwork(blob, blobSize, network.get()) || network->GetAllocatedParallelism() < 2)
            break;
        const double t = timer(*network);
        log.AddParagraph(wxString::Format("%g", t));
        if (t < best)
        {
            log.AddParagraph("fastest so far!");
            best = t;
            foundOptimal = d;
        }
        d *= 2;
        if (t > cpu)
        {
            // d is already doubled here: if 64 is slower than the CPU, the minimal becomes 128,
            // the next size to try.
            foundMinimal = d;
            log.AddParagraph(wxString::Format("still slower than cpu, set minimal to %d", d));
        }
        network.reset();
        if (log.IsCancelled())
            return;
    }
    log.SetProgress(progressStart + progressRange);
    if (best == kBenchmarkStartTime)
        minimal = optimal = 0;
    else
    {
        optimal = foundOptimal;
        // If foundMinimal lies above the best size, that size or a larger one was slower than the
        // CPU. d is then larger than optimal as well, so minimal ends above optimal.
        minimal = foundMinimal <= foundOptimal ? foundMinimal : d;
    }
    speedRatio = cpu / best;
}

void OCLNetworkPool::RunBenchmarks(BenchmarkLog& log, const NetworkTimer& timer)
{
    const NetworkTimer measure =
        timer ? timer
              : NetworkTimer([](NeuralNetwork& network) { return TimeNetwork(kBenchmarkBudgetMs, network); });
    // Result i belongs to device i, so the loop stays within both lists.
    const size_t n = m_manager ? std::min(m_manager->GetDevices().size(), m_results.size()) : 0;
    for (size_t i = 0; i < n; ++i)
    {
        OCLBenchmarkConfig& result = *m_results[i];
        if (result.HasDriverError())
            continue;
        std::unique_ptr<OpenCLContext> context(NewOpenCLContext(m_manager, *m_manager->GetDevices()[i]));
        // These values survive an early return of BenchmarkDevice, and optimal 0 then leads to the
        // cancelled or failed status below.
        int minimal = 0, optimal = 0;
        double ratio = 0.5;
        // stored before the measurement: a driver that takes the process
        // down leaves the flag behind and is never measured again
        result.SetDriverError(true);
        SaveResult(result);
        BenchmarkDevice(log, minimal, optimal, ratio, *context, m_blob, m_blobSize, double(i) / double(n),
                        1.0 / double(n), measure);
        // The status text has to be fetched while the context still exists.
        const wxString contextStatus = context->GetStatusText();
        context.reset();
        result.SetMinimalParallelism(minimal);
        result.SetOptimalParallelism(optimal);
        result.SetSpeedRatio(float(ratio));
        // Reached only if the process survived the measurement; the save at the end of the loop
        // body makes it permanent.
        result.SetDriverError(false);
        // Starts from usable and is then downgraded. The test for optimal 0 comes last because it
        // must override the speed verdict.
        result.SetSupport(OCLBenchmarkConfig::kUsable);
        if (ratio < kBenchmarkNeededRatio)
        {
            result.SetStatus("Using the device is not faster than the CPU.");
            result.SetSupport(OCLBenchmarkConfig::kNotFaster);
        }
        if (optimal == 0)
        {
            if (log.WasCancelled())
            {
                result.SetStatus("Benchmark Cancelled");
                // Undecided, so that a cancelled device is offered for measurement again.
                result.SetSupport(OCLBenchmarkConfig::kUndecided);
            }
            else
            {
                result.SetStatus(contextStatus);
                result.SetSupport(OCLBenchmarkConfig::kFailed);
            }
        }
        SaveResult(result);
    }
    // LoadBenchmarkConfigs replaces the result objects, so this may only run after the loop has
    // finished with its references.
    RunOnMainThread(
        [this]
        {
            LoadBenchmarkConfigs();
            CreateNetworks();
            return true;
        },
        kRunOnMainThreadWait);
}

NNBenchmarkThread::NNBenchmarkThread(OCLNetworkPool& pool, BenchmarkLog& log, NetworkTimer timer)
    : IxaThread("benchmarkthread"), m_pool(pool), m_log(log), m_timer(std::move(timer))
{
}

NNBenchmarkThread::~NNBenchmarkThread()
{
    RequestStop(true);
}

void NNBenchmarkThread::Run()
{
    m_pool.RunBenchmarks(m_log, m_timer);
}

// Meant for the main thread: yielding lets it serve the calls that RunBenchmarks hands over while
// it waits. If the thread does not start, nothing is measured and the results stay as they were.
void RunBenchmarkThread(IxaThread& thread, BenchmarkLog& log)
{
    if (thread.Start(IxaThread::kHighestPriority) != IxaThread::kNoError)
        return;
    while (thread.IsRunning())
    {
        IxaThread::Sleep(200);
        log.UpdateProgress();
        if (wxAppConsole* app = wxAppConsole::GetInstance())
            app->Yield(true);
    }
    thread.WaitForEnd();
}

OCLBenchmarkTask::OCLBenchmarkTask(OCLNetworkPool& pool, NetworkTimer timer)
    : m_pool(pool), m_timer(std::move(timer))
{
}

bool OCLBenchmarkTask::Run(BenchmarkLog& log)
{
    if (m_pool.NeedsBenchmark())
    {
        NNBenchmarkThread thread(m_pool, log, m_timer);
        RunBenchmarkThread(thread, log);
    }
    log.Finished();
    // Read after the thread has ended, because the benchmark rebuilds the list of supported
    // devices.
    m_supported = !m_pool.GetSupportedDevices().empty();
    return !log.WasCancelled();
}

int OCLBenchmarkTask::Refuse()
{
    return m_pool.MarkAllRefused();
}
