// Workers that wait on their own semaphore and claim indexes from one counter.
#include "resamplers/WorkerGroup.h"

#include "tessary/IxaSemaphore.h"
#include "tessary/IxaThread.h"

#include <algorithm>
#include <atomic>

// Runs a function over the indexes 0 to count - 1 on the calling thread and a set of waiting
// threads. ForEach publishes the function and the count, resets the counter and wakes helpers;
// they and the caller claim indexes until none is left. It then waits for one done post per woken
// helper, which keeps the caller's function alive while they use it. The shared fields describe
// one loop, so calls on one group must not overlap or nest.
struct WorkerGroup::Shared
{
    const std::function<void(int64_t)>* work = nullptr;
    int64_t count = 0;
    std::atomic<int64_t> next{0};
    std::atomic<bool> stop{false};
    IxaSemaphore done;

    void Drain()
    {
        for (int64_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed))
            (*work)(i);
    }
};

class WorkerGroup::Worker : public IxaThread
{
public:
    explicit Worker(Shared& shared) : IxaThread("rows"), m_shared(shared) {}
    IxaSemaphore start;

protected:
    void Run() override
    {
        for (;;)
        {
            start.Wait();
            if (m_shared.stop.load(std::memory_order_acquire))
                return;
            m_shared.Drain();
            m_shared.done.Post();
        }
    }

private:
    Shared& m_shared;
};

WorkerGroup::WorkerGroup(int threads) : m_shared(std::make_unique<Shared>())
{
    // Counting starts at 1 because the caller works too: 4 threads mean 3 workers. One that fails
    // to start is left out.
    for (int i = 1; i < threads; ++i)
    {
        auto worker = std::make_unique<Worker>(*m_shared);
        if (worker->Start(IxaThread::Current() ? IxaThread::Current()->GetPriority() : IxaThread::kDefaultPriority) !=
            IxaThread::kNoError)
            continue;
        m_workers.push_back(std::move(worker));
    }
}

WorkerGroup::~WorkerGroup()
{
    // Set before the posts, so that a woken worker sees it and returns instead of draining.
    m_shared->stop.store(true, std::memory_order_release);
    for (auto& worker : m_workers)
        worker->start.Post();
    for (auto& worker : m_workers)
        worker->WaitForEnd();
}

void WorkerGroup::ForEach(int64_t count, const std::function<void(int64_t)>& work)
{
    if (count <= 0)
        return;
    Shared& shared = *m_shared;
    shared.work = &work;
    shared.count = count;
    shared.next.store(0, std::memory_order_relaxed);
    // Only as many workers as there are indexes beyond the caller's first.
    const int64_t helpers = std::min<int64_t>(static_cast<int64_t>(m_workers.size()), count - 1);
    for (int64_t i = 0; i < helpers; ++i)
        m_workers[i]->start.Post();
    shared.Drain();
    for (int64_t i = 0; i < helpers; ++i)
        shared.done.Wait();
}
