// The GPU benchmark over a stand-in driver with injected timings: the walk
// of batch sizes, the stored outcomes, the driver-error flag stored during
// the measurement, and the run on the benchmark thread.
#include "interpolation/OCLBenchmark.h"

#include "OCLTestPool.h"

#include "misc/BuiltInScalingNetwork.h"
#include "support/ConfigSandbox.h"
#include "support/FakeOpenCL.h"

#include <gtest/gtest.h>

#include <functional>

#include <map>

using amtest::FakeOpenCL;
using amtest::ScopedFakeOpenCL;

namespace
{

// Keeps headings and paragraphs in one list in order of arrival, headings marked with "H ", so a
// test can check the whole sequence by index.
class RecordingLog : public BenchmarkLog
{
public:
    void AddHeading(const wxString& text) override { lines.push_back("H " + text.ToStdString()); }
    void AddParagraph(const wxString& text) override
    {
        lines.push_back(text.ToStdString());
        // Only paragraphs count down, and the countdown stops at zero, so a value set here cancels
        // once; 0 never cancels.
        if (cancelAfter > 0 && --cancelAfter == 0)
            Cancel();
    }
    void Finished() override { ++finished; }
    void UpdateProgress() override { ++updates; }
    std::vector<std::string> lines;
    int cancelAfter = 0;
    int finished = 0, updates = 0;
};

// Processor time, and the device's time per batch size (1000 where none is given).
NetworkTimer Timings(double cpu, std::map<int, double> device, std::vector<int>* tried = nullptr)
{
    // The lambda copies the map but holds only the pointer to tried, so that vector must outlive
    // the timer.
    return [=](NeuralNetwork& network)
    {
        const int batch = network.GetAllocatedParallelism();
        // A network with room for fewer than two vectors is taken as the processor's, and its
        // timing is not noted in tried.
        if (batch < 2)
            return cpu;
        if (tried)
            tried->push_back(batch);
        auto it = device.find(batch);
        return it == device.end() ? 1000.0 : it->second;
    };
}

struct BenchmarkTest : ::testing::Test
{
    amtest::ConfigSandbox sandbox;
    ScopedFakeOpenCL fake;
    static constexpr const char* kKey = "Fake Platform-Fake GPU-0-0";

    void Measure(const NetworkTimer& timer, int& minimal, int& optimal, double& ratio, RecordingLog& log)
    {
        OpenCLContext context;
        // A failed ASSERT returns from Measure alone; the caller goes on with the values it passed
        // in, so it starts them at -1 to make its checks fail.
        ASSERT_TRUE(context.Init(0, 0));
        BenchmarkDevice(log, minimal, optimal, ratio, context, BuiltInScalingNetwork,
                        BuiltInScalingNetworkSize, 0, 1, timer);
    }
    // The pool goes on using the manager after this returns, so the caller's manager has to
    // outlive the returned pool.
    std::unique_ptr<OCLNetworkPool> RunPool(OpenCLManager& manager, const NetworkTimer& timer,
                                            RecordingLog& log)
    {
        auto pool =
            std::make_unique<OCLNetworkPool>(&manager, BuiltInScalingNetwork, BuiltInScalingNetworkSize);
        pool->RunBenchmarks(log, timer);
        return pool;
    }
};

} // namespace

// The sizes double from 16 to 32768, and the walk goes on past the best one: 8192 and above are
// tried although 4096 was quicker.
TEST_F(BenchmarkTest, WalksTheBatchSizesAndKeepsTheFastest)
{
    // slower than the processor up to 64, fastest at 4096
    std::map<int, double> device = {{16, 400},  {32, 300},  {64, 260},  {128, 200}, {256, 150},  {512, 120},
                                    {1024, 90}, {2048, 70}, {4096, 50}, {8192, 60}, {16384, 80}, {32768, 90}};
    std::vector<int> tried;
    int minimal = -1, optimal = -1;
    double ratio = -1;
    RecordingLog log;
    Measure(Timings(250, device, &tried), minimal, optimal, ratio, log);
    EXPECT_EQ(tried, (std::vector<int>{16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768}));
    EXPECT_EQ(optimal, 4096);
    // The minimum is the first size that beats the processor: 64 takes 260 against 250, 128 takes
    // 200. The ratio is processor time over best device time, 250 / 50 = 5.
    EXPECT_EQ(minimal, 128);
    EXPECT_DOUBLE_EQ(ratio, 5.0);
    EXPECT_DOUBLE_EQ(log.GetProgress(), 1.0);
    // Stops the test here when lines are missing, since the checks below index the list directly.
    ASSERT_GE(log.lines.size(), 6u);
    EXPECT_EQ(log.lines[0], "H Timing CPU calculations...");
    EXPECT_EQ(log.lines[1], "250");
    EXPECT_EQ(log.lines[2], "Trying 16 parallel calculations...");
    EXPECT_EQ(log.lines[3], "400");
    // The best size is tracked apart from the processor's time: 400 is the fastest so far though
    // slower than 250, and the minimum moves on to the next size, 32.
    EXPECT_EQ(log.lines[4], "fastest so far!");
    EXPECT_EQ(log.lines[5], "still slower than cpu, set minimal to 32");
}

// All cases share one sandbox and one device key, so each run has to replace the result the
// previous case stored.
TEST_F(BenchmarkTest, StoresEveryOutcome)
{
    const struct
    {
        const char* name;
        NetworkTimer timer;
        std::function<void(FakeOpenCL&)> setUp;
        int cancelAfter;
        // Stored as 2 for usable, 1 for measured but not worth using, 0 for no usable measurement
        // and -1 for still undecided. Being merely quicker is not enough for 2: 250 / 200 = 1.25
        // gives 1, while 250 / 80 = 3.125 gives 2.
        int support;
        const char* status;
        int optimal;
    } cases[] = {
        {"usable", Timings(250, {{16, 100}, {32, 80}}), {}, 0, 2, "Uninitialized", 32},
        {"not faster",
         Timings(250, {{16, 200}}),
         {},
         0,
         1,
         "Using the device is not faster than the CPU.",
         16},
        {"never measured", Timings(250, {}), {}, 0, 0, "", 0},
        {"no context", Timings(250, {}),
         [](FakeOpenCL& f) { f.errors["clCreateContext"] = CL_OUT_OF_HOST_MEMORY; }, 0, 0,
         "clCreateContext failed:CL_OUT_OF_HOST_MEMORY", 0},
        {"cancelled", Timings(250, {{16, 100}}), {}, 3, -1, "Benchmark Cancelled", 0},
    };
    for (const auto& c : cases)
    {
        // The fake driver is shared by the cases, so the context error of one would otherwise
        // carry over into the next.
        FakeOpenCL::Get().errors.clear();
        if (c.setUp)
            c.setUp(FakeOpenCL::Get());
        OpenCLManager manager(false);
        RecordingLog log;
        log.cancelAfter = c.cancelAfter;
        auto pool = RunPool(manager, c.timer, log);
        EXPECT_EQ(ocltest::StoredInt(kKey, "Supported"), c.support) << c.name;
        EXPECT_EQ(ocltest::StoredText(kKey, "Status"), c.status) << c.name;
        EXPECT_EQ(ocltest::StoredInt(kKey, "OptimalParallelism"), c.optimal) << c.name;
        // The flag has to be cleared on every way out, also after a failed context or a cancel;
        // left set, it would rule the device out.
        EXPECT_EQ(ocltest::StoredInt(kKey, "DriverError"), 0) << c.name;
        // the pool was rebuilt from what was stored
        EXPECT_EQ(pool->GetNetworkCount(), c.support == 2 ? 1u : 0u) << c.name;
        // Only the cancelled device is asked for again; a failure or a slow device counts as a
        // decision.
        EXPECT_EQ(pool->NeedsBenchmark(), c.support == -1) << c.name;
    }
}

// The timer reads the stored setting from inside the measurement. The flag must be stored before
// the driver is put to work, because a crash leaves no chance to write it afterwards.
TEST_F(BenchmarkTest, TheDriverErrorFlagIsStoredWhileMeasuring)
{
    std::vector<int> seen;
    NetworkTimer timer = [&](NeuralNetwork&)
    {
        seen.push_back(ocltest::StoredInt(kKey, "DriverError"));
        return 100.0;
    };
    OpenCLManager manager(false);
    RecordingLog log;
    RunPool(manager, timer, log);
    // Without this the loop below would pass when the timer was never called.
    ASSERT_FALSE(seen.empty());
    for (int flag : seen)
        EXPECT_EQ(flag, 1);
    EXPECT_EQ(ocltest::StoredInt(kKey, "DriverError"), 0);

    // a device whose measurement took the process down is not measured again
    ocltest::Store(kKey, {1, 0, 0, 0, 1});
    seen.clear();
    RunPool(manager, timer, log);
    // Not even the processor is timed when the only device is ruled out.
    EXPECT_TRUE(seen.empty());
}

// The first argument of TimeNetwork is the time budget; the result is a time per vector, so a
// batched network can be compared with the processor's.
TEST_F(BenchmarkTest, TimesNetworksWithinTheBudget)
{
    std::unique_ptr<NeuralNetwork> processor(
        LoadNeuralNetwork(BuiltInScalingNetwork, BuiltInScalingNetworkSize));
    const double perVector = TimeNetwork(20, *processor);
    EXPECT_GT(perVector, 0);
    EXPECT_LT(perVector, 1000);

    OpenCLContext context;
    ASSERT_TRUE(context.Init(0, 0));
    NeuralNetworkOCL device(64, 64, 16, &context, nullptr);
    // Given a network, the loader fills that one, which stays owned by the caller; without one, as
    // above, it returns a new network to be deleted.
    ASSERT_NE(LoadNeuralNetwork(BuiltInScalingNetwork, BuiltInScalingNetworkSize, &device), nullptr);
    const double batched = TimeNetwork(20, device);
    EXPECT_GE(batched, 0);
    EXPECT_LT(batched, 1000000);
    fake->errors["clEnqueueNDRangeKernel"] = CL_OUT_OF_RESOURCES;
    // A network that fails reports exactly 1000000, a time so long that a failing batch size loses
    // to a working one. The check before the error was set shows the same network staying below
    // it.
    EXPECT_EQ(TimeNetwork(20, device), 1000000);
}

TEST_F(BenchmarkTest, TaskRunsOnTheBenchmarkThread)
{
    OpenCLManager manager(false);
    OCLNetworkPool pool(&manager, BuiltInScalingNetwork, BuiltInScalingNetworkSize);
    ASSERT_TRUE(pool.NeedsBenchmark());
    OCLBenchmarkTask task(pool, Timings(250, {{16, 100}, {32, 50}}));
    RecordingLog log;
    // Run has to return only after the benchmark thread is done, as the results are read right
    // after it without waiting.
    EXPECT_TRUE(task.Run(log));
    EXPECT_EQ(log.finished, 1);
    EXPECT_TRUE(task.FoundSupportedDevice());
    EXPECT_EQ(pool.GetNetworkCount(), 1u);
    EXPECT_EQ(ocltest::StoredInt(kKey, "Supported"), 2);

    // nothing left to measure: only Finished
    RecordingLog again;
    EXPECT_TRUE(task.Run(again));
    EXPECT_TRUE(again.lines.empty());
    EXPECT_EQ(again.finished, 1);
    // Counts the device although it is already decided.
    EXPECT_EQ(task.Refuse(), 1);
}
