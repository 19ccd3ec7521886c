// The pool of OpenCL networks and the process-wide instance.
#include "interpolation/OCLNetworkPool.h"

#include "misc/BuiltInScalingNetwork.h"

namespace
{

// Holds the process-wide pool, which keeps one loaded scaling network for each enabled device that
// its benchmark found usable. LoadBenchmarkConfigs pairs every device with its stored result, and
// CreateNetworks builds contexts and networks from those pairs once no benchmark is due. A change
// of the OpenCL setting or a finished benchmark goes through the same two steps in that order.
std::unique_ptr<OCLNetworkPool>& Pool()
{
    static std::unique_ptr<OCLNetworkPool> pool;
    return pool;
}

} // namespace

// blob must outlive the pool, because networks are loaded from it again on each rebuild.
OCLNetworkPool::OCLNetworkPool(OpenCLManager* manager, const void* blob, uint64_t blobSize)
    : m_blob(blob), m_blobSize(blobSize), m_manager(manager)
{
    LoadBenchmarkConfigs();
    // With a benchmark due, the networks have to wait until RunBenchmarks creates them.
    if (!NeedsBenchmark())
        CreateNetworks();
}

OCLNetworkPool::~OCLNetworkPool()
{
    DeleteNetworks();
}

// Pointers from m_networkList dangle afterwards, so no worker may still be using them.
void OCLNetworkPool::DeleteNetworks()
{
    // Networks go before their contexts, which they were built on and which clear() destroys next.
    for (DeviceNetwork& n : m_networks)
        n.network.reset();
    m_networks.clear();
    m_networkList.clear();
    m_builtFor.clear();
}

void OCLNetworkPool::LoadBenchmarkConfigs()
{
    // The entries point into m_results, so both lists are always emptied together.
    m_supported.clear();
    m_results.clear();
    if (!m_manager)
    {
        m_status = "No OpenCL detected.";
        return;
    }
    if (!m_manager->GetHandle())
    {
        m_status = "OpenCL could not be found.";
        return;
    }
    m_status.clear();
    for (const auto& device : m_manager->GetDevices())
    {
        // One result per device in device order; RunBenchmarks relies on the matching index.
        m_results.push_back(std::make_unique<OCLBenchmarkConfig>(device->deviceKey));
        OCLBenchmarkConfig* result = m_results.back().get();
        // a device that crashed the process in its benchmark is never used
        if (result->IsDecided() && result->GetSupport() == OCLBenchmarkConfig::kUsable && !result->HasDriverError())
            m_supported.push_back(SupportedDeviceInfo{result, device.get(), wxString()});
    }
}

// False without results, so a machine without OpenCL is not asked to run a benchmark.
bool OCLNetworkPool::NeedsBenchmark() const
{
    for (const auto& result : m_results)
        if (!result->IsDecided())
            return true;
    return false;
}

// The returned pointers lead into m_supported and are good only until that list is rebuilt.
std::vector<SupportedDeviceInfo*> OCLNetworkPool::EnabledSupported()
{
    std::vector<SupportedDeviceInfo*> enabled;
    for (SupportedDeviceInfo& entry : m_supported)
        if (m_manager && m_manager->IsDeviceEnabled(*entry.device))
            enabled.push_back(&entry);
    return enabled;
}

void OCLNetworkPool::CreateNetworks()
{
    const std::vector<SupportedDeviceInfo*> enabled = EnabledSupported();
    bool same = enabled.size() == m_builtFor.size();
    for (size_t i = 0; same && i < enabled.size(); ++i)
        same = enabled[i]->device->platformIndex == m_builtFor[i]->platformIndex &&
               enabled[i]->device->deviceIndex == m_builtFor[i]->deviceIndex;
    // The same devices in the same order keep their networks. Two empty lists count as the same
    // too.
    if (same)
        return;
    DeleteNetworks();
    if (NeedsBenchmark() || !m_manager || !m_manager->GetHandle() || enabled.empty())
        return;
    for (SupportedDeviceInfo* entry : enabled)
    {
        const OCLBenchmarkConfig& result = *entry->result;
        // Recorded before loading, so a device whose network fails is not tried again while the
        // set of enabled devices stays the same.
        m_builtFor.push_back(entry->device);
        DeviceNetwork made;
        made.context.reset(NewOpenCLContext(m_manager, *entry->device));
        made.network = std::make_unique<NeuralNetworkOCL>(result.GetOptimalParallelism(),
                                                          result.GetMinimalParallelism(), kGranularity,
                                                          made.context.get(), entry->device);
        if (!LoadNeuralNetwork(m_blob, m_blobSize, made.network.get()) || !made.network->IsOk())
        {
            // a worker must never run batches on it: it stays out
            entry->error = made.network->GetErrorText();
            // Released explicitly so that the network goes before its context, whatever the order
            // of the members.
            made.network.reset();
            continue;
        }
        entry->error.clear();
        // The plain pointer stays valid through the move below, which passes on ownership without
        // moving the network itself.
        m_networkList.push_back(made.network.get());
        m_networks.push_back(std::move(made));
    }
}

void OCLNetworkPool::SetOpenCLEnabled(bool enabled)
{
    if (m_manager)
        m_manager->SetEnabled(enabled);
    if (!enabled)
    {
        DeleteNetworks();
        m_supported.clear();
        m_results.clear();
        return;
    }
    LoadBenchmarkConfigs();
    CreateNetworks();
}

void OCLNetworkPool::ResetBenchmarks()
{
    for (const auto& result : m_results)
    {
        result->Reset();
        result->Save();
    }
}

// Changes the results in memory only; a Save has to follow to store the refusal. Returns the
// number of devices marked.
int OCLNetworkPool::MarkAllRefused()
{
    for (const auto& result : m_results)
        result->SetRefusedByUser(true);
    return int(m_results.size());
}

void CreateOCLNetworkPool(OpenCLManager* manager, const void* blob, uint64_t blobSize)
{
    // Frees the old networks and contexts before the new pool builds its own; the assignment alone
    // would let both exist at once.
    Pool().reset();
    Pool() = std::make_unique<OCLNetworkPool>(manager, blob, blobSize);
}

void InitOCLNetworkPool()
{
    CreateOCLNetworkPool(GetAppOpenCLManager(), BuiltInScalingNetwork, BuiltInScalingNetworkSize);
}

// Null before the pool is created and after it is destroyed.
OCLNetworkPool* GetOCLNetworkPool()
{
    return Pool().get();
}

// Without this call the static pointer would release the pool only during process exit.
void DestroyOCLNetworkPool()
{
    Pool().reset();
}
