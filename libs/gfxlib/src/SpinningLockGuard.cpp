// SpinningLockGuard: try for a while, then wait.
#include "gfxlib/SpinningLockGuard.h"

#include <thread>

namespace
{

// Tries before blocking: some tens of microseconds of pauses, about what a
// read-ahead of rows under the shared read lock takes.
constexpr int kTries = 4096;

inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

SpinningLockGuard::SpinningLockGuard(IxaThreadLock& lock, std::source_location where)
    : m_lock(lock), m_line(static_cast<int>(where.line())), m_file(where.file_name())
{
    // A lock that does nothing yet answers true at once, and its Unlock is ignored.
    for (int i = 0; i < kTries; ++i)
    {
        if (m_lock.TryLock(nullptr, m_line, m_file))
            return;
        Pause();
    }
    m_lock.Lock(nullptr, m_line, m_file);
}
