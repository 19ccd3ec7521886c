// Counting semaphore with an optional maximum count.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class IxaSemaphore
{
public:
    enum Result : int
    {
        kDone = 0,
        kAtMaximum = 1, // Post found the count at its maximum; nothing changed
        kTimedOut = 2,  // WaitFor's time ran out before the count rose above 0
        kError = 3,     // the semaphore was constructed with invalid counts
    };

    // maximumCount 0 means no maximum. Counts below 0, or an initial count
    // above a non-zero maximum, make a semaphore on which every call fails.
    explicit IxaSemaphore(int initialCount = 0, int maximumCount = 0);
    IxaSemaphore(const IxaSemaphore&) = delete;
    IxaSemaphore& operator=(const IxaSemaphore&) = delete;

    // Adds one to the count and wakes one waiter: kDone, kAtMaximum or kError.
    int Post();
    // Blocks until the count is above 0 and takes one: kDone or kError.
    int Wait();
    // Wait for at most milliseconds: kDone, kTimedOut or kError.
    int WaitFor(uint32_t milliseconds);

private:
    std::mutex m_mutex;
    std::condition_variable m_available;
    int m_count;
    const int m_maximum;
    const bool m_valid;
};
