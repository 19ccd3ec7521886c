/*
 * Drives a service that lends jobs to clients, queues the submitted ones and lets worker threads
 * process them in batches. A client runs through AcquireClient, GetJob, SubmitJob, FinishClient,
 * GetResult and Release; a partial batch is held back until the last submitting client has
 * finished. Tests with no workers check the bookkeeping without timing, while the others start
 * threads and look at batch sizes, shutdown and load. SquareWorker reports into counters of
 * SquareService, so the workers must end before that object's members do.
 */
#include "ThreadTestUtil.h"

#include "tessary/ThreadedService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

using amtest::FunctionThread;
using amtest::WaitUntil;

namespace {

struct SquareJob : ServiceJob
{
    int64_t input = 0;
    int64_t output = -1;
    // Clear leaves this alone, so it counts how often the same object was handed out, across
    // reuse.
    int prepared = 0;
    int processedBy = -1;
    void Clear() override
    {
        input = 0;
        output = -1;
        processedBy = -1;
    }
    void Prepare() override { ++prepared; }
};

class SquareService;

class SquareWorker : public ThreadedServiceWorkerThread
{
public:
    SquareWorker(SquareService& service, int index, uint32_t batch);

protected:
    void ProcessBatch() override;

private:
    SquareService& m_owner;
    int m_index;
};

// A service that squares numbers and records the size of every batch.
class SquareService : public ThreadedService
{
public:
    SquareService(uint32_t clients, int workers, uint32_t ringCapacity, uint32_t batch = 8)
        : ThreadedService(clients, workers), m_batch(batch)
    {
        // The rings are sized before a client can ask for a job, because the capacity cannot
        // change while jobs are out.
        EXPECT_TRUE(SetRingCapacity(ringCapacity));
    }
    ~SquareService() override
    {
        // Workers use processed, batchMutex and batchSizes, which are destroyed before the base
        // destructor runs. Stopping them here keeps those members alive for them and makes the
        // count copied below final.
        StopWorkers();
        if (processedAtEnd)
            *processedAtEnd = processed.load();
    }

    ServiceJob* CreateJob() override
    {
        ++created;
        return new SquareJob;
    }
    ThreadedServiceWorkerThread* CreateWorkerThread(int index) override
    {
        auto* w = new SquareWorker(*this, index, m_batch);
        // No system can grant a stack of 2^62 bytes, so this worker is created normally but its
        // thread fails to start.
        if (index == failingWorker)
            w->SetStackSize(uint64_t(1) << 62);
        return w;
    }

    void RecordBatch(uint32_t size)
    {
        // Several workers may record at once, and a test may read the sizes while they run.
        std::lock_guard<std::mutex> hold(batchMutex);
        batchSizes.push_back(size);
    }
    std::vector<uint32_t> BatchSizes()
    {
        std::lock_guard<std::mutex> hold(batchMutex);
        return batchSizes;
    }

    std::atomic<int> created{0};
    std::atomic<int> processed{0};
    int failingWorker = -1;
    int* processedAtEnd = nullptr; // receives the count once the workers are gone

private:
    const uint32_t m_batch;
    std::mutex batchMutex;
    std::vector<uint32_t> batchSizes;
};

SquareWorker::SquareWorker(SquareService& service, int index, uint32_t batch)
    : ThreadedServiceWorkerThread(service, batch), m_owner(service), m_index(index)
{
}

void SquareWorker::ProcessBatch()
{
    JobRing& batch = GetBatch();
    m_owner.RecordBatch(batch.Count());
    for (uint32_t i = 0; i < batch.Count(); ++i)
    {
        // Peek leaves the job in the batch, so Count() stays constant during the loop; passing
        // results back to the client is left to the base class.
        auto* job = static_cast<SquareJob*>(batch.Peek(i));
        job->output = job->input * job->input;
        job->processedBy = m_index;
        ++m_owner.processed;
    }
}

SquareJob* Get(Service& s, int client)
{
    // The cast holds because CreateJob makes nothing but SquareJob objects; a null from GetJob
    // stays null.
    return static_cast<SquareJob*>(s.GetJob(client));
}

// The client's results until count have arrived or 5 s passed, in order.
std::vector<SquareJob*> CollectResults(Service& s, int client, size_t count)
{
    std::vector<SquareJob*> results;
    // Each poll drains all the results that are ready, so the list can exceed count. After a
    // timeout it is shorter, which is why callers check its size.
    WaitUntil([&] {
        while (auto* r = static_cast<SquareJob*>(s.GetResult(client)))
            results.push_back(r);
        return results.size() >= count;
    });
    return results;
}

void ReleaseAll(const std::vector<SquareJob*>& jobs)
{
    for (SquareJob* j : jobs)
        j->Release();
}

} // namespace

// 2 clients and a capacity of 16 give 16 - 2 * 2 = 12 jobs. With no workers, nothing but Release
// changes the outstanding count.
TEST(ThreadedServiceTest, JobLimitIsRingCapacityMinusTwoPerClient)
{
    SquareService s(2, 0, 16);
    const int a = s.AcquireClient();
    ASSERT_EQ(a, 0);
    std::vector<ServiceJob*> jobs;
    for (int i = 0; i < 12; ++i)
    {
        jobs.push_back(s.GetJob(a));
        ASSERT_NE(jobs.back(), nullptr) << i;
    }
    EXPECT_EQ(s.GetOutstanding(), 12);
    // The 13th request is refused with null rather than blocking; one Release makes room for
    // exactly one more.
    EXPECT_EQ(s.GetJob(a), nullptr);
    jobs.back()->Release();
    jobs.pop_back();
    EXPECT_EQ(s.GetOutstanding(), 11);
    ServiceJob* again = s.GetJob(a);
    EXPECT_NE(again, nullptr);
    jobs.push_back(again);
    for (ServiceJob* j : jobs)
        j->Release();
    EXPECT_EQ(s.GetOutstanding(), 0);
}

struct CapacityCase
{
    uint32_t clients, capacity;
    bool accepted;
};

class ThreadedServiceCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(ThreadedServiceCapacity, LimitThatWouldWrapIsRefused)
{
    const CapacityCase c = GetParam();
    // 2 * clients + 1 is the smallest capacity accepted, leaving a limit of 1. A refused change
    // must keep this value, so the expected limit is then 1 as well.
    SquareService s(c.clients, 0, 2 * c.clients + 1);
    EXPECT_EQ(s.SetRingCapacity(c.capacity), c.accepted);
    const uint32_t effective = c.accepted ? c.capacity : 2 * c.clients + 1;
    EXPECT_EQ(s.GetRingCapacity(), effective);
    EXPECT_EQ(s.GetJobLimit(), int64_t(effective) - 2 * int64_t(c.clients));
}

// For 2 clients, 3 would give 3 - 4, which wraps in unsigned arithmetic, 4 would give a limit of
// 0, and 5 gives 1. With 8 clients, 16 leaves 0 and is refused too.
INSTANTIATE_TEST_SUITE_P(Cases, ThreadedServiceCapacity,
                         ::testing::Values(CapacityCase{2, 0, false}, CapacityCase{2, 3, false},
                                           CapacityCase{2, 4, false}, CapacityCase{2, 5, true},
                                           CapacityCase{1, 64, true}, CapacityCase{8, 16, false}));

TEST(ThreadedServiceTest, NoRingsMeansNoJobs)
{
    // A service whose rings were never sized hands out nothing instead of
    // letting an unsigned limit wrap.
    class Unsized : public ThreadedService
    {
    public:
        Unsized() : ThreadedService(2, 0) {}
        ServiceJob* CreateJob() override { return new SquareJob; }
        // Never reached in this test, since the service is built for 0 workers and StartWorkers is
        // not called.
        ThreadedServiceWorkerThread* CreateWorkerThread(int) override { return nullptr; }
    } s;
    const int c = s.AcquireClient();
    EXPECT_EQ(s.GetJobLimit(), 0);
    EXPECT_EQ(s.GetJob(c), nullptr);
    EXPECT_EQ(s.GetOutstanding(), 0);
}

TEST(ThreadedServiceTest, RingCapacityIsFixedWhileJobsAreOut)
{
    SquareService s(1, 0, 8);
    const int c = s.AcquireClient();
    ServiceJob* job = s.GetJob(c);
    ASSERT_NE(job, nullptr);
    // The refusal depends on outstanding jobs, not on the acquired client: after Release the same
    // call succeeds although the client is still held.
    EXPECT_FALSE(s.SetRingCapacity(32));
    job->Release();
    EXPECT_TRUE(s.SetRingCapacity(32));
}

TEST(ThreadedServiceTest, ClientsAreAcquiredOnceAndGetJobNeedsOne)
{
    SquareService s(2, 0, 16);
    EXPECT_EQ(s.GetJob(0), nullptr); // not acquired
    EXPECT_EQ(s.GetJob(5), nullptr); // out of range
    EXPECT_EQ(s.AcquireClient(), 0);
    EXPECT_EQ(s.AcquireClient(), 1);
    // Both of the two slots are taken, so a third request gets -1; releasing slot 0 makes that
    // same index available again.
    EXPECT_EQ(s.AcquireClient(), -1);
    s.ReleaseClient(0);
    EXPECT_EQ(s.GetClientState(0), Service::kClientFree);
    EXPECT_EQ(s.AcquireClient(), 0);
    EXPECT_EQ(s.GetClientState(0), Service::kClientAcquired);
    EXPECT_EQ(s.GetClientState(2), -1);
}

TEST(ThreadedServiceTest, ReleasedJobsAreClearedAndReused)
{
    SquareService s(1, 0, 8);
    const int c = s.AcquireClient();
    SquareJob* job = Get(s, c);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetService(), &s);
    EXPECT_EQ(job->GetClient(), c);
    EXPECT_EQ(job->prepared, 1);
    job->input = 7;
    job->output = 49;
    job->Release();
    SquareJob* again = Get(s, c);
    // The pool returns the same object, so created stays at 1. Its output is back to -1 through
    // Clear, while prepared has risen to 2.
    EXPECT_EQ(again, job);
    EXPECT_EQ(again->output, -1);
    EXPECT_EQ(again->prepared, 2);
    EXPECT_EQ(s.created.load(), 1);
    again->Release();
}

TEST(ThreadedServiceTest, JobFromAnotherServiceIsRefused)
{
    SquareService a(1, 0, 8), b(1, 0, 8);
    const int ca = a.AcquireClient();
    // b gets a client of its own, so the refusal below comes from the job's owner and not from b
    // lacking clients.
    b.AcquireClient();
    ServiceJob* job = a.GetJob(ca);
    EXPECT_FALSE(b.SubmitJob(job));
    EXPECT_FALSE(b.SubmitJob(nullptr));
    EXPECT_EQ(b.GetQueued(), 0);
    job->Release();
}

TEST(ThreadedServiceTest, ReleaseOfSubmittingClientFinishesItFirst)
{
    SquareService s(2, 0, 16);
    const int c = s.AcquireClient();
    // The first submit moves the client from acquired to submitting. No worker runs, so the job
    // just stays queued until the service is destroyed.
    ASSERT_TRUE(s.SubmitJob(s.GetJob(c)));
    EXPECT_EQ(s.GetClientState(c), Service::kClientSubmitting);
    EXPECT_EQ(s.GetBusyClients(), 1);
    EXPECT_FALSE(s.IsFlushing());
    s.ReleaseClient(c);
    EXPECT_EQ(s.GetBusyClients(), 0);
    EXPECT_TRUE(s.IsFlushing()); // it was the last submitting client
    EXPECT_EQ(s.GetClientState(c), Service::kClientFree);
}

TEST(ThreadedServiceTest, FlushOnlyWhenLastSubmittingClientFinishes)
{
    SquareService s(2, 0, 16);
    const int a = s.AcquireClient(), b = s.AcquireClient();
    s.SubmitJob(s.GetJob(a));
    s.SubmitJob(s.GetJob(b));
    EXPECT_EQ(s.GetBusyClients(), 2);
    // b is still submitting, so more jobs may follow and the queue is not flushed yet.
    s.FinishClient(a);
    EXPECT_FALSE(s.IsFlushing());
    s.FinishClient(a); // finishing twice counts once
    EXPECT_EQ(s.GetBusyClients(), 1);
    s.FinishClient(b);
    EXPECT_TRUE(s.IsFlushing());
    ServiceJob* job = s.GetJob(b);
    EXPECT_FALSE(s.IsFlushing()); // GetJob clears the flag again
    job->Release();
}

TEST(ThreadedServiceTest, PartialBatchWaitsUntilLastClientFinishes)
{
    SquareService s(1, 1, 32, 8);
    ASSERT_EQ(s.StartWorkers(), 1);
    const int c = s.AcquireClient();
    for (int i = 0; i < 3; ++i)
    {
        SquareJob* job = Get(s, c);
        job->input = i + 2;
        ASSERT_TRUE(s.SubmitJob(job));
    }
    // Gives the worker time to take the three jobs too early; without the pause, a count of 0
    // would prove little.
    SleepMs(100);
    EXPECT_EQ(s.processed.load(), 0); // 3 of 8: the worker waits for more
    EXPECT_EQ(s.GetResult(c), nullptr);
    s.FinishClient(c);
    const auto results = CollectResults(s, c, 3);
    ASSERT_EQ(results.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(results[i]->output, int64_t(i + 2) * (i + 2)); // in submission order
    // One entry of 3 shows that the flush released the jobs together and not one by one.
    EXPECT_EQ(s.BatchSizes(), std::vector<uint32_t>{3});
    ReleaseAll(results);
    EXPECT_EQ(s.GetOutstanding(), 0);
}

TEST(ThreadedServiceTest, FullBatchesAreTakenWithoutFlush)
{
    SquareService s(1, 1, 64, 4);
    ASSERT_EQ(s.StartWorkers(), 1);
    const int c = s.AcquireClient();
    // 8 jobs make two full batches of 4. FinishClient is not called, so results can arrive only
    // because the batches are full.
    for (int i = 0; i < 8; ++i)
        s.SubmitJob(s.GetJob(c));
    const auto results = CollectResults(s, c, 8);
    EXPECT_EQ(results.size(), 8u);
    // The exact sizes are predictable because a single worker does all the taking.
    EXPECT_EQ(s.BatchSizes(), (std::vector<uint32_t>{4, 4}));
    EXPECT_FALSE(s.IsFlushing());
    ReleaseAll(results);
    EXPECT_EQ(s.GetOutstanding(), 0);
}

TEST(ThreadedServiceTest, DestroyingWhileWorkersWaitEndsThemUnprocessed)
{
    int processedAtEnd = -1;
    auto s = std::make_unique<SquareService>(2, 3, 32, 8);
    // The count goes to a local variable because the service no longer exists when it is checked.
    s->processedAtEnd = &processedAtEnd;
    ASSERT_EQ(s->StartWorkers(), 3);
    const int c = s->AcquireClient();
    for (int i = 0; i < 3; ++i) // queued, never a full batch, never flushed
        s->SubmitJob(s->GetJob(c));
    // Lets the workers reach their wait, so that the destructor has to wake them. The time limit
    // below tells a wake-up from a long wait.
    SleepMs(30);
    StopWatch sw;
    s.reset(); // the queued jobs are deleted with the service
    EXPECT_LT(sw.Time(), 2000);
    EXPECT_EQ(processedAtEnd, 0);
}

// Here the base destructor alone ends the workers through its stop flag.
TEST(ThreadedServiceTest, BaseDestructorEndsWaitingWorkers)
{
    // Static because a local class cannot use the automatic variables of the function around it.
    static std::atomic<int> batches{0};
    struct CountingWorker : ThreadedServiceWorkerThread
    {
        using ThreadedServiceWorkerThread::ThreadedServiceWorkerThread;
        // Touches nothing in BareService, so this service can do without the StopWorkers call that
        // SquareService needs in its destructor.
        void ProcessBatch() override { ++batches; }
    };
    struct BareService : ThreadedService
    {
        BareService() : ThreadedService(1, 2) { SetRingCapacity(16); }
        ServiceJob* CreateJob() override { return new SquareJob; }
        ThreadedServiceWorkerThread* CreateWorkerThread(int) override { return new CountingWorker(*this, 8); }
    };
    auto s = std::make_unique<BareService>();
    ASSERT_EQ(s->StartWorkers(), 2);
    const int c = s->AcquireClient();
    // One job is less than a batch of 8 and no client finishes, so ProcessBatch must not run even
    // during shutdown.
    s->SubmitJob(s->GetJob(c));
    SleepMs(30);
    StopWatch sw;
    s.reset();
    EXPECT_LT(sw.Time(), 2000);
    EXPECT_EQ(batches.load(), 0);
}

TEST(ThreadedServiceTest, StopAndRestartLosesNoQueuedJob)
{
    SquareService s(1, 2, 32, 8);
    ASSERT_EQ(s.StartWorkers(), 2);
    const int c = s.AcquireClient();
    for (int i = 0; i < 5; ++i)
        s.SubmitJob(s.GetJob(c));
    s.StopWorkers();
    EXPECT_EQ(s.GetRunningWorkers(), 0);
    // 5 jobs are less than a batch of 8, so no worker has taken them and all are still queued
    // after the stop.
    EXPECT_EQ(s.GetQueued(), 5);
    ASSERT_EQ(s.StartWorkers(), 2);
    // The restarted workers would also wait for a full batch; finishing the only client releases
    // the 5 jobs.
    s.FinishClient(c);
    const auto results = CollectResults(s, c, 5);
    EXPECT_EQ(results.size(), 5u);
    ReleaseAll(results);
}

TEST(ThreadedServiceTest, WorkerThatFailsToStartIsLeftOut)
{
    SquareService s(1, 3, 32, 2);
    s.failingWorker = 1;
    // Index 1 of 0 to 2 fails, and the return value counts the workers that really started.
    EXPECT_EQ(s.StartWorkers(), 2);
    const int c = s.AcquireClient();
    // 6 jobs with a batch size of 2 form three full batches, so no FinishClient is needed.
    for (int i = 0; i < 6; ++i)
        s.SubmitJob(s.GetJob(c));
    const auto results = CollectResults(s, c, 6);
    EXPECT_EQ(results.size(), 6u);
    for (const SquareJob* r : results)
        EXPECT_NE(r->processedBy, 1);
    ReleaseAll(results);
}

// Several client threads submit numbered jobs against the job limit; every
// job must come back once, to its own client, squared.
TEST(ThreadedServiceTest, ClientsUnderLoadGetEveryResultOnce)
{
    constexpr int kClients = 4;
    constexpr int kJobsPerClient = 1000;
    // The job limit is 64 - 2 * 4 = 56, far below the 4000 jobs in total, so clients keep running
    // into it.
    SquareService s(kClients, 3, 64, 8);
    ASSERT_EQ(s.StartWorkers(), 3);

    std::atomic<int> failures{0};
    // Declared after the service and the failure counter, so the threads are joined before either
    // goes away, even when an ASSERT returns early.
    std::vector<std::unique_ptr<FunctionThread>> clients;
    for (int k = 0; k < kClients; ++k)
        clients.push_back(std::make_unique<FunctionThread>([&](FunctionThread& self) {
            // Threads may acquire in any order, so inputs are numbered by the client index c and
            // not by the loop variable k.
            const int c = s.AcquireClient();
            if (c < 0)
            {
                ++failures;
                return;
            }
            std::vector<int> seen(kJobsPerClient, 0);
            int submitted = 0, received = 0;
            const auto collect = [&] {
                while (auto* r = static_cast<SquareJob*>(s.GetResult(c)))
                {
                    // Client c owns the inputs from c * 1000 to c * 1000 + 999. Input 2005 at
                    // client 2 gives n = 5; at client 1 it gives 1005 and counts as a failure.
                    const int64_t n = r->input - int64_t(c) * kJobsPerClient;
                    if (r->GetClient() != c || n < 0 || n >= kJobsPerClient || r->output != r->input * r->input)
                        ++failures;
                    else
                        ++seen[n];
                    ++received;
                    r->Release();
                }
            };
            // RequestStop from the main thread ends this loop and the one below, so a stuck
            // service cannot hang the join.
            while (submitted < kJobsPerClient && !self.TestDestroy())
            {
                if (auto* job = Get(s, c))
                {
                    job->input = int64_t(c) * kJobsPerClient + submitted++;
                    s.SubmitJob(job);
                }
                else
                    IxaThread::Yield();
                // Results must be released while submitting. Otherwise the limit would be used up
                // by finished jobs and GetJob would return null for good.
                collect();
            }
            // Has to come before the final wait: the last jobs may not fill a batch and are
            // released only when every submitting client has finished.
            s.FinishClient(c);
            while (received < kJobsPerClient && !self.TestDestroy())
            {
                collect();
                IxaThread::Yield();
            }
            // 0 means a lost result and 2 a duplicate; a total alone could hide one of each.
            for (int v : seen)
                if (v != 1)
                    ++failures;
            s.ReleaseClient(c);
        }));
    for (auto& t : clients)
        ASSERT_EQ(t->Start(), IxaThread::kNoError);
    for (auto& t : clients)
    {
        // A client that misses the 20 s is told to stop and joined, so the checks below do not
        // race with it.
        const bool ended = t->WaitForEnd(20000);
        EXPECT_TRUE(ended);
        if (!ended)
            t->RequestStop(true);
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(s.processed.load(), kClients * kJobsPerClient);
    EXPECT_EQ(s.GetOutstanding(), 0);
    EXPECT_EQ(s.GetQueued(), 0);
    // Pools are per client, so each may have made up to the limit; no more.
    EXPECT_LE(s.created.load(), kClients * s.GetJobLimit());
}
