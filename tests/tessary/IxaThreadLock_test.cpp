/*
 * Checks a recursive lock that does nothing until locking is switched on for the whole process.
 * EnableThreadLocks or the start of a thread turns the switch on and DisableThreadLocks turns it
 * off, so the fixture resets it around each test. A holder can take the lock again, so only
 * another thread can tell whether it is held. OtherThreadCanTake asks that way, and by starting
 * its probe it also switches locking on.
 */
#include "ThreadTestUtil.h"

#include "tessary/IxaThreadLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

using amtest::FunctionThread;
using amtest::WaitUntil;

namespace {

// Asks another thread whether it could take the lock right now.
bool OtherThreadCanTake(IxaThreadLock& lock)
{
    // The -1 stands for a probe that never answered; the final comparison with 1 treats it like a
    // refusal.
    std::atomic<int> got{-1};
    FunctionThread probe([&](FunctionThread&) {
        const bool taken = lock.TryLock("probe", __LINE__, __FILE__);
        if (taken)
            lock.Unlock(__LINE__, __FILE__);
        got = taken ? 1 : 0;
    });
    EXPECT_EQ(probe.Start(), IxaThread::kNoError);
    EXPECT_TRUE(probe.WaitForEnd(5000));
    return got.load() == 1;
}

// Every test starts from the state of a fresh process: no thread started yet.
class IxaThreadLockTest : public ::testing::Test
{
protected:
    void SetUp() override { DisableThreadLocks(); }
    // The switch is process-wide, so leaving it on would carry over into whatever test runs next.
    void TearDown() override { DisableThreadLocks(); }
};

} // namespace

TEST_F(IxaThreadLockTest, LockCreatedBeforeFirstThreadIsNoOpUntilThenBlocksAfter)
{
    IxaThreadLock lock("early");
    EXPECT_FALSE(lock.IsActive());
    EXPECT_TRUE(lock.Lock("twice", __LINE__, __FILE__));
    EXPECT_TRUE(lock.Lock("twice", __LINE__, __FILE__));
    EXPECT_TRUE(lock.TryLock("try", __LINE__, __FILE__)); // no mutex: always true

    // The first start switches locks on; the main thread's locks above took nothing.
    EXPECT_TRUE(OtherThreadCanTake(lock));
    EXPECT_TRUE(lock.IsActive());
    lock.Unlock(__LINE__, __FILE__); // releasing what was never taken is ignored
    lock.Unlock(__LINE__, __FILE__);
    lock.Unlock(__LINE__, __FILE__);

    // One real hold must block the probe. Had the three ignored unlocks been counted, the lock
    // would be out of balance here.
    lock.Lock("now real", __LINE__, __FILE__);
    EXPECT_FALSE(OtherThreadCanTake(lock));
    lock.Unlock(__LINE__, __FILE__);
    EXPECT_TRUE(OtherThreadCanTake(lock));
}

TEST_F(IxaThreadLockTest, GuardFromBeforeFirstStartDoesNotReleaseLaterHold)
{
    IxaThreadLock lock;
    {
        // The guard must remember that its constructor took nothing. If it looked only at the
        // switch when destroyed, it would find locking on and release the hold made by Lock below.
        IxaThreadLockGuard early(lock); // a no-op
        EXPECT_TRUE(OtherThreadCanTake(lock)); // starts the first thread
        lock.Lock("real", __LINE__, __FILE__);
    } // the early guard must not release the real hold taken inside it
    EXPECT_FALSE(OtherThreadCanTake(lock));
    lock.Unlock(__LINE__, __FILE__);
    EXPECT_TRUE(OtherThreadCanTake(lock));
}

TEST_F(IxaThreadLockTest, RecursiveHoldNeedsAsManyUnlocks)
{
    EnableThreadLocks();
    IxaThreadLock lock("nested");
    EXPECT_TRUE(lock.IsActive());
    lock.Lock("1", __LINE__, __FILE__);
    // The holder may take the lock again and each success counts: Lock makes 1, TryLock 2 and the
    // guard 3. The guard's end leaves 2, so two unlocks are needed before another thread gets in.
    EXPECT_TRUE(lock.TryLock("2", __LINE__, __FILE__));
    {
        IXA_LOCK_GUARD(lock);
        EXPECT_FALSE(OtherThreadCanTake(lock));
    }
    EXPECT_FALSE(OtherThreadCanTake(lock));
    lock.Unlock(__LINE__, __FILE__);
    EXPECT_FALSE(OtherThreadCanTake(lock));
    lock.Unlock(__LINE__, __FILE__);
    EXPECT_TRUE(OtherThreadCanTake(lock));
}

TEST_F(IxaThreadLockTest, UnlockByNonHolderIsIgnored)
{
    EnableThreadLocks();
    IxaThreadLock lock;
    std::atomic<bool> holding{false};
    FunctionThread holder([&](FunctionThread& self) {
        IxaThreadLockGuard hold(lock, "holder");
        holding = true;
        while (!self.TestDestroy())
            SleepMs(1);
    });
    ASSERT_EQ(holder.Start(), IxaThread::kNoError);
    ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));
    // The main thread holds nothing, so this call must leave the other thread's hold alone, as the
    // refused TryLock then shows.
    lock.Unlock(__LINE__, __FILE__);
    EXPECT_FALSE(lock.TryLock("main", __LINE__, __FILE__));
    // With true the call returns only after the body has ended and its guard has released the
    // lock, so the next TryLock cannot race with it.
    holder.RequestStop(true);
    EXPECT_TRUE(lock.TryLock("main", __LINE__, __FILE__));
    lock.Unlock(__LINE__, __FILE__);
}

TEST_F(IxaThreadLockTest, DisableAffectsOnlyLocksCreatedWhileDisabled)
{
    IxaThreadLock early;
    EnableThreadLocks();
    IxaThreadLock late;
    EXPECT_TRUE(early.IsActive());
    EXPECT_TRUE(late.IsActive());
    DisableThreadLocks();
    // A lock created while locking was off follows the switch both ways, whereas one created while
    // it was on stays active after a disable.
    EXPECT_FALSE(early.IsActive());
    EXPECT_TRUE(late.IsActive());
    IxaThreadLock afterExit;
    EXPECT_FALSE(afterExit.IsActive());
    EnableThreadLocks(); // a start after exit work switches them on again
    EXPECT_TRUE(early.IsActive());
    EXPECT_TRUE(afterExit.IsActive());
}

TEST_F(IxaThreadLockTest, HoldAcrossDisableIsStillReleased)
{
    EnableThreadLocks();
    IxaThreadLock lock;
    DisableThreadLocks();
    EnableThreadLocks();
    lock.Lock("outer", __LINE__, __FILE__);
    DisableThreadLocks();
    {
        IXA_LOCK_GUARD(lock); // nested in a real hold: still counted
    }
    // The switch is off at this point, yet the hold is real. Skipping the release would leave the
    // lock held for good, and the probe below would be refused.
    lock.Unlock(__LINE__, __FILE__);
    EnableThreadLocks();
    EXPECT_TRUE(OtherThreadCanTake(lock));
}

TEST_F(IxaThreadLockTest, GuardReleasesWhenAnExceptionPasses)
{
    EnableThreadLocks();
    IxaThreadLock lock;
    try
    {
        IxaThreadLockGuard hold(lock, "throwing");
        throw std::runtime_error("fail");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_TRUE(OtherThreadCanTake(lock));
}

TEST_F(IxaThreadLockTest, GuardedCounterIsExactUnderContention)
{
    constexpr int kThreads = 8;
    constexpr int kIncrements = 20000;
    IxaThreadLock lock("counter"); // created before the first start, like process-wide locks
    // A plain long, not an atomic, so two threads inside the lock at once could lose increments
    // and miss the total of 8 * 20,000 = 160,000.
    long counter = 0;
    std::vector<std::unique_ptr<FunctionThread>> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.push_back(std::make_unique<FunctionThread>([&](FunctionThread&) {
            for (int k = 0; k < kIncrements; ++k)
            {
                // Two guards share one scope, so the macro has to give each its own variable name.
                IXA_LOCK_GUARD(lock);
                IXA_LOCK_GUARD(lock); // nesting on the hot path
                ++counter;
            }
        }));
    for (auto& t : threads)
        ASSERT_EQ(t->Start(), IxaThread::kNoError);
    for (auto& t : threads)
        ASSERT_TRUE(t->WaitForEnd(20000));
    IXA_LOCK_GUARD(lock);
    EXPECT_EQ(counter, long(kThreads) * kIncrements);
}
