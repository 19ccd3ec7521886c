// Holds an IxaThreadLock for its scope like IxaThreadLockGuard, but spins
// for a while before it blocks. The locks of a threaded run guard a few rows'
// copy at most (microseconds), less than it costs to put a waiting worker to
// sleep in the kernel and wake it again.
#pragma once

#include "tessary/IxaThreadLock.h"

#include <source_location>

class SpinningLockGuard
{
public:
    explicit SpinningLockGuard(IxaThreadLock& lock,
                               std::source_location where = std::source_location::current());
    ~SpinningLockGuard() { m_lock.Unlock(m_line, m_file); }
    SpinningLockGuard(const SpinningLockGuard&) = delete;
    SpinningLockGuard& operator=(const SpinningLockGuard&) = delete;

private:
    IxaThreadLock& m_lock;
    int m_line;
    const char* m_file;
};
