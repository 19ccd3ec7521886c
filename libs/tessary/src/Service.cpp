// Client states and job recycling of the job service.
#include "tessary/Service.h"

// Hands out client slots and recycles their jobs. A client is acquired, asks for jobs, submits
// them, is finished and then released, with its state guarded by its own lock. Each client's owned
// list holds every job created for it, while its pool holds the idle ones that NewJob reuses.
// Release sends a job back to that pool, or deletes it when it has no service.
void ServiceJob::Release()
{
    if (m_service)
        m_service->RecycleJob(this);
    else
        delete this;
}

Service::Service(uint32_t clientCount) : m_clientCount(clientCount), m_clients(std::make_unique<Client[]>(clientCount))
{
}

Service::~Service()
{
    // Only owned deletes; the pool holds pointers to the same jobs.
    for (uint32_t i = 0; i < m_clientCount; ++i)
        m_clients[i].owned.DeleteAll();
}

int Service::AcquireClient()
{
    for (uint32_t i = 0; i < m_clientCount; ++i)
    {
        Client& c = m_clients[i];
        IxaThreadLockGuard hold(c.lock, "acquire");
        if (c.state == kClientFree)
        {
            c.state = kClientAcquired;
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool Service::SubmitJob(ServiceJob* job)
{
    if (!job || job->m_service != this || !IsValidClient(job->m_client))
        return false;
    Client& c = m_clients[job->m_client];
    IxaThreadLockGuard hold(c.lock, "submit");
    // Only the change into the submitting state raises m_busyClients, so a client counts once
    // however many jobs it submits.
    if (c.state != kClientSubmitting)
    {
        c.state = kClientSubmitting;
        m_busyClients.fetch_add(1);
    }
    Submit(job);
    return true;
}

void Service::FinishClient(int client)
{
    if (!IsValidClient(client))
        return;
    Client& c = m_clients[client];
    IxaThreadLockGuard hold(c.lock, "finish");
    if (c.state == kClientFree)
        return; // a free client stays free
    const bool wasSubmitting = c.state == kClientSubmitting;
    c.state = kClientFinished;
    // fetch_sub returns the value before the subtraction, so 1 means this was the last busy client
    // and the work is flushed.
    if (wasSubmitting && m_busyClients.fetch_sub(1) == 1)
        Flush();
}

void Service::ReleaseClient(int client)
{
    if (!IsValidClient(client))
        return;
    Client& c = m_clients[client];
    IxaThreadLockGuard hold(c.lock, "release");
    // FinishClient takes the same lock again, so the lock must allow re-entry by its holder. Going
    // through it keeps m_busyClients right.
    if (c.state == kClientSubmitting)
        FinishClient(client);
    c.state = kClientFree;
}

int Service::GetClientState(int client) const
{
    if (!IsValidClient(client))
        return -1;
    Client& c = m_clients[client];
    IxaThreadLockGuard hold(c.lock, "state");
    return c.state;
}

ServiceJob* Service::NewJob(int client)
{
    // The index is not checked here; callers must pass a valid client.
    Client& c = m_clients[client];
    IxaThreadLockGuard hold(c.lock, "new job");
    ServiceJob* job = c.pool.Last();
    if (job)
        c.pool.DropLast(1);
    else
    {
        job = CreateJob();
        if (!job)
            return nullptr;
        c.owned.Add(job);
    }
    job->m_service = this;
    job->m_client = client;
    job->Prepare();
    return job;
}

void Service::RecycleJob(ServiceJob* job)
{
    if (!job || job->m_service != this || !IsValidClient(job->m_client))
        return;
    // Cleared before it enters the pool, since another thread may take it from there at once.
    // Clear must leave m_client intact, as it is read next.
    job->Clear();
    Client& c = m_clients[job->m_client];
    IxaThreadLockGuard hold(c.lock, "recycle");
    c.pool.Add(job);
}
