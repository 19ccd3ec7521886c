// The OpenCL neural service and its workers.
#include "interpolation/NeuralNetworkOCLService.h"

#include <algorithm>
#include <cstring>

// Evaluates many network inputs in device batches. Evaluate turns each input into a job that
// points into the caller's arrays and collects finished jobs while it submits more. Each worker
// drives one network: ProcessBatch gathers its jobs into the input buffer, runs them and hands out
// the results, or recomputes them one by one when the batch run fails.
class NeuralNetworkOCLWorkerThread : public ThreadedServiceWorkerThread
{
public:
    NeuralNetworkOCLWorkerThread(NeuralNetworkOCLService& service, NeuralNetworkOCL& network,
                                 uint32_t capacity)
        : ThreadedServiceWorkerThread(service, capacity, "nservocl"), m_owner(service), m_network(network)
    {
    }

protected:
    void ProcessBatch() override;

private:
    bool RunOnDevice(JobRing& batch, uint32_t count);

    NeuralNetworkOCLService& m_owner;
    NeuralNetworkOCL& m_network;
};

// Returns false before any result is written, so ProcessBatch can recompute the whole batch
// without mixing in device output.
bool NeuralNetworkOCLWorkerThread::RunOnDevice(JobRing& batch, uint32_t count)
{
    m_network.SetParallelism(int(count));
    if (!m_network.IsOk() || m_network.GetUsedParallelism() < int(count))
        return false;
    const size_t inputs = size_t(m_network.GetInputCount()), outputs = size_t(m_network.GetOutputCount());
    // Inputs lie stride floats apart while results are packed: with a stride of 64, job 2 goes in
    // at float 128 but its results start at 2 * outputs.
    const size_t stride = size_t(m_network.GetInputStride());
    float* buffer = m_network.GetInputBuffer();
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* job = static_cast<const NeuralNetworkOCLServiceJob*>(batch.Peek(i));
        std::memcpy(buffer + i * stride, job->input, inputs * sizeof(float));
    }
    if (!m_network.RunBatch())
        return false;
    const float* results = m_network.GetOutputBuffer();
    for (uint32_t i = 0; i < count; ++i)
    {
        auto* job = static_cast<NeuralNetworkOCLServiceJob*>(batch.Peek(i));
        std::memcpy(job->result, results + i * outputs, outputs * sizeof(float));
    }
    return true;
}

void NeuralNetworkOCLWorkerThread::ProcessBatch()
{
    JobRing& batch = GetBatch();
    const uint32_t count = batch.Count();
    if (count == 0)
        return;
    if (!RunOnDevice(batch, count))
    {
        // never hand back whatever the device buffer holds
        const int outputs = m_network.GetOutputCount();
        for (uint32_t i = 0; i < count; ++i)
        {
            auto* job = static_cast<NeuralNetworkOCLServiceJob*>(batch.Peek(i));
            const double* o = m_network.Forward(job->input);
            for (int k = 0; k < outputs; ++k)
                job->result[k] = float(o[k]);
        }
        m_owner.m_recomputed.fetch_add(count);
    }
    m_owner.m_processed.fetch_add(count);
}

NeuralNetworkOCLService::NeuralNetworkOCLService(uint32_t clientCount,
                                                 const std::vector<NeuralNetworkOCL*>& networks)
    : ThreadedService(clientCount, int(networks.size())), m_networks(networks)
{
    SetRingCapacity(RingCapacity());
}

NeuralNetworkOCLService::~NeuralNetworkOCLService()
{
    // Workers hold references to this object and its networks, so they stop before the members go.
    StopWorkers();
}

// Room for two batches per network and two jobs per client, plus one. Networks with batches of 64
// and 128 and 4 clients give 2 * 192 + 2 * 4 + 1 = 393.
uint32_t NeuralNetworkOCLService::RingCapacity() const
{
    uint64_t batches = 0;
    for (NeuralNetworkOCL* network : m_networks)
        batches += uint64_t(std::max(network->GetOptimalParallelism(), network->GetAllocatedParallelism()));
    const uint64_t capacity = 2 * batches + 2 * uint64_t(GetClientCount()) + 1;
    return uint32_t(std::min<uint64_t>(capacity, UINT32_MAX / 2));
}

// Stop, resize, start is a fixed order: running workers use the networks, and CreateWorkerThread
// takes its capacity from the allocated parallelism.
void NeuralNetworkOCLService::SetParallelism(int n)
{
    StopWorkers();
    for (NeuralNetworkOCL* network : m_networks)
        network->SetAllocatedParallelism(n);
    // refused while jobs are out: the batches below then stay within the old rings
    SetRingCapacity(RingCapacity());
    StartWorkers();
}

// inputs and results must stay valid until the return, since the jobs point into them. Jobs may
// finish in any order because each has its own result slot.
void NeuralNetworkOCLService::Evaluate(int client, const float* inputs, int64_t count, float* results)
{
    if (m_networks.empty() || count <= 0)
        return;
    // The first network's sizes serve for every job, so all networks must agree on them.
    const size_t in = size_t(m_networks[0]->GetInputCount()), out = size_t(m_networks[0]->GetOutputCount());
    int64_t submitted = 0, collected = 0;
    while (collected < count)
    {
        bool moved = false;
        while (submitted < count)
        {
            // Without a free job the loop goes on to collect results and release their jobs before
            // it tries again.
            auto* job = static_cast<NeuralNetworkOCLServiceJob*>(GetJob(client));
            if (!job)
                break;
            job->input = inputs + size_t(submitted) * in;
            job->result = results + size_t(submitted) * out;
            SubmitJob(job);
            moved = true;
            if (++submitted == count)
                FinishClient(client);
        }
        while (ServiceJob* done = GetResult(client))
        {
            done->Release();
            ++collected;
            moved = true;
        }
        if (!moved)
            IxaThread::Yield();
    }
}

ThreadedServiceWorkerThread* NeuralNetworkOCLService::CreateWorkerThread(int index)
{
    NeuralNetworkOCL& network = *m_networks[size_t(index)];
    // a batch larger than the jobs that may be out could never fill
    const int64_t capacity = std::min<int64_t>(network.GetAllocatedParallelism(), GetJobLimit());
    // At least 1, so that an allocation of 0 still gives a worker that takes single jobs.
    return new NeuralNetworkOCLWorkerThread(*this, network, uint32_t(std::max<int64_t>(capacity, 1)));
}
