// The OpenCL neural service: clients submit single input vectors of the
// scaling network, one worker per pool network ("nservocl") gathers them
// into batches and evaluates each batch on its device. A batch the device
// fails is evaluated again on the processor, so every job is answered with
// the network's output.
#pragma once

#include "misc/NeuralNetworkOCL.h"
#include "tessary/ThreadedService.h"

#include <atomic>
#include <cstdint>
#include <vector>

class NeuralNetworkOCLServiceJob : public ServiceJob
{
public:
    void Clear() override
    {
        input = nullptr;
        result = nullptr;
    }
    void Prepare() override {}

    const float* input = nullptr; // input count floats
    float* result = nullptr;      // output count floats
};

class NeuralNetworkOCLService : public ThreadedService
{
public:
    // clientCount clients and one worker per network (the networks stay
    // the pool's). No worker runs before the first SetParallelism.
    NeuralNetworkOCLService(uint32_t clientCount, const std::vector<NeuralNetworkOCL*>& networks);
    ~NeuralNetworkOCLService() override;

    // Stops the workers, sizes every network's batch for n vectors and the
    // rings for the new batches, and starts the workers again.
    void SetParallelism(int n);

    // Evaluates count input vectors (input count floats each, packed) through
    // the acquired client into results (output count floats each): submits
    // while jobs can be had, finishes the client after the last submission so
    // that incomplete batches run, and collects until every job came back.
    void Evaluate(int client, const float* inputs, int64_t count, float* results);

    ThreadedServiceWorkerThread* CreateWorkerThread(int index) override;
    ServiceJob* CreateJob() override { return new NeuralNetworkOCLServiceJob; }

    // Vectors evaluated, and of them those evaluated on the processor after
    // their device failed.
    int64_t GetProcessed() const { return m_processed.load(); }
    int64_t GetRecomputed() const { return m_recomputed.load(); }

private:
    friend class NeuralNetworkOCLWorkerThread;

    // Rings that hold twice every network's batch above the two jobs per
    // client that GetJob keeps free, so a full batch can always be gathered.
    uint32_t RingCapacity() const;

    std::vector<NeuralNetworkOCL*> m_networks;
    std::atomic<int64_t> m_processed{0};
    std::atomic<int64_t> m_recomputed{0};
};
