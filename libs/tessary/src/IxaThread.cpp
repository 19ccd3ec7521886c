// Named worker threads over POSIX threads, with the Linux priority mapping.
#include "tessary/IxaThread.h"

#include "tessary/IxaThreadLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

struct IxaThread::Native
{
    pthread_t handle{};
    int level = kDefaultPriority; // fixed at Start
    bool finished = false;        // the body has returned (guarded by m_mutex)
};

namespace {

thread_local IxaThread* t_current = nullptr;

// Priority levels on Linux. The levels stand for the toolkit scale 0, 10, 25,
// 50, 75, 100; under the normal time-sharing policy Linux gives threads no
// such priority, but every thread has its own nice value (-20..19, higher is
// lower priority). Each level is an offset from the main thread's nice value:
//
//   level  scale  nice offset
//     0      0       +19   background work
//     1     10       +15
//     2     25       +10
//     3     50         0   default, as the main thread
//     4     75        -5   job-service workers
//     5    100       -10
//
// The result is clamped to -20..19. Lowering a nice value (levels 4 and 5, or
// level 3 from a thread that was itself lowered) needs CAP_SYS_NICE or a
// matching RLIMIT_NICE; without them the thread keeps the value it inherited.
// A priority that cannot be applied never stops the thread from running.
constexpr int kNiceOffset[] = {19, 15, 10, 0, -5, -10};

void ApplyPriority(int level)
{
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())); // the main thread's value
    if (base == -1 && errno != 0)
        return;
    const int target = std::clamp(base + kNiceOffset[level], -20, 19);
    const id_t self = static_cast<id_t>(gettid());
    errno = 0;
    const int inherited = getpriority(PRIO_PROCESS, self);
    if (inherited == -1 && errno != 0)
        return;
    if (inherited != target)
        (void)setpriority(PRIO_PROCESS, self, target); // EACCES/EPERM leave it unchanged
}

void NameCurrentThread(const char* name)
{
    if (!name || !*name)
        return;
    char shortName[16]; // the kernel keeps 15 bytes
    std::strncpy(shortName, name, sizeof shortName - 1);
    shortName[sizeof shortName - 1] = 0;
    (void)pthread_setname_np(pthread_self(), shortName);
}

} // namespace

IxaThread::IxaThread(const char* name) : m_hasName(name != nullptr), m_name(name ? name : "") {}

IxaThread::~IxaThread()
{
    std::unique_lock<std::mutex> hold(m_mutex);
    m_stopRequested.fetch_add(1);
    m_changed.notify_all(); // a paused body wakes and sees the stop
    if (m_phase == Phase::Running)
    {
        m_changed.wait(hold, [this] { return m_native->finished; });
        JoinLocked();
    }
}

void IxaThread::SetPriority(int level)
{
    if (level >= kLowestPriority && level <= kHighestPriority)
        m_priority.store(level, std::memory_order_relaxed);
}

int IxaThread::Start(int level)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_phase == Phase::Running)
        return kRunning;
    SetPriority(level);
    EnableThreadLocks(); // before a second thread exists

    auto native = std::make_unique<Native>();
    native->level = GetPriority();
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
    {
        m_phase = Phase::Failed;
        return kMiscError;
    }
    int rc = 0;
    if (m_stackSize > 0)
        rc = pthread_attr_setstacksize(&attr, static_cast<size_t>(m_stackSize));
    m_native = std::move(native);
    if (rc == 0)
        rc = pthread_create(&m_native->handle, &attr, &IxaThread::Entry, this);
    pthread_attr_destroy(&attr);
    if (rc != 0)
    {
        // No system thread exists, so nothing may wait for one.
        m_native.reset();
        m_phase = Phase::Failed;
        std::string text = "Could not start thread";
        if (m_hasName)
            text += " \"" + m_name + "\"";
        LogError((text + ": " + std::strerror(rc)).c_str());
        return rc == EAGAIN ? kNoResource : kMiscError;
    }
    m_phase = Phase::Running;
    return kNoError;
}

void* IxaThread::Entry(void* self)
{
    auto* thread = static_cast<IxaThread*>(self);
    int level;
    {
        // Start holds the mutex until m_native and the phase are set.
        std::lock_guard<std::mutex> hold(thread->m_mutex);
        level = thread->m_native->level;
    }
    thread->Body(level);
    return nullptr;
}

void IxaThread::Body(int level)
{
    t_current = this;
    NameCurrentThread(GetName());
    ApplyPriority(level);
    if (m_stopRequested.load() == 0)
        Run();
    std::lock_guard<std::mutex> hold(m_mutex);
    m_native->finished = true;
    m_changed.notify_all();
}

void IxaThread::RequestStop(bool wait)
{
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_stopRequested.fetch_add(1);
        m_changed.notify_all();
    }
    if (wait)
        WaitForEnd(0);
}

bool IxaThread::EndedLocked() const
{
    switch (m_phase)
    {
    case Phase::Idle:
        return m_stopRequested.load() != 0;
    case Phase::Running:
        return m_native->finished;
    case Phase::Failed:
    case Phase::Joined:
        break;
    }
    return true;
}

void IxaThread::JoinLocked()
{
    if (m_phase != Phase::Running)
        return;
    // The body has set finished under this mutex and touches nothing of the
    // object afterwards, so joining while holding it cannot deadlock.
    pthread_join(m_native->handle, nullptr);
    m_native.reset();
    m_phase = Phase::Joined;
}

bool IxaThread::WaitForEnd(uint32_t timeoutMs)
{
    if (t_current == this)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> hold(m_mutex);
    while (!EndedLocked())
    {
        if (timeoutMs == 0)
            m_changed.wait(hold);
        else if (m_changed.wait_until(hold, deadline) == std::cv_status::timeout && !EndedLocked())
            return false;
    }
    JoinLocked();
    return true;
}

bool IxaThread::TestDestroy()
{
    if (m_stopRequested.load() != 0)
        return true;
    if (t_current == this && m_paused.load())
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_changed.wait(hold, [this] { return !m_paused.load() || m_stopRequested.load() != 0; });
    }
    return m_stopRequested.load() != 0;
}

int IxaThread::Pause()
{
    if (t_current == this)
        return kMiscError;
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_phase != Phase::Running || m_native->finished || m_paused.load())
        return kNotRunning;
    m_paused.store(true);
    return kNoError;
}

int IxaThread::Resume()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (!m_paused.load())
        return kMiscError;
    m_paused.store(false);
    m_changed.notify_all();
    return kNoError;
}

bool IxaThread::IsPaused() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_phase == Phase::Running && !m_native->finished && m_paused.load();
}

bool IxaThread::IsRunning() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_phase == Phase::Running && !m_native->finished && !m_paused.load();
}

IxaThread* IxaThread::Current()
{
    return t_current;
}

void IxaThread::Yield()
{
    sched_yield();
}

void IxaThread::Sleep(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool IxaThread::IsMainThread()
{
    // The initial thread of a Linux process has the process id as thread id.
    return gettid() == getpid();
}

int GetCPUCount()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    {
        const int usable = CPU_COUNT(&allowed);
        if (usable > 0 && (count < 1 || usable < count))
            count = usable;
    }
    return count < 1 ? 1 : static_cast<int>(count);
}

void SetBlockEventsCallback(bool (*/*callback*/)(bool)) {}

void LogError(const char* /*text*/) {}
