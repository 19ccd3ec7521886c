// Named recursive locks that cost nothing while the program is single-threaded,
// and the scope guard every caller holds them through.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <source_location>

// A recursive mutex with a name for diagnostics. A lock created before the
// first IxaThread starts is a no-op until then (the process has one thread,
// so there is nothing to exclude); EnableThreadLocks makes every such lock
// real at once, and DisableThreadLocks at exit returns them to no-ops. Locks
// created while locks are enabled are real for their whole life.
//
// Unlock by a thread that does not hold the mutex is ignored: that is what a
// guard taken before the first thread started does when it ends afterwards.
// A thread that already holds the mutex keeps counting its nested locks even
// after DisableThreadLocks, so an enclosing guard still releases it.
class IxaThreadLock
{
public:
    IxaThreadLock();
    explicit IxaThreadLock(const char* name); // name serves diagnostics only
    virtual ~IxaThreadLock();
    IxaThreadLock(const IxaThreadLock&) = delete;
    IxaThreadLock& operator=(const IxaThreadLock&) = delete;

    // Blocks until the calling thread holds the lock (again, when it already
    // does): a held lock is watched for some microseconds before the thread
    // sleeps on it. Always returns true; a no-op while the lock is disabled.
    bool Lock(const char* what, int line, const char* file);
    // Takes the lock when that needs no waiting. True when taken, or when the
    // lock is disabled; false when another thread holds it.
    bool TryLock(const char* what, int line, const char* file);
    // Releases one level of the calling thread's hold; ignored when the
    // calling thread does not hold the lock.
    void Unlock(int line, const char* file);
    // Kept for callers that document an expected hold; checks nothing.
    void AssertLocked() const {}

    // True while Lock actually excludes other threads.
    bool IsActive() const;

private:
    friend class IxaThreadLockGuard;
    // Lock's work; true when a level was counted that Unlock must release.
    bool Take();
    bool HeldByCaller() const;
    void Acquired();

    std::mutex m_mutex;
    std::atomic<const void*> m_owner{nullptr}; // thread token of the holder
    uint32_t m_depth = 0;                      // written only by the holder
    const bool m_deferred;                     // created while locks were disabled
};

// Holds a lock for its scope and releases it on every path out, exceptions
// included. The caller's file and line are taken automatically.
class IxaThreadLockGuard
{
public:
    explicit IxaThreadLockGuard(IxaThreadLock& lock, const char* what = nullptr,
                                std::source_location where = std::source_location::current())
        : m_lock(lock), m_line(static_cast<int>(where.line())), m_file(where.file_name())
    {
        (void)what; // diagnostics only
        m_taken = m_lock.Take();
    }
    // A guard whose lock was still a no-op releases nothing, even when the
    // first thread started inside its scope.
    ~IxaThreadLockGuard()
    {
        if (m_taken)
            m_lock.Unlock(m_line, m_file);
    }
    IxaThreadLockGuard(const IxaThreadLockGuard&) = delete;
    IxaThreadLockGuard& operator=(const IxaThreadLockGuard&) = delete;

private:
    IxaThreadLock& m_lock;
    int m_line;
    const char* m_file;
    bool m_taken;
};

// Declares an anonymous guard for the rest of the scope:
//   IXA_LOCK_GUARD(s_cacheLock);
#define IXA_LOCK_GUARD_CAT2(a, b) a##b
#define IXA_LOCK_GUARD_CAT(a, b) IXA_LOCK_GUARD_CAT2(a, b)
#define IXA_LOCK_GUARD(lock) IxaThreadLockGuard IXA_LOCK_GUARD_CAT(ixaLockGuard_, __LINE__)((lock), #lock)

// Makes every lock real. Called by the first IxaThread::Start (and again by a
// Start after DisableThreadLocks); calling it while enabled does nothing.
void EnableThreadLocks();
// At exit: locks created before the first thread start become no-ops again.
void DisableThreadLocks();
// True between EnableThreadLocks and DisableThreadLocks.
bool ThreadLocksEnabled();
