// The adaptive scaling filter of kind 0xA010: the same scaling as
// NeuralEnlarge, its network evaluations sent as jobs to the OpenCL neural
// service shared by all its instances. The first instance to begin creates
// the service over the pool's networks (as many clients as its host has
// threads); the last to end deletes it. An instance without a service or
// without a client slot evaluates on the processor.
#pragma once

#include "interpolation/NeuralEnlarge.h"

#include "tessary/IxaThreadLock.h"

#include <vector>

class NeuralNetworkOCLService;

class NeuralEnlargeService : public NeuralEnlarge
{
public:
    NeuralEnlargeService(GfxFilterHost* host, int part);
    ~NeuralEnlargeService() override;

    void Begin() override;
    void End() override;

    // The shared service while any instance runs; null otherwise.
    static NeuralNetworkOCLService* GetSharedService();
    int GetClient() const { return m_client; }

protected:
    void EvaluatePatches(const double* inputs, int64_t count, double* outputs) override;

private:
    void Join();
    void Leave();

    int m_client = -1;
    bool m_joined = false;
    std::vector<float> m_patchInputs, m_patchOutputs;
};
