// Job throughput of the threaded job service for several client threads, and
// the processor time its workers use while they wait for work.
#include "tessary/IxaThread.h"
#include "tessary/StopWatch.h"
#include "tessary/ThreadedService.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

namespace {

// The smallest job the service can carry: one number, so that the time measured goes into handing
// jobs over rather than into computing.
struct CountJob : ServiceJob
{
    uint64_t value = 0;
    void Clear() override { value = 0; }
    void Prepare() override {}
};

class CountWorker : public ThreadedServiceWorkerThread
{
public:
    CountWorker(ThreadedService& s, uint32_t batch) : ThreadedServiceWorkerThread(s, batch) {}

protected:
    void ProcessBatch() override
    {
        JobRing& b = GetBatch();
        // The cast holds because CountService::CreateJob makes nothing but CountJob objects;
        // Client::Run relies on the same.
        for (uint32_t i = 0; i < b.Count(); ++i)
            static_cast<CountJob*>(b.Peek(i))->value *= 3;
    }
};

class CountService : public ThreadedService
{
public:
    CountService(uint32_t clients, int workers, uint32_t batch) : ThreadedService(clients, workers), m_batch(batch)
    {
        // The capacity is set before the workers start. By now m_batch is initialised and virtual
        // calls reach this class, as CreateWorkerThread needs.
        SetRingCapacity(256);
        StartWorkers();
    }
    // Stops the workers while m_batch and the overrides still exist; in the base destructor both
    // would be gone.
    ~CountService() override { StopWorkers(); }
    ServiceJob* CreateJob() override { return new CountJob; }
    ThreadedServiceWorkerThread* CreateWorkerThread(int) override { return new CountWorker(*this, m_batch); }

private:
    uint32_t m_batch;
};

class Client : public IxaThread
{
public:
    Client(ThreadedService& s, int jobs) : m_service(s), m_jobs(jobs) {}
    ~Client() override { RequestStop(true); }

protected:
    // Each round submits at most one job, then drains every result that is ready, until as many
    // results as jobs have come back.
    void Run() override
    {
        const int c = m_service.AcquireClient();
        int sent = 0, got = 0;
        while (got < m_jobs)
        {
            if (sent < m_jobs)
            {
                // With no job to be had, the round goes on to collect results and tries again
                // later.
                if (ServiceJob* j = m_service.GetJob(c))
                {
                    static_cast<CountJob*>(j)->value = uint64_t(sent++);
                    m_service.SubmitJob(j);
                    // sent has just been incremented, so this is true once, right after the last
                    // job is submitted.
                    if (sent == m_jobs)
                        m_service.FinishClient(c);
                }
            }
            bool any = false;
            while (ServiceJob* r = m_service.GetResult(c))
            {
                r->Release();
                ++got;
                any = true;
            }
            if (!any)
                IxaThread::Yield();
        }
        m_service.ReleaseClient(c);
    }

private:
    ThreadedService& m_service;
    const int m_jobs;
};

void BM_JobThroughput(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    const int workers = static_cast<int>(state.range(1));
    constexpr int kJobs = 5000;
    // Built outside the timed loop: the workers' start is not measured, while creating and joining
    // the clients is.
    CountService service(clients, workers, 8);
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<Client>> threads;
        for (int i = 0; i < clients; ++i)
        {
            threads.push_back(std::make_unique<Client>(service, kJobs));
            threads.back()->Start();
        }
        for (auto& t : threads)
            t->WaitForEnd();
    }
    // With 4 clients, one iteration counts 4 x 5000 = 20000 jobs.
    state.SetItemsProcessed(state.iterations() * clients * kJobs);
}
BENCHMARK(BM_JobThroughput)->Args({1, 1})->Args({4, 3})->Args({8, 4})->UseRealTime()->Unit(benchmark::kMillisecond);

// Processor time per wall-clock second of a service whose workers wait for work.
void BM_IdleWorkersCpu(benchmark::State& state)
{
    CountService service(4, static_cast<int>(state.range(0)), 8);
    double cpuMs = 0, wallMs = 0;
    for (auto _ : state)
    {
        // On POSIX systems clock() adds up the processor time of all threads in the process; this
        // one sleeps, so what remains is mainly the workers' waiting.
        const std::clock_t c0 = std::clock();
        StopWatch sw;
        SleepMs(200);
        cpuMs += 1000.0 * double(std::clock() - c0) / CLOCKS_PER_SEC;
        wallMs += double(sw.Time());
    }
    // For example, 6 ms of processor time over 600 ms of wall time gives 10.
    state.counters["cpu_ms_per_s"] = wallMs > 0 ? 1000.0 * cpuMs / wallMs : 0;
}
BENCHMARK(BM_IdleWorkersCpu)->Arg(4)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
