// The processor back end: one device, the machine's processors; a run may
// take a quarter of the memory, up to 2 GiB, which is what the tile size of
// the callers is chosen by.
#include "CpuSession.h"

#include "tessary/IxaThread.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <unistd.h>

namespace inference
{

namespace
{

std::string ProcessorName()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0)
        {
            const size_t colon = line.find(':');
            if (colon != std::string::npos)
                return line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    return "processor";
}

int BudgetMB()
{
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    const double megabytes = pages > 0 && pageSize > 0 ? double(pages) * double(pageSize) / (1 << 20) : 0;
    return int(std::min(megabytes / 4, 2048.0));
}

class CpuBackend final : public Backend
{
public:
    CpuBackend()
    {
        m_device.index = 0;
        m_device.name = ProcessorName();
        m_device.type = DeviceType::Cpu;
        m_device.heapBudgetMB = BudgetMB();
        // the layers use every processor: a second session beside the first adds nothing
        m_device.computeQueues = 1;
    }

    std::vector<DeviceInfo> GetDevices() const override { return {m_device}; }

    std::unique_ptr<Session> Prepare(const Network& network, int device, const SessionOptions& options,
                                     std::string* error) override
    {
        const auto fail = [&](const char* what)
        {
            if (error)
                *error = what;
            return nullptr;
        };
        if (device != 0)
            return fail("no such processor device");
        if (!network.HasDescription() || !network.HasWeights())
            return fail("the network is not loaded completely");
        const cpu::Conv3x3Kernel* kernel = cpu::FindConv3x3Kernel(options.convEngine, error);
        if (!kernel)
            return nullptr;
        const int threads = options.threads > 0 ? options.threads : GetCPUCount();
        return std::make_unique<cpu::CpuSession>(network, m_device, *kernel, threads);
    }

private:
    DeviceInfo m_device;
};

} // namespace

std::unique_ptr<Backend> CreateCpuBackend()
{
    return std::make_unique<CpuBackend>();
}

} // namespace inference
