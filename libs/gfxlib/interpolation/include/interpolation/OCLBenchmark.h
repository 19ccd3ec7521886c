// The GPU benchmark: every OpenCL device of the pool times the scaling
// network at batch sizes 16 to 32768 against the processor, and its result
// (batch sizes, speed ratio, support code) is stored for the pool. It runs
// on the thread "benchmarkthread" while the main thread keeps the interface
// responsive.
#pragma once

#include "interpolation/OCLNetworkPool.h"

#include "tessary/IxaThread.h"

#include <wx/string.h>

#include <atomic>

// What a benchmark run reports to and asks of whoever shows it. The run's
// thread sets the progress and reads the cancel flag; everything else is
// the showing side's.
class BenchmarkLog
{
public:
    virtual ~BenchmarkLog() = default;

    virtual bool IsCancelled() { return m_cancelled.load(); }
    // fraction 0 .. 1; negative: indeterminate
    virtual void SetProgress(double fraction) { m_progress.store(fraction); }
    virtual void AddHeading(const wxString&) {}
    virtual void AddParagraph(const wxString&) {}
    virtual void Finished() {}
    // Shows the progress; called on the main thread while the run goes on.
    virtual void UpdateProgress() {}
    virtual bool WasCancelled() { return IsCancelled(); }

    void Cancel() { m_cancelled.store(true); }
    double GetProgress() const { return m_progress.load(); }

protected:
    std::atomic<double> m_progress{0};
    std::atomic<bool> m_cancelled{false};
};

class BenchmarkTask
{
public:
    virtual ~BenchmarkTask() = default;
    // Runs the benchmark; true unless it was cancelled.
    virtual bool Run(BenchmarkLog& log) = 0;
    // The user declined; returns how many devices that concerns.
    virtual int Refuse() = 0;
    // After Run: whether some device turned out usable.
    virtual bool FoundSupportedDevice() const = 0;
};

class OCLBenchmarkTask : public BenchmarkTask
{
public:
    explicit OCLBenchmarkTask(OCLNetworkPool& pool, NetworkTimer timer = {});
    // When the pool needs a benchmark, runs it on the benchmark thread,
    // showing progress every 200 ms, then Finished.
    bool Run(BenchmarkLog& log) override;
    int Refuse() override;
    bool FoundSupportedDevice() const override { return m_supported; }

private:
    OCLNetworkPool& m_pool;
    NetworkTimer m_timer;
    bool m_supported = false;
};

class NNBenchmarkThread : public IxaThread
{
public:
    NNBenchmarkThread(OCLNetworkPool& pool, BenchmarkLog& log, NetworkTimer timer);
    ~NNBenchmarkThread() override;

protected:
    void Run() override;

private:
    OCLNetworkPool& m_pool;
    BenchmarkLog& m_log;
    NetworkTimer m_timer;
};

// Starts thread at priority level 5 and, until it has ended, sleeps 200 ms,
// updates the log's progress and lets the toolkit handle events; then joins it.
void RunBenchmarkThread(IxaThread& thread, BenchmarkLog& log);

// Milliseconds each measurement runs.
inline constexpr int kBenchmarkBudgetMs = 1000;
// The time per vector below which a device counts as measured at all.
inline constexpr double kBenchmarkStartTime = 1000;
// How much faster than the processor a device must be to be used.
inline constexpr double kBenchmarkNeededRatio = 1.5;

// Times the processor network, then device networks of batch sizes 16,
// 32 .. 32768 on context, and gives the device's minimal and optimal batch
// size (0 when it never beat 1000 us per vector) and the speed ratio
// (processor time / best device time). progressStart and progressRange
// place this device in the run's progress. A cancelled run returns after
// its current trial without setting the outputs.
void BenchmarkDevice(BenchmarkLog& log, int& minimal, int& optimal, double& speedRatio,
                     OpenCLContext& context, const void* blob, uint64_t blobSize, double progressStart,
                     double progressRange, const NetworkTimer& timer);

// Microseconds per input vector, measured for budgetMs milliseconds: forward
// passes of a processor network, batches of a device network (1000000 when
// a batch fails or none ran).
double TimeNetwork(int budgetMs, NeuralNetwork& network);
