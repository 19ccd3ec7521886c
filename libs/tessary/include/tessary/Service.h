// A job service for a fixed number of clients: client states, per-client
// locks and the recycling of job objects. ThreadedService adds the rings and
// the worker threads.
#pragma once

#include "tessary/IxaThreadLock.h"
#include "tessary/PtrList.h"

#include <atomic>
#include <cstdint>
#include <memory>

class Service;

// Base of a job. A service creates jobs through Service::CreateJob, hands
// them out to one client at a time and takes them back for reuse; it owns
// every job it created and deletes them when it is destroyed.
class ServiceJob
{
public:
    ServiceJob() = default;
    virtual ~ServiceJob() = default;
    ServiceJob(const ServiceJob&) = delete;
    ServiceJob& operator=(const ServiceJob&) = delete;

    // Hands the job back to its service (Service::RecycleJob). A job that no
    // service handed out is deleted.
    virtual void Release();
    // Resets the job for reuse; called when it comes back.
    virtual void Clear() = 0;
    // Readies the job before it is handed out.
    virtual void Prepare() = 0;

    // The service that handed the job out; null before that.
    Service* GetService() const { return m_service; }
    // The client the job was handed to; -1 before that.
    int GetClient() const { return m_client; }

private:
    friend class Service;
    Service* m_service = nullptr;
    int m_client = -1;
};

class Service
{
public:
    enum ClientState : int
    {
        kClientFree = 0,
        kClientAcquired = 1,
        kClientSubmitting = 2, // has submitted jobs and not finished since
        kClientFinished = 3,
    };

    explicit Service(uint32_t clientCount);
    // Deletes every job the service created, wherever it is.
    virtual ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // A job for the client to fill and submit, or null when none can be had now.
    virtual ServiceJob* GetJob(int client) = 0;
    // Queues a job; called by SubmitJob under the client's lock.
    virtual void Submit(ServiceJob* job) = 0;
    // The client's next finished job, or null when there is none yet.
    virtual ServiceJob* GetResult(int client) = 0;
    // Takes a released job back: clears it and keeps it for its client's next GetJob.
    virtual void RecycleJob(ServiceJob* job);
    // Asks the service to process whatever is queued without waiting for more.
    virtual void Flush() {}
    // A new job object of the concrete service; null when none can be made.
    virtual ServiceJob* CreateJob() = 0;

    // The first free client, now acquired; -1 when every client is taken.
    int AcquireClient();
    // Marks the job's client as submitting and queues the job. False (and
    // nothing queued) for a job this service did not hand out.
    bool SubmitJob(ServiceJob* job);
    // The client has submitted its last job for now; when it was the last
    // submitting client, Flush, so that incomplete batches are processed.
    // Clients finish before they wait for the results of their last jobs.
    void FinishClient(int client);
    // Finishes a submitting client, then frees it for AcquireClient.
    void ReleaseClient(int client);

    uint32_t GetClientCount() const { return m_clientCount; }
    // The client's ClientState; -1 for an index out of range.
    int GetClientState(int client) const;
    // Clients in the submitting state.
    int GetBusyClients() const { return m_busyClients.load(); }

protected:
    bool IsValidClient(int client) const { return client >= 0 && static_cast<uint32_t>(client) < m_clientCount; }
    // The client's last recycled job, or a new one from CreateJob; assigned
    // to this service and the client and prepared. Null when CreateJob fails.
    ServiceJob* NewJob(int client);

private:
    struct Client
    {
        IxaThreadLock lock{"Service::clientLock"};
        int state = kClientFree;
        DynList<ServiceJob> pool;  // recycled jobs, ready for reuse
        DynList<ServiceJob> owned; // every job created for the client
    };

    const uint32_t m_clientCount;
    std::unique_ptr<Client[]> m_clients;
    std::atomic<int> m_busyClients{0};
};
