// Named worker threads with stop requests, waiting with a time-out, priority
// levels and a lookup of the calling thread; processor count and the
// error-reporting hooks of the threading layer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// Derive and implement Run; long bodies poll TestDestroy and return when it
// is true. The first Start in the process enables the thread locks.
//
// Owners stop and join a thread (RequestStop(true) or WaitForEnd) before they
// delete it: the destructor joins too, but by then the derived part of the
// object is gone while Run may still be using it.
class IxaThread
{
public:
    // Results of Start, Pause and Resume.
    enum Error : int
    {
        kNoError = 0,
        kNoResource = 1, // the system refused to create the thread
        kRunning = 2,    // started already and not yet joined
        kNotRunning = 3,
        kMiscError = 5,
    };

    // Priority levels 0 (lowest) to 5 (highest); see SetPriority.
    static constexpr int kLowestPriority = 0;
    static constexpr int kDefaultPriority = 3;
    static constexpr int kHighestPriority = 5;

    explicit IxaThread(const char* name = nullptr); // the name is copied; null for none
    virtual ~IxaThread();
    IxaThread(const IxaThread&) = delete;
    IxaThread& operator=(const IxaThread&) = delete;

    // Creates and runs the thread at the given level (an invalid level keeps
    // the current one). kNoError when it runs; kRunning when started and not
    // yet joined; kNoResource or kMiscError when the system could not create
    // it, in which case nothing is left to wait for (WaitForEnd returns true
    // at once) and Start may be tried again.
    int Start(int level = kDefaultPriority);

    // Stores a level 0-5 for the next Start; other values are ignored. A
    // thread that is already running keeps the level it was started with.
    void SetPriority(int level);
    int GetPriority() const { return m_priority.load(std::memory_order_relaxed); }

    // Stack size for the next Start in bytes; 0 (the default) is the system's.
    void SetStackSize(uint64_t bytes) { m_stackSize = bytes; }

    // Asks the body to end (TestDestroy turns true, a paused body resumes);
    // with wait, then waits for the end without a time-out. A stop requested
    // before Start makes the body return without calling Run.
    void RequestStop(bool wait);

    // Waits until the body has returned, then joins the thread: true. With
    // timeoutMs > 0, false once more than that many milliseconds have passed
    // (the thread keeps running). A thread that was never started counts as
    // ended once a stop was requested; until then it is waited for. False at
    // once when called by the thread itself.
    bool WaitForEnd(uint32_t timeoutMs = 0);

    // Polled by Run: true once a stop was requested. Called by the thread
    // itself while it is paused, it blocks until resumed or stopped.
    bool TestDestroy();

    // Pause takes effect at the body's next TestDestroy. kNoError, or
    // kNotRunning when the thread is not running (or already paused);
    // kMiscError when a thread tries to pause itself.
    int Pause();
    // kNoError, or kMiscError when the thread is not paused.
    int Resume();
    bool IsPaused() const;
    // True from a successful Start until the body returns, except while paused.
    bool IsRunning() const;

    const char* GetName() const { return m_hasName ? m_name.c_str() : nullptr; }

    // The IxaThread whose body calls this, or null (main or foreign threads).
    static IxaThread* Current();
    static void Yield();
    static void Sleep(uint32_t ms);
    // True on the process's main thread.
    static bool IsMainThread();

protected:
    virtual void Run() = 0;

private:
    struct Native;
    enum class Phase
    {
        Idle,
        Failed,
        Running,
        Joined
    };

    static void* Entry(void* self);
    void Body(int level);
    bool EndedLocked() const;
    void JoinLocked();

    std::atomic<int> m_priority{kDefaultPriority};
    std::atomic<int> m_stopRequested{0};
    std::atomic<bool> m_paused{false};
    const bool m_hasName;
    const std::string m_name;
    uint64_t m_stackSize = 0;

    mutable std::mutex m_mutex; // guards m_phase, m_native and waits
    std::condition_variable m_changed;
    Phase m_phase = Phase::Idle;
    std::unique_ptr<Native> m_native; // the system thread while one exists
};

// Processors this process may run on (online and in its affinity set), at least 1.
int GetCPUCount();

// Accepted for the interface layer's event blocking; this system stores nothing.
void SetBlockEventsCallback(bool (*callback)(bool block));
// Records an error text of the base library; this system keeps nothing.
void LogError(const char* text);
