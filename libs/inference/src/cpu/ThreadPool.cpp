// A generation counter starts each call: workers watch it, spinning for a
// short while and then sleeping on it (futex waits of std::atomic). Indexes
// are claimed one by one from a shared counter, so a worker that the system
// delays leaves its share to the others.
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

template <class Ready> void SpinThenWait(const std::atomic<uint64_t>& word, uint64_t seen, const Ready& ready)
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
    while (!ready())
    {
        word.wait(seen, std::memory_order_acquire);
        seen = word.load(std::memory_order_acquire);
    }
}

} // namespace

struct ThreadPool::Shared
{
    std::atomic<uint64_t> generation{0};
    std::atomic<uint64_t> finished{0}; // workers done with the current call
    std::atomic<int64_t> next{0};
    std::atomic<bool> stop{false};
    void (*work)(const void*, int64_t) = nullptr;
    const void* context = nullptr;
    int64_t count = 0;

    void Drain()
    {
        for (int64_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed))
            work(context, i);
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
            SpinThenWait(m_shared.generation, seen,
                         [&] { return m_shared.generation.load(std::memory_order_acquire) != seen; });
            seen = m_shared.generation.load(std::memory_order_acquire);
            if (m_shared.stop.load(std::memory_order_acquire))
                return;
            m_shared.Drain();
            m_shared.finished.fetch_add(1, std::memory_order_acq_rel);
            m_shared.finished.notify_one();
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
    m_shared->stop.store(true, std::memory_order_release);
    m_shared->generation.fetch_add(1, std::memory_order_acq_rel);
    m_shared->generation.notify_all();
    for (auto& worker : m_workers)
        worker->WaitForEnd();
}

void ThreadPool::Run(int64_t count, void (*work)(const void*, int64_t), const void* context)
{
    if (count <= 0)
        return;
    std::lock_guard<std::mutex> turn(m_turn);
    Shared& s = *m_shared;
    if (count == 1 || m_workers.empty())
    {
        for (int64_t i = 0; i < count; ++i)
            work(context, i);
        return;
    }
    s.work = work;
    s.context = context;
    s.count = count;
    s.next.store(0, std::memory_order_relaxed);
    s.finished.store(0, std::memory_order_relaxed);
    s.generation.fetch_add(1, std::memory_order_acq_rel);
    s.generation.notify_all();
    s.Drain();
    const uint64_t all = m_workers.size();
    uint64_t seen = s.finished.load(std::memory_order_acquire);
    SpinThenWait(s.finished, seen, [&] { return s.finished.load(std::memory_order_acquire) == all; });
}

} // namespace inference::cpu
