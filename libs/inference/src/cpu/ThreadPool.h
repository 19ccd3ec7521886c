// The workers of one session. A layer spreads its work over them with
// ParallelFor; workers spin briefly between calls, since a network runs
// hundreds of short layers back to back, and sleep once no work comes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace inference::cpu
{

class ThreadPool
{
public:
    // threads counts the calling thread; workers that cannot be started are
    // left out and the others do their share.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int GetThreadCount() const { return int(m_workers.size()) + 1; }

    // Calls work(i) for every i in [0, count) on the workers and the calling
    // thread; returns when all calls have returned. Calls from several
    // threads take turns.
    template <class F> void ParallelFor(int64_t count, const F& work)
    {
        Run(
            count, [](const void* context, int64_t i) { (*static_cast<const F*>(context))(i); }, &work);
    }

    // The same through a plain function pointer.
    void Run(int64_t count, void (*work)(const void*, int64_t), const void* context);

private:
    class Worker;
    struct Shared;
    std::unique_ptr<Shared> m_shared;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::mutex m_turn;
};

} // namespace inference::cpu
