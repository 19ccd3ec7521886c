// A generation counter starts each call: workers watch it, spinning for a
// short while and then sleeping on it (futex waits of std::atomic). Indexes
// are claimed one by one from a shared counter, and a call ends when every
// index is done, not when every worker has checked in: on a busy machine a
// worker the system has not woken yet would hold up each layer. Workers that
// come late find the call closed and touch nothing of it.
#include "ThreadPool.h"

#include "tessary/IxaThread.h"

#include <chrono>
#include <immintrin.h>

namespace inference::cpu
{

namespace
{

// Long enough to bridge the gap between two layers, short enough not to
// hold a processor once a run has ended.
constexpr auto kSpin = std::chrono::microseconds(200);

template <class T, class Ready> void SpinThenWait(const std::atomic<T>& word, const Ready& ready)
{
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int n = 0;; ++n)
    {
        if (ready())
            return;
        _mm_pause();
        if ((n & 63) == 63 && std::chrono::steady_clock::now() > until)
            break;
    }
    for (T seen = word.load(); !ready(); seen = word.load())
        word.wait(seen);
}

} // namespace

struct ThreadPool::Shared
{
    std::atomic<uint64_t> generation{0};
    std::atomic<bool> closed{true}; // the current call is over: nothing of it may be read
    std::atomic<int> inside{0};     // workers between entering a call and leaving it
    std::atomic<int64_t> next{0}, done{0};
    std::atomic<bool> stop{false};
    void (*work)(const void*, int64_t) = nullptr;
    const void* context = nullptr;
    int64_t count = 0;

    void Drain()
    {
        for (int64_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed))
        {
            work(context, i);
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == count)
                done.notify_all();
        }
    }

    // A worker's part of call g, if that call is still open.
    void Join(uint64_t g)
    {
        inside.fetch_add(1);
        if (generation.load() == g && !closed.load())
            Drain();
        if (inside.fetch_sub(1) == 1)
            inside.notify_all();
    }
};

class ThreadPool::Worker : public IxaThread
{
public:
    explicit Worker(Shared& shared) : IxaThread("inference"), m_shared(shared) {}

protected:
    void Run() override
    {
        uint64_t seen = 0;
        for (;;)
        {
            SpinThenWait(m_shared.generation, [&] { return m_shared.generation.load() != seen; });
            seen = m_shared.generation.load();
            if (m_shared.stop.load())
                return;
            m_shared.Join(seen);
        }
    }

private:
    Shared& m_shared;
};

ThreadPool::ThreadPool(int threads) : m_shared(std::make_unique<Shared>())
{
    const int level =
        IxaThread::Current() ? IxaThread::Current()->GetPriority() : IxaThread::kDefaultPriority;
    for (int i = 1; i < threads; ++i)
    {
        auto worker = std::make_unique<Worker>(*m_shared);
        if (worker->Start(level) == IxaThread::kNoError)
            m_workers.push_back(std::move(worker));
    }
}

ThreadPool::~ThreadPool()
{
    m_shared->stop.store(true);
    m_shared->generation.fetch_add(1);
    m_shared->generation.notify_all();
    for (auto& worker : m_workers)
        worker->WaitForEnd();
}

void ThreadPool::Run(int64_t count, void (*work)(const void*, int64_t), const void* context)
{
    if (count <= 0)
        return;
    std::lock_guard<std::mutex> turn(m_turn);
    if (count == 1 || m_workers.empty())
    {
        for (int64_t i = 0; i < count; ++i)
            work(context, i);
        return;
    }
    Shared& s = *m_shared;
    s.work = work;
    s.context = context;
    s.count = count;
    s.next.store(0, std::memory_order_relaxed);
    s.done.store(0, std::memory_order_relaxed);
    s.closed.store(false);
    s.generation.fetch_add(1);
    s.generation.notify_all();
    s.Drain();
    SpinThenWait(s.done, [&] { return s.done.load(std::memory_order_acquire) == count; });
    // Workers still inside finish the indexes they claimed; those entering
    // from now on see the call closed.
    s.closed.store(true);
    SpinThenWait(s.inside, [&] { return s.inside.load() == 0; });
}

} // namespace inference::cpu
