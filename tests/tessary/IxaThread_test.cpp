/*
 * Checks the life of a thread object: start, stop request, join, pause and priority level. Bodies
 * are lambdas run by FunctionThread, and most hand their results back through atomics. Stopping
 * and pausing are cooperative, which is why the looping bodies keep calling TestDestroy. A stop
 * may be requested before the start, during the run or while paused, and WaitForEnd tells whether
 * the thread is over.
 */
#include "ThreadTestUtil.h"

#include "tessary/IxaThread.h"
#include "tessary/IxaThreadLock.h"
#include "tessary/StopWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

using amtest::FunctionThread;
using amtest::WaitUntil;

TEST(IxaThreadTest, BodyRunsAsCurrentThreadAndIsJoined)
{
    std::atomic<IxaThread*> seen{nullptr};
    std::atomic<bool> onMain{true};
    // Not atomic, so it may be read only after WaitForEnd has joined the thread that writes it.
    std::string name;
    FunctionThread t(
        [&](FunctionThread& self) {
            seen = IxaThread::Current();
            onMain = IxaThread::IsMainThread();
            name = self.GetName();
        },
        "worker one");
    ASSERT_EQ(t.Start(), IxaThread::kNoError);
    EXPECT_TRUE(t.WaitForEnd());
    EXPECT_EQ(seen.load(), &t);
    EXPECT_FALSE(onMain.load());
    EXPECT_EQ(name, "worker one");
    EXPECT_FALSE(t.IsRunning());
    // Starting a thread also switches process-wide locking on, and it stays on after the thread
    // has ended.
    EXPECT_TRUE(ThreadLocksEnabled());
}

TEST(IxaThreadTest, MainThreadIsNoIxaThread)
{
    EXPECT_EQ(IxaThread::Current(), nullptr);
    EXPECT_TRUE(IxaThread::IsMainThread());
    FunctionThread unnamed([](FunctionThread&) {}, nullptr);
    EXPECT_EQ(unnamed.GetName(), nullptr);
}

TEST(IxaThreadTest, StopRequestedBeforeStartSkipsRun)
{
    std::atomic<bool> ran{false};
    FunctionThread t([&](FunctionThread&) { ran = true; });
    // The request is remembered: Start still succeeds, but the body is skipped.
    t.RequestStop(false);
    ASSERT_EQ(t.Start(), IxaThread::kNoError);
    EXPECT_TRUE(t.WaitForEnd());
    EXPECT_FALSE(ran.load());
}

TEST(IxaThreadTest, WaitForEndTimesOutAndLeavesThreadRunning)
{
    std::atomic<bool> sawStop{false};
    FunctionThread t([&](FunctionThread& self) {
        StopWatch sw;
        // The body ends by itself after a second, so sawStop becomes true only if the request
        // really reached it.
        while (sw.Time() < 1000 && !self.TestDestroy())
            SleepMs(1);
        sawStop = self.TestDestroy();
    });
    ASSERT_EQ(t.Start(), IxaThread::kNoError);
    StopWatch waited;
    EXPECT_FALSE(t.WaitForEnd(100));
    const int64_t ms = waited.Time();
    EXPECT_GE(ms, 100);
    EXPECT_LT(ms, 600); // loose: a functional bound, not a speed test
    EXPECT_TRUE(t.IsRunning());
    // True makes the call wait for the end of the body, so sawStop has its final value on the next
    // line; false only leaves the request.
    t.RequestStop(true);
    EXPECT_TRUE(sawStop.load());
    EXPECT_FALSE(t.IsRunning());
}

TEST(IxaThreadTest, NeverStartedThreadEndsOnceStopIsRequested)
{
    FunctionThread t([](FunctionThread&) {});
    // A thread that was never started might still be, so the wait runs out. Once a stop is
    // requested no body can run any more, and the thread counts as ended.
    EXPECT_FALSE(t.WaitForEnd(30));
    t.RequestStop(false);
    EXPECT_TRUE(t.WaitForEnd(30));
}

TEST(IxaThreadTest, FailedStartIsReportedAndNothingWaitsForIt)
{
    std::atomic<int> runs{0};
    FunctionThread t([&](FunctionThread&) { ++runs; });
    t.SetStackSize(uint64_t(1) << 62); // no system can map that stack
    // How the system refuses the stack decides the code, so either is accepted.
    const int rc = t.Start();
    EXPECT_TRUE(rc == IxaThread::kNoResource || rc == IxaThread::kMiscError) << rc;
    EXPECT_FALSE(t.IsRunning());
    StopWatch sw;
    EXPECT_TRUE(t.WaitForEnd()); // no time-out, yet it must return at once
    EXPECT_LT(sw.Time(), 1000);
    EXPECT_EQ(runs.load(), 0);

    t.SetStackSize(0); // a later start may succeed
    // A failed start must leave the object reusable, and the single run counted below belongs to
    // this second attempt.
    ASSERT_EQ(t.Start(), IxaThread::kNoError);
    EXPECT_TRUE(t.WaitForEnd());
    EXPECT_EQ(runs.load(), 1);
}

TEST(IxaThreadTest, SecondStartWhileRunningIsRefused)
{
    FunctionThread t([](FunctionThread& self) {
        while (!self.TestDestroy())
            SleepMs(1);
    });
    ASSERT_EQ(t.Start(), IxaThread::kNoError);
    EXPECT_EQ(t.Start(), IxaThread::kRunning);
    t.RequestStop(true);
}

TEST(IxaThreadTest, ThreadMayNotWaitForItself)
{
    std::atomic<int> answer{-1};
    // Joining itself would block for ever, so the call has to return false.
    FunctionThread t([&](FunctionThread& self) { answer = self.WaitForEnd(10) ? 1 : 0; });
    ASSERT_EQ(t.Start(), IxaThread::kNoError);
    EXPECT_TRUE(t.WaitForEnd());
    EXPECT_EQ(answer.load(), 0);
}

TEST(IxaThreadTest, SetPriorityIgnoresLevelsOutsideRange)
{
    FunctionThread t([](FunctionThread&) {});
    EXPECT_EQ(t.GetPriority(), IxaThread::kDefaultPriority);
    // Levels run from 0 to 5. One outside that range leaves the current level alone instead of
    // being clamped, and the level passed to Start below follows the same rule.
    t.SetPriority(6);
    EXPECT_EQ(t.GetPriority(), 3);
    t.SetPriority(-1);
    EXPECT_EQ(t.GetPriority(), 3);
    t.SetPriority(1);
    EXPECT_EQ(t.GetPriority(), 1);
    ASSERT_EQ(t.Start(9), IxaThread::kNoError); // keeps level 1
    EXPECT_TRUE(t.WaitForEnd());
    EXPECT_EQ(t.GetPriority(), 1);
}

struct NiceCase
{
    int level;
    int offset;      // expected nice offset from the main thread
    bool mayBeMissed; // raising priority needs privileges
};

class IxaThreadNice : public ::testing::TestWithParam<NiceCase> {};

TEST_P(IxaThreadNice, LevelMapsToNiceValue)
{
    const NiceCase c = GetParam();
    // On Linux this call works on a single thread, and the process id is also the id of the main
    // thread, so base is the main thread's nice value. The body passes its own thread id in the
    // same way.
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    // 100 lies outside the nice range of -20 to 19, so a body that never ran cannot pass by
    // accident.
    std::atomic<int> nice{100};
    FunctionThread t([&](FunctionThread&) { nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); });
    ASSERT_EQ(t.Start(c.level), IxaThread::kNoError); // never fails for want of privileges
    ASSERT_TRUE(t.WaitForEnd());
    // The system limits nice values to this range: with a base of 5, level 0 would ask for 24 and
    // get 19.
    const int expected = std::clamp(base + c.offset, -20, 19);
    if (c.mayBeMissed)
    {
        // A lower nice value means higher priority. Without privileges the thread stays at base,
        // with them it reaches expected, and values between the two pass as well.
        EXPECT_LE(nice.load(), base);
        EXPECT_GE(nice.load(), expected);
    }
    else
        EXPECT_EQ(nice.load(), expected);
}

INSTANTIATE_TEST_SUITE_P(Levels, IxaThreadNice,
                         ::testing::Values(NiceCase{0, 19, false}, NiceCase{1, 15, false}, NiceCase{2, 10, false},
                                           NiceCase{3, 0, false}, NiceCase{4, -5, true}, NiceCase{5, -10, true}),
                         [](const ::testing::TestParamInfo<NiceCase>& info) {
                             return "level" + std::to_string(info.param.level);
                         });

TEST(IxaThreadTest, PauseTakesEffectAtTestDestroyAndResumeContinues)
{
    std::atomic<int> ticks{0};
    FunctionThread t([&](FunctionThread& self) {
        while (!self.TestDestroy())
        {
            ++ticks;
            SleepMs(1);
        }
    });
    EXPECT_EQ(t.Pause(), IxaThread::kNotRunning);
    ASSERT_EQ(t.Start(), IxaThread::kNoError);
    ASSERT_TRUE(WaitUntil([&] { return ticks.load() > 0; }));
    EXPECT_EQ(t.Resume(), IxaThread::kMiscError); // not paused
    ASSERT_EQ(t.Pause(), IxaThread::kNoError);
    // A paused thread no longer counts as running, so a second pause gets the same answer as one
    // before the start.
    EXPECT_EQ(t.Pause(), IxaThread::kNotRunning);
    EXPECT_TRUE(t.IsPaused());
    EXPECT_FALSE(t.IsRunning());
    SleepMs(20); // the body reaches TestDestroy and stops there
    const int frozen = ticks.load();
    SleepMs(50);
    EXPECT_EQ(ticks.load(), frozen);
    ASSERT_EQ(t.Resume(), IxaThread::kNoError);
    EXPECT_TRUE(t.IsRunning());
    EXPECT_TRUE(WaitUntil([&] { return ticks.load() > frozen; }));
    ASSERT_EQ(t.Pause(), IxaThread::kNoError);
    t.RequestStop(true); // a stop wakes a paused body
    EXPECT_FALSE(t.IsRunning());
}

TEST(IxaThreadTest, CpuCountIsAtLeastOneAndAtMostOnline)
{
    const int n = GetCPUCount();
    EXPECT_GE(n, 1);
    // The count may be lower than the number of processors online but not higher. sysconf can
    // return -1, hence the lower limit of 1.
    EXPECT_LE(n, std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

TEST(IxaThreadTest, ManyShortThreadsStartAndJoin)
{
    constexpr int kThreads = 64;
    std::atomic<int> ran{0};
    std::vector<std::unique_ptr<FunctionThread>> threads;
    for (int i = 0; i < kThreads; ++i)
    {
        threads.push_back(std::make_unique<FunctionThread>([&](FunctionThread&) { ++ran; }));
        // The remainder runs through levels 0 to 5, so the raised levels 4 and 5 must also start
        // without an error when privileges are lacking.
        ASSERT_EQ(threads.back()->Start(i % 6), IxaThread::kNoError);
    }
    for (auto& t : threads)
        EXPECT_TRUE(t->WaitForEnd(5000));
    EXPECT_EQ(ran.load(), kThreads);
}
