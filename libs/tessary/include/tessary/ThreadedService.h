// A job service whose worker threads gather the clients' submitted jobs in
// batches, process them and hand each finished job back to its client.
#pragma once

#include "tessary/IxaThread.h"
#include "tessary/IxaThreadLock.h"
#include "tessary/JobRing.h"
#include "tessary/Service.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ThreadedServiceWorkerThread;

// Every client has a request ring (written by the client, read by the
// gathering worker) and a result ring (written by the worker returning
// results, read by the client), all of one capacity. GetJob keeps the jobs
// that are out at any time below that capacity minus two per client, so no
// ring can fill and no finished job is ever dropped.
//
// Workers take full batches; an incomplete batch is taken only after a
// flush, which FinishClient of the last submitting client raises. A client
// that waits for the results of its last jobs therefore finishes first.
//
// All clients and workers must be IxaThreads (or an IxaThread must have
// started before any other thread runs), because the service's locks are
// IxaThreadLocks. A concrete service calls StopWorkers in its own destructor,
// before its workers' ProcessBatch loses the state it uses.
class ThreadedService : public Service
{
public:
    static constexpr int kWorkerPriority = 4;

    ThreadedService(uint32_t clientCount, int workerCount);
    // Stops the workers (the stop flag ends one that waits for work without
    // processing anything further) and joins them.
    ~ThreadedService() override;

    // Clears the flush flag, then a job for the client, or null when the
    // client is out of range or not acquired, when GetJobLimit jobs are
    // already out, or when CreateJob fails.
    ServiceJob* GetJob(int client) override;
    // Appends the job to its client's request ring.
    void Submit(ServiceJob* job) override;
    ServiceJob* GetResult(int client) override;
    void RecycleJob(ServiceJob* job) override;
    void Flush() override;
    // The worker with the given index (0 .. worker count - 1); the service
    // owns it. Null leaves that worker out.
    virtual ThreadedServiceWorkerThread* CreateWorkerThread(int index) = 0;

    // Re-creates every request and result ring with capacity n. Refused
    // (false, nothing changed) when n leaves no room above two per client,
    // while workers run, or while jobs are out.
    bool SetRingCapacity(uint32_t n);
    uint32_t GetRingCapacity() const { return m_ringCapacity; }
    // Jobs that may be out at once: ring capacity - 2 x clients, at least 0.
    int64_t GetJobLimit() const;

    // Creates the workers and starts them at kWorkerPriority; returns the
    // number running. A worker that fails to start is deleted and left out;
    // with 0 running nothing processes the queued jobs, so the concrete
    // service must do the work itself or report the failure.
    int StartWorkers();
    // Asks every worker to stop, waits for each and deletes it. A worker
    // finishes the batch it has gathered; jobs still queued stay queued for
    // the next StartWorkers.
    void StopWorkers();
    int GetRunningWorkers() const { return static_cast<int>(m_workers.size()); }

    // Worker side, one worker at a time: fills batch with a full batch of
    // queued jobs, or with what is queued once the flush flag is set, taking
    // the clients' rings in turn. False when the worker should end: the
    // service is being destroyed, or the worker was asked to stop and has
    // gathered nothing.
    bool GatherJobs(JobRing& batch, ThreadedServiceWorkerThread& worker);
    // Worker side: moves every job of batch to its client's result ring.
    void ReturnResults(JobRing& batch);

    int64_t GetQueued() const { return m_queued.load(); }
    int64_t GetOutstanding() const { return m_outstanding.load(); }
    bool IsFlushing() const { return m_flush.load(); }

private:
    bool MustWaitForWork(uint32_t gathered, uint32_t room) const;
    void WaitForWork(uint32_t gathered, uint32_t room);
    void SignalWork();

    const int m_workerCount;
    std::vector<std::unique_ptr<ThreadedServiceWorkerThread>> m_workers;
    std::vector<std::unique_ptr<JobRing>> m_requests;
    std::vector<std::unique_ptr<JobRing>> m_results;
    std::atomic<int64_t> m_queued{0};      // jobs in all request rings
    std::atomic<int64_t> m_outstanding{0}; // handed out and not yet recycled
    std::atomic<bool> m_flush{false};
    std::atomic<bool> m_stop{false};
    uint32_t m_ringCapacity = 0;
    uint32_t m_roundRobin = 0; // next request ring to gather from
    IxaThreadLock m_gatherLock{"ThreadedService::gatherLock"};
    IxaThreadLock m_resultLock{"ThreadedService::resultLock"};

    // The gathering worker sleeps here instead of spinning while it waits.
    std::mutex m_workMutex;
    std::condition_variable m_workSignal;
};

// Base of a service's worker: gathers batches, lets the derived class
// process them and returns the results.
class ThreadedServiceWorkerThread : public IxaThread
{
public:
    ThreadedServiceWorkerThread(ThreadedService& service, uint32_t batchCapacity,
                                const char* name = "service worker");

protected:
    void Run() override;
    // Processes the jobs of GetBatch from its read index, in order, leaving
    // them in the batch.
    virtual void ProcessBatch() = 0;

    JobRing& GetBatch() { return m_batch; }
    ThreadedService& GetService() { return m_service; }

private:
    ThreadedService& m_service;
    JobRing m_batch;
};
