// The adaptive scaling filter that evaluates through the OpenCL neural service.
#include "interpolation/NeuralEnlargeService.h"

#include "interpolation/NeuralNetworkOCLService.h"
#include "interpolation/NeuralPatch.h"
#include "interpolation/OCLNetworkPool.h"

#include "gfxlib/GfxFilterHost.h"

#include <algorithm>

namespace
{

// Runs the network through one OpenCL service shared by the filters that joined it, and falls back
// to the base class's evaluator when no client is available. Join creates the service for the
// first user and Leave deletes it with the last; the lock guards pointer and count.
IxaThreadLock s_serviceLock("NeuralEnlargeService::s_serviceLock");
NeuralNetworkOCLService* s_service = nullptr;
int s_users = 0;

} // namespace

NeuralEnlargeService::NeuralEnlargeService(GfxFilterHost* host, int part) : NeuralEnlarge(host, part) {}

NeuralEnlargeService::~NeuralEnlargeService()
{
    Leave();
}

NeuralNetworkOCLService* NeuralEnlargeService::GetSharedService()
{
    IXA_LOCK_GUARD(s_serviceLock);
    // Null while nobody has joined; the pointer lasts only as long as some filter stays joined.
    return s_service;
}

void NeuralEnlargeService::Join()
{
    const OCLNetworkPool* pool = GetOCLNetworkPool();
    if (!pool || pool->GetNetworks().empty())
        return;
    {
        IXA_LOCK_GUARD(s_serviceLock);
        if (!s_service)
            s_service = new NeuralNetworkOCLService(uint32_t(std::max(1, m_host->GetThreadCount())),
                                                    pool->GetNetworks());
        // Only the first user sets the parallelism.
        if (s_users == 0)
            s_service->SetParallelism(4 * int(ScalerRects::Read(m_host->GetParams()).sourceWidth));
        ++s_users;
        m_joined = true;
    }
    // Outside the lock this is still valid, because the user counted above keeps the service
    // alive.
    m_client = s_service->GetRunningWorkers() > 0 ? s_service->AcquireClient() : -1;
}

void NeuralEnlargeService::Leave()
{
    // Makes repeated calls harmless, as Begin, End and the destructor all come here.
    if (!m_joined)
        return;
    // Released before the count drops, since the last user deletes the service.
    if (m_client >= 0)
        s_service->ReleaseClient(m_client);
    m_client = -1;
    m_joined = false;
    IXA_LOCK_GUARD(s_serviceLock);
    if (--s_users == 0)
    {
        delete s_service;
        s_service = nullptr;
    }
}

void NeuralEnlargeService::Begin()
{
    Leave();
    Join();
    // Still needed with the service: ProcessLine does nothing without the local evaluator.
    NeuralEnlarge::Begin();
}

void NeuralEnlargeService::End()
{
    Leave();
    NeuralEnlarge::End();
}

void NeuralEnlargeService::EvaluatePatches(const double* inputs, int64_t count, double* outputs)
{
    if (m_client < 0 || count <= 0)
    {
        NeuralEnlarge::EvaluatePatches(inputs, count, outputs);
        return;
    }
    constexpr int kInputs = NeuralPatch::kSize;
    // The service works in float, so values are converted both ways.
    m_patchInputs.assign(inputs, inputs + count * kInputs);
    m_patchOutputs.assign(size_t(count), 0.0f);
    s_service->Evaluate(m_client, m_patchInputs.data(), count, m_patchOutputs.data());
    for (int64_t i = 0; i < count; ++i)
        outputs[i] = m_patchOutputs[size_t(i)];
}

GfxFilter* CreateNeuralEnlargeService(GfxFilterHost* host, int part)
{
    GfxFilter* filter = new NeuralEnlargeService(host, part);
    filter->Init();
    return filter;
}
