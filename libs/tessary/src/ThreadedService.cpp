// Request and result rings, batch gathering and the worker threads of the
// threaded job service.
#include "tessary/ThreadedService.h"

#include <chrono>

namespace {

// Safety net for a missed wake-up and the interval at which a waiting worker
// notices a stop request of its own.
constexpr auto kWorkWaitSlice = std::chrono::milliseconds(20);

} // namespace

ThreadedService::ThreadedService(uint32_t clientCount, int workerCount)
    : Service(clientCount), m_workerCount(workerCount < 0 ? 0 : workerCount)
{
    for (uint32_t i = 0; i < clientCount; ++i)
    {
        m_requests.push_back(std::make_unique<JobRing>(0));
        m_results.push_back(std::make_unique<JobRing>(0));
    }
}

ThreadedService::~ThreadedService()
{
    m_stop.store(true);
    StopWorkers();
}

int64_t ThreadedService::GetJobLimit() const
{
    const int64_t limit = int64_t(m_ringCapacity) - 2 * int64_t(GetClientCount());
    return limit < 0 ? 0 : limit;
}

bool ThreadedService::SetRingCapacity(uint32_t n)
{
    if (int64_t(n) <= 2 * int64_t(GetClientCount()) || !m_workers.empty() || m_outstanding.load() != 0)
        return false;
    for (uint32_t i = 0; i < GetClientCount(); ++i)
    {
        m_requests[i] = std::make_unique<JobRing>(n);
        m_results[i] = std::make_unique<JobRing>(n);
    }
    m_ringCapacity = n;
    return true;
}

ServiceJob* ThreadedService::GetJob(int client)
{
    m_flush.store(false);
    const int state = GetClientState(client);
    if (state == -1 || state == kClientFree)
        return nullptr;
    const int64_t limit = GetJobLimit();
    int64_t out = m_outstanding.load();
    do
    {
        if (out >= limit)
            return nullptr;
    } while (!m_outstanding.compare_exchange_weak(out, out + 1));
    ServiceJob* job = nullptr;
    try
    {
        job = NewJob(client);
    }
    catch (...)
    {
        m_outstanding.fetch_sub(1);
        throw;
    }
    if (!job)
        m_outstanding.fetch_sub(1);
    return job;
}

void ThreadedService::Submit(ServiceJob* job)
{
    JobRing& ring = *m_requests[job->GetClient()];
    // The job limit keeps every ring below its capacity; the wait is a guard.
    while (!ring.Push(job))
        IxaThread::Yield();
    m_queued.fetch_add(1);
    SignalWork();
}

ServiceJob* ThreadedService::GetResult(int client)
{
    if (!IsValidClient(client))
        return nullptr;
    return m_results[client]->Pop();
}

void ThreadedService::RecycleJob(ServiceJob* job)
{
    if (!job || job->GetService() != this)
        return;
    Service::RecycleJob(job);
    m_outstanding.fetch_sub(1);
}

void ThreadedService::Flush()
{
    m_flush.store(true);
    SignalWork();
}

int ThreadedService::StartWorkers()
{
    if (!m_workers.empty())
        return GetRunningWorkers();
    for (int i = 0; i < m_workerCount; ++i)
    {
        std::unique_ptr<ThreadedServiceWorkerThread> worker(CreateWorkerThread(i));
        if (worker && worker->Start(kWorkerPriority) == IxaThread::kNoError)
            m_workers.push_back(std::move(worker));
    }
    return GetRunningWorkers();
}

void ThreadedService::StopWorkers()
{
    for (auto& worker : m_workers)
        worker->RequestStop(false);
    SignalWork();
    for (auto& worker : m_workers)
        worker->WaitForEnd();
    m_workers.clear();
}

void ThreadedService::SignalWork()
{
    // Taking the mutex orders this signal after a worker's last look at the
    // counters, so the worker cannot miss it.
    {
        std::lock_guard<std::mutex> hold(m_workMutex);
    }
    m_workSignal.notify_all();
}

bool ThreadedService::MustWaitForWork(uint32_t gathered, uint32_t room) const
{
    const int64_t queued = m_queued.load();
    return (!m_flush.load() || (queued == 0 && gathered == 0)) && gathered + queued < room;
}

void ThreadedService::WaitForWork(uint32_t gathered, uint32_t room)
{
    std::unique_lock<std::mutex> hold(m_workMutex);
    m_workSignal.wait_for(hold, kWorkWaitSlice,
                          [&] { return m_stop.load() || !MustWaitForWork(gathered, room); });
}

bool ThreadedService::GatherJobs(JobRing& batch, ThreadedServiceWorkerThread& worker)
{
    IxaThreadLockGuard hold(m_gatherLock, "gather");
    const uint32_t room = batch.Capacity() - batch.Count();
    const uint32_t clients = GetClientCount();
    if (room == 0 || clients == 0)
        return false;
    uint32_t gathered = 0;
    for (;;)
    {
        // 1. Wait for a full batch, or for anything once flushing.
        for (;;)
        {
            if (m_stop.load())
                return false;
            if (worker.TestDestroy())
                return gathered > 0; // what was taken is processed, never lost
            if (!MustWaitForWork(gathered, room))
                break;
            WaitForWork(gathered, room);
        }
        // 2. Take from the request rings in turn.
        while (gathered < room && m_queued.load() > 0)
        {
            const uint32_t n = JobRing::MoveFrom(*m_requests[m_roundRobin], batch, true);
            m_queued.fetch_sub(n);
            gathered += n;
            m_roundRobin = (m_roundRobin + 1) % clients;
        }
        // 3. A full batch, or a flushed partial one, goes to processing.
        if (gathered > 0 && (gathered == room || m_flush.load()))
            return true;
    }
}

void ThreadedService::ReturnResults(JobRing& batch)
{
    IxaThreadLockGuard hold(m_resultLock, "results");
    while (ServiceJob* job = batch.Peek(0))
    {
        JobRing& ring = *m_results[job->GetClient()];
        // Unreachable while the job limit holds; a finished job is waited
        // for, never dropped.
        while (!ring.Push(job))
        {
            if (m_stop.load())
                return;
            IxaThread::Yield();
        }
        batch.Pop();
    }
}

ThreadedServiceWorkerThread::ThreadedServiceWorkerThread(ThreadedService& service, uint32_t batchCapacity,
                                                         const char* name)
    : IxaThread(name), m_service(service), m_batch(batchCapacity)
{
}

void ThreadedServiceWorkerThread::Run()
{
    while (m_service.GatherJobs(m_batch, *this))
    {
        ProcessBatch();
        m_service.ReturnResults(m_batch);
    }
}
