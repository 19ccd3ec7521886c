/*
 * Checks the limits and the blocking behaviour of a counting semaphore. Limits are read from the
 * result codes of calls on the main thread. The blocking tests add a second thread that waits or
 * posts, while the main thread watches an atomic counter or waits with a time limit.
 */
#include "ThreadTestUtil.h"

#include "tessary/IxaSemaphore.h"
#include "tessary/StopWatch.h"

#include <gtest/gtest.h>

#include <atomic>

using amtest::FunctionThread;
using amtest::WaitUntil;

TEST(IxaSemaphoreTest, PostAtMaximumChangesNothing)
{
    IxaSemaphore sem(1, 2);
    EXPECT_EQ(sem.Post(), IxaSemaphore::kDone);
    // The count is 2 here and must stay 2: the two waits below then pass, and the last Post finds
    // room again.
    EXPECT_EQ(sem.Post(), IxaSemaphore::kAtMaximum);
    EXPECT_EQ(sem.Wait(), IxaSemaphore::kDone);
    EXPECT_EQ(sem.Wait(), IxaSemaphore::kDone);
    EXPECT_EQ(sem.Post(), IxaSemaphore::kDone);
}

TEST(IxaSemaphoreTest, NoMaximumMeansUnbounded)
{
    IxaSemaphore sem;
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(sem.Post(), IxaSemaphore::kDone);
}

TEST(IxaSemaphoreTest, InvalidCountsFailEveryCall)
{
    const struct
    {
        // A negative start, a negative maximum and a start above the maximum. The constructor
        // cannot return a result, so the later calls report the error.
        int initial, maximum;
    } cases[] = {{-1, 0}, {0, -1}, {3, 2}};
    for (const auto& c : cases)
    {
        IxaSemaphore sem(c.initial, c.maximum);
        EXPECT_EQ(sem.Post(), IxaSemaphore::kError) << c.initial << "/" << c.maximum;
        EXPECT_EQ(sem.Wait(), IxaSemaphore::kError) << c.initial << "/" << c.maximum;
    }
}

TEST(IxaSemaphoreTest, WaitBlocksUntilPosted)
{
    IxaSemaphore sem(0, 0);
    std::atomic<int> passed{0};
    FunctionThread waiter(
        [&](FunctionThread&)
        {
            for (int i = 0; i < 3; ++i)
                if (sem.Wait() == IxaSemaphore::kDone)
                    ++passed;
        });
    ASSERT_EQ(waiter.Start(), IxaThread::kNoError);
    SleepMs(30);
    EXPECT_EQ(passed.load(), 0);
    sem.Post();
    EXPECT_TRUE(WaitUntil([&] { return passed.load() == 1; }));
    // The pause gives the waiter time to pass a second wait wrongly; one post may release only
    // one.
    SleepMs(20);
    EXPECT_EQ(passed.load(), 1);
    sem.Post();
    sem.Post();
    EXPECT_TRUE(waiter.WaitForEnd(5000));
    EXPECT_EQ(passed.load(), 3);
}

TEST(IxaSemaphoreTest, WaitForTakesAPostOrRunsOutOfTime)
{
    IxaSemaphore sem;
    StopWatch watch;
    EXPECT_EQ(sem.WaitFor(40), IxaSemaphore::kTimedOut);
    EXPECT_GE(watch.Time(), 35);
    FunctionThread poster(
        [&](FunctionThread&)
        {
            SleepMs(20);
            sem.Post();
        });
    ASSERT_EQ(poster.Start(), IxaThread::kNoError);
    // The 20 seconds are only an upper limit, since the post after about 20 ms ends the wait.
    EXPECT_EQ(sem.WaitFor(20000), IxaSemaphore::kDone);
    EXPECT_TRUE(poster.WaitForEnd(5000));
    EXPECT_EQ(sem.WaitFor(0), IxaSemaphore::kTimedOut); // the one post was taken
    EXPECT_EQ(IxaSemaphore(-1, 0).WaitFor(10), IxaSemaphore::kError);
}
