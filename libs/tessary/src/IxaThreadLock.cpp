// Named recursive locks with the single-threaded no-op phase.
#include "tessary/IxaThreadLock.h"

#include <thread>

namespace {

// Looks at a held lock before sleeping on it: the locks of this system mostly
// guard a few rows' bookkeeping (microseconds), less than it costs to put a
// thread to sleep in the kernel and wake it again. A hundred pauses are some
// microseconds; a lock held longer than that is waited for asleep.
constexpr int kSpinsBeforeSleeping = 100;

inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Flipped only while the process is single-threaded (before the first thread
// is created, and at exit), so readers need nothing stronger than acquire.
std::atomic<bool> g_locksEnabled{false};

// One distinct address per thread identifies the holder of a lock without a
// system call.
const void* CallerToken()
{
    static thread_local const char token = 0;
    return &token;
}

} // namespace

void EnableThreadLocks()
{
    g_locksEnabled.store(true, std::memory_order_release);
}

void DisableThreadLocks()
{
    g_locksEnabled.store(false, std::memory_order_release);
}

bool ThreadLocksEnabled()
{
    return g_locksEnabled.load(std::memory_order_acquire);
}

IxaThreadLock::IxaThreadLock() : m_deferred(!ThreadLocksEnabled()) {}

IxaThreadLock::IxaThreadLock(const char* /*name*/) : IxaThreadLock() {}

IxaThreadLock::~IxaThreadLock() = default;

bool IxaThreadLock::IsActive() const
{
    return !m_deferred || ThreadLocksEnabled();
}

bool IxaThreadLock::HeldByCaller() const
{
    // Only the holder stores its own token, so a thread sees its token here
    // exactly when it holds the mutex.
    return m_owner.load(std::memory_order_relaxed) == CallerToken();
}

void IxaThreadLock::Acquired()
{
    m_owner.store(CallerToken(), std::memory_order_relaxed);
    m_depth = 1;
}

bool IxaThreadLock::Take()
{
    if (HeldByCaller())
    {
        ++m_depth;
        return true;
    }
    if (!IsActive())
        return false;
    for (int i = 0; i < kSpinsBeforeSleeping; ++i)
    {
        // Only an apparently free lock is tried, so that spinners read the
        // holder's cache line instead of writing it.
        if (m_owner.load(std::memory_order_relaxed) == nullptr && m_mutex.try_lock())
        {
            Acquired();
            return true;
        }
        Pause();
    }
    m_mutex.lock();
    Acquired();
    return true;
}

bool IxaThreadLock::Lock(const char* /*what*/, int /*line*/, const char* /*file*/)
{
    Take();
    return true;
}

bool IxaThreadLock::TryLock(const char* /*what*/, int /*line*/, const char* /*file*/)
{
    if (HeldByCaller())
    {
        ++m_depth;
        return true;
    }
    if (!IsActive())
        return true;
    if (!m_mutex.try_lock())
        return false;
    Acquired();
    return true;
}

void IxaThreadLock::Unlock(int /*line*/, const char* /*file*/)
{
    if (!HeldByCaller())
        return;
    if (--m_depth > 0)
        return;
    m_owner.store(nullptr, std::memory_order_relaxed);
    m_mutex.unlock();
}
