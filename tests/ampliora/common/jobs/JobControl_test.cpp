// The job's clock, remaining-time estimate, interface refresh, progress
// timer, pause, cancel and abort.
#include "JobTestSupport.h"

#include "jobs/JobStopWatch.h"
#include "jobs/RemainingTime.h"
#include "tessary/StopWatch.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

using jobtest::ScriptedMethod;
using jobtest::TestSaveJob;

TEST(RemainingTimeTest, RateBetweenSamplesAveragedEverySecondSample)
{
    struct Step
    {
        int64_t ms;
        double fraction;
        int64_t expected;
    } steps[] = {
        {0, 0.0, 0},         // starts anew
        {10000, 0.2, 0},     // a total of 50 s, not yet averaged
        {20000, 0.4, 31000}, // 0.6 x 50 s, plus a second
        {30000, 0.4, 0},     // no progress
        {30000, 0.5, 0},     // no time passed
        {40000, 0.6, 21000}, // 100 s at an odd slot: the average stays 50 s
        {50000, 0.7, 23500}, // 100 s again, averaged: (50 + 50 + 100 + 100) / 4 = 75 s
        {60000, 0.9, 8500},  // 50 s at an odd slot: 0.1 of 75 s, plus a second
    };
    // One estimator takes the rows in order, and each result rests on the samples before it, so a
    // row can't be moved, dropped or inserted without working out the later expectations again. A
    // result of 0 stands for no estimate.
    RemainingTime estimate;
    estimate.Reset();
    for (const Step& s : steps)
        EXPECT_EQ(estimate.Estimate(s.ms, s.fraction), s.expected) << s.ms;
    // Without the reset, the step from 0.9 to 0.95 in 10 s would count as one more rate. After it,
    // the sample at 70000 only opens a new series and gives 0.
    estimate.Reset();
    EXPECT_EQ(estimate.Estimate(70000, 0.95), 0);
    // Time has moved on since the last sample, so only the fraction that is not a number can be
    // what makes this 0.
    EXPECT_EQ(estimate.Estimate(80000, std::nan("")), 0);
}

TEST(JobStopWatchTest, NestedPausesStopTheClock)
{
    int64_t now = 0;
    JobStopWatch watch;
    // The clock is a variable counted in microseconds, so the test needs no sleeping: 5000000 here
    // reads as 5000 ms from the watch.
    watch.SetClock([&] { return now; });
    now = 5000000;
    watch.Pause();
    watch.Pause();
    now = 9000000;
    // One Resume against two Pauses leaves the watch stopped, so it still shows the 5 s reached at
    // the first Pause although the clock is at 9 s.
    watch.Resume();
    EXPECT_EQ(watch.GetMilliseconds(), 5000);
    // The second Resume balances the pauses at 9 s. The clock then moves to 10 s, which gives 5 s
    // + 1 s = 6000 ms.
    watch.Resume();
    now = 10000000;
    EXPECT_EQ(watch.GetMilliseconds(), 6000);
    watch.Start();
    EXPECT_EQ(watch.GetMicroseconds(), 0);
}

class JobControlTest : public jobtest::JobTest
{
protected:
    void SetUp() override
    {
        source = WriteFile("source.png", opentest::EncodeBytes("png", opentest::Picture(16, 12, 2)));
        target = (dir / "out.png").string();
    }

    // The job as the method sees it.
    static TestSaveJob& Job(amResizeJob* job) { return *static_cast<TestSaveJob*>(job); }

    // Saves the source with the method on this thread, the job's clock reading nowUs; the job's result.
    bool RunOnClock(ScriptedMethod& method, const int64_t& nowUs)
    {
        // The document holds a clone of the method, but clones share the body and the progress
        // value, so the caller's lambda still runs and its captures are filled.
        auto doc = OpenDocument(source, method, 16, 12, target, "png");
        if (!doc)
            return false;
        TestSaveJob job;
        // Set before Start so that the job's time is measured on the scripted clock from the
        // beginning. The body moves nowUs through the reference while Run is under way.
        job.SetClock([&] { return nowUs; });
        job.Start();
        job.Run(doc.get(), nullptr);
        EXPECT_EQ(job.GetRemainingMs(), 0) << "no method copy after the run";
        return job.GetResult();
    }

    std::string source;
    std::string target;
};

TEST_F(JobControlTest, RemainingTimeFollowsTheMethodOnTheJobsClock)
{
    int64_t nowUs = 0;
    std::vector<int64_t> remaining;
    std::vector<int64_t> elapsed;
    ScriptedMethod method(
        [&](ImageAccessor* src, const FloatRect& s, ImageAccessor* dst, const IntRect& d, amResizeJob* j)
        {
            TestSaveJob& job = Job(j);
            const struct
            {
                int64_t ms;
                float fraction;
            } samples[] = {{0, 0.0f}, {10000, 0.2f}, {20000, 0.4f}};
            for (const auto& sample : samples)
            {
                nowUs = sample.ms * 1000;
                // GetMethod gives the job's own copy. Its progress is shared with the test's
                // method, and the remaining time is worked out from this fraction.
                static_cast<ScriptedMethod*>(job.GetMethod())->Progress() = sample.fraction;
                remaining.push_back(job.GetRemainingMs());
            }
            // Paused time is not the job's time.
            job.Pause();
            // The clock jumps from 20 s to 50 s during the pause, yet the elapsed time stays at
            // 20000 ms. The 10 s after Resume bring it to 30000 ms.
            nowUs = 50000000;
            elapsed.push_back(job.GetElapsedMs());
            job.Resume();
            nowUs = 60000000;
            elapsed.push_back(job.GetElapsedMs());
            return jobtest::CopyRows(src, s, dst, d, j);
        });
    EXPECT_TRUE(RunOnClock(method, nowUs));
    EXPECT_EQ(remaining, (std::vector<int64_t>{0, 0, 31000}));
    EXPECT_EQ(elapsed, (std::vector<int64_t>{20000, 30000}));
}

TEST_F(JobControlTest, JobOnTheMainThreadRefreshesAtMostEvery100Ms)
{
    int64_t nowUs = 0;
    size_t reports = 0;
    ScriptedMethod method(
        [&](ImageAccessor* src, const FloatRect& s, ImageAccessor* dst, const IntRect& d, amResizeJob* j)
        {
            // Each abort test may refresh the interface. 50 and 99 come too soon after 0, while
            // 100 is exactly far enough; 150 and 199 are too close to 100, and 351 is too close to
            // 350.
            for (const int64_t ms : {0, 50, 99, 100, 150, 199, 200, 350, 351})
            {
                nowUs = ms * 1000;
                EXPECT_FALSE(j->IsAborted());
            }
            // Counted before CopyRows, which makes abort tests of its own for every row.
            reports = Job(j).fractions.size();
            return jobtest::CopyRows(src, s, dst, d, j);
        });
    EXPECT_TRUE(RunOnClock(method, nowUs));
    EXPECT_EQ(reports, 4u) << "at 0, 100, 200 and 350 ms";
}

TEST_F(JobControlTest, ProgressAnsweredWithStopCancelsTheJob)
{
    bool aborted = false;
    ScriptedMethod method(
        [&](ImageAccessor*, const FloatRect&, ImageAccessor*, const IntRect&, amResizeJob* j)
        {
            // On this unthreaded job the abort test itself calls OnProgress, whose true answer
            // comes back here as an abort.
            aborted = j->IsAborted();
            return false;
        });
    auto doc = OpenDocument(source, method, 16, 12, target, "png");
    ASSERT_TRUE(doc);
    TestSaveJob job;
    job.stopOnProgress = true;
    job.Start();
    job.Run(doc.get(), nullptr);
    EXPECT_TRUE(aborted);
    EXPECT_FALSE(job.GetResult());
    EXPECT_TRUE(job.WasCancelled());
    // A cancelled save leaves no out.png behind, not even a partial one.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"source.png"}));
}

TEST_F(JobControlTest, AbortCalledAgainFromItsOwnStopDeletesTheJobOnce)
{
    ScriptedMethod method(jobtest::CopyRows);
    auto doc = OpenDocument(source, method, 16, 12, target, "png");
    ASSERT_TRUE(doc);
    int deletions = 0;
    // On the heap because Abort deletes the job. The deletion count lives outside it so that it
    // can still be read afterwards.
    auto* job = new TestSaveJob(false, &deletions);
    int stops = 0;
    job->onStop = [&](TestSaveJob* self)
    {
        ++stops;
        self->Abort();
    };
    job->Start();
    job->Run(doc.get(), nullptr);
    // The result has to be read before Abort, since the pointer is dangling once that returns.
    EXPECT_TRUE(job->GetResult());
    job->Abort();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(deletions, 1);
}

TEST_F(JobControlTest, PauseHoldsEveryThreadAtItsAbortTestUntilResumed)
{
    std::atomic<int64_t> counts[3] = {0, 0, 0};
    ScriptedMethod method(
        [&](ImageAccessor*, const FloatRect&, ImageAccessor*, const IntRect&, amResizeJob* j)
        {
            // The job's worker and two threads of the method's own.
            const auto spin = [&](int i)
            {
                // The abort test comes before each increment, so a paused thread is held inside
                // IsAborted and its counter stands still.
                while (!j->IsAborted())
                    ++counts[i];
            };
            std::thread a(spin, 1), b(spin, 2);
            spin(0);
            // Both threads use spin and the job by reference, so they must end before the body
            // returns.
            a.join();
            b.join();
            return false;
        });
    auto doc = OpenDocument(source, method, 16, 12, target, "png");
    ASSERT_TRUE(doc);
    TestSaveJob job(true);
    job.Start();
    job.Run(doc.get(), nullptr);
    // True once all three counters have passed the values they had at the call. It gives up after
    // 2000 waits of 1 ms, so a thread that stays held fails the test instead of hanging it.
    const auto runningAll = [&]
    {
        const int64_t before[3] = {counts[0], counts[1], counts[2]};
        for (int tries = 0; tries < 2000; ++tries)
        {
            if (counts[0] > before[0] && counts[1] > before[1] && counts[2] > before[2])
                return true;
            SleepMs(1);
        }
        return false;
    };
    ASSERT_TRUE(runningAll());
    job.Pause();
    EXPECT_TRUE(job.IsPaused());
    // A thread already past its abort test can still add one to its counter after Pause. The wait
    // lets such increments land before the counters are read.
    SleepMs(50);
    const int64_t held[3] = {counts[0], counts[1], counts[2]};
    const int64_t heldMs = job.GetElapsedMs();
    SleepMs(100);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(counts[i], held[i]) << i;
    EXPECT_EQ(job.GetElapsedMs(), heldMs);
    job.Resume();
    EXPECT_TRUE(runningAll());
    job.Cancel();
    // Checked with no wait in between: Cancel returns only after the worker has finished.
    EXPECT_TRUE(job.finished);
    EXPECT_FALSE(job.GetResult());
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"source.png"}));
}

TEST_F(JobControlTest, AbortOfAPausedJobEndsIt)
{
    std::atomic<bool> started{false};
    ScriptedMethod method(
        [&](ImageAccessor*, const FloatRect&, ImageAccessor*, const IntRect&, amResizeJob* j)
        {
            started = true;
            while (!j->IsAborted())
                SleepMs(1);
            return false;
        });
    auto doc = OpenDocument(source, method, 16, 12, target, "png");
    ASSERT_TRUE(doc);
    int deletions = 0;
    auto* job = new TestSaveJob(true, &deletions);
    job->Start();
    job->Run(doc.get(), nullptr);
    // Pausing before the body runs would not test a method held in the middle of its work.
    while (!started)
        SleepMs(1);
    job->Pause();
    SleepMs(20);
    // The worker is held at its abort test by now, so Abort has to release it as well as stop it.
    // The job is deleted when the call returns, and only the outside counter may be read.
    job->Abort();
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"source.png"}));
}

TEST_F(JobControlTest, TimerReportsWhileTheRunIsOnAndNotPaused)
{
    std::atomic<bool> inRun{false};
    std::atomic<bool> release{false};
    ScriptedMethod method(
        [&](ImageAccessor* src, const FloatRect& s, ImageAccessor* dst, const IntRect& d, amResizeJob* j)
        {
            // Set before inRun, so the fraction is in place when the test sees the flag and calls
            // the timer. 0.25 is exact in both float and double, which allows the comparison for
            // equality.
            static_cast<ScriptedMethod*>(Job(j).GetMethod())->Progress() = 0.25f;
            inRun = true;
            // This loop waits on the flag without an abort test, so the pause doesn't hold the
            // method here.
            while (!release)
                SleepMs(1);
            return jobtest::CopyRows(src, s, dst, d, j);
        });
    auto doc = OpenDocument(source, method, 16, 12, target, "png");
    ASSERT_TRUE(doc);
    TestSaveJob job(true);
    FilterTimer* timer = job.GetTimer();
    ASSERT_NE(timer, nullptr);
    // The timer is fired by hand, so the reports don't depend on an event loop or on real time.
    timer->Notify();
    EXPECT_TRUE(job.fractions.empty()) << "not enabled before the job starts";
    job.Start();
    job.Run(doc.get(), nullptr);
    while (!inRun)
        SleepMs(1);
    timer->Notify();
    EXPECT_EQ(job.fractions, (std::vector<double>{0.25}));
    job.Pause();
    timer->Notify();
    EXPECT_EQ(job.fractions.size(), 1u) << "nothing while paused";
    job.Resume();
    // Released only after Resume, because CopyRows makes abort tests and would be held at the
    // first one by a pause.
    release = true;
    while (!job.finished)
        SleepMs(1);
    timer->Notify();
    EXPECT_EQ(job.fractions.size(), 1u) << "detached after the run";
    EXPECT_TRUE(job.GetResult());
}

} // namespace
