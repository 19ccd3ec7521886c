// Counting semaphore over a mutex and a condition variable.
#include "tessary/IxaSemaphore.h"

#include <chrono>

// Counts available units: Post adds one and wakes a waiter, while Wait and WaitFor block until the
// count is positive and take one. A maximum of 0 means no upper limit. Inconsistent constructor
// arguments make all three return kError.
IxaSemaphore::IxaSemaphore(int initialCount, int maximumCount)
    : m_count(initialCount), m_maximum(maximumCount),
      m_valid(initialCount >= 0 && maximumCount >= 0 && (maximumCount == 0 || initialCount <= maximumCount))
{
}

int IxaSemaphore::Post()
{
    if (!m_valid)
        return kError;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_maximum > 0 && m_count >= m_maximum)
            return kAtMaximum;
        ++m_count;
    }
    // Notifies after releasing the mutex, so the woken thread need not block on it.
    m_available.notify_one();
    return kDone;
}

int IxaSemaphore::Wait()
{
    if (!m_valid)
        return kError;
    std::unique_lock<std::mutex> hold(m_mutex);
    // The predicate is rechecked on each wake-up, so m_count cannot drop below zero.
    m_available.wait(hold, [this] { return m_count > 0; });
    --m_count;
    return kDone;
}

int IxaSemaphore::WaitFor(uint32_t milliseconds)
{
    if (!m_valid)
        return kError;
    std::unique_lock<std::mutex> hold(m_mutex);
    if (!m_available.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return m_count > 0; }))
        return kTimedOut;
    --m_count;
    return kDone;
}
