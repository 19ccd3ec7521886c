/*
 * Turns the environment's settings and the machine's devices into one device choice, then makes
 * back ends for it. Settings are read first, devices are listed as far as the settings call for
 * them, and a pure selection step picks one and words the reason; the result is cached for the
 * process. Separately, a mutex-guarded failure reason records that Vulkan has failed. It never
 * alters the cached choice, but it is consulted whenever a back end is made, which is where the
 * fallback to the processor happens.
 */
#include "renv/EsrganDevice.h"

#include "inference/VulkanBackend.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace
{

const char* TypeName(inference::DeviceType type)
{
    switch (type)
    {
    case inference::DeviceType::Discrete:
        return "discrete GPU";
    case inference::DeviceType::Integrated:
        return "integrated GPU";
    case inference::DeviceType::Virtual:
        return "virtual GPU";
    default:
        return "processor";
    }
}

// Lower is better: a discrete GPU, an integrated one, a virtual one, and a
// processor behind Vulkan last.
int Rank(inference::DeviceType type)
{
    switch (type)
    {
    case inference::DeviceType::Discrete:
        return 0;
    case inference::DeviceType::Integrated:
        return 1;
    case inference::DeviceType::Virtual:
        return 2;
    default:
        return 3;
    }
}

bool Usable(const inference::DeviceInfo& d)
{
    // A device without a memory budget or a compute queue is passed over, whatever its type.
    return d.heapBudgetMB > 0 && d.computeQueues > 0;
}

// The best usable Vulkan device, processors included only when asked; null
// when there is none.
const inference::DeviceInfo* BestVulkanDevice(const std::vector<inference::DeviceInfo>& devices,
                                              bool processorsToo)
{
    // The comparison is strict, so among devices of equal rank the first listed wins; memory
    // budgets are not compared. The result points into devices and is valid only as long as that
    // vector is.
    const inference::DeviceInfo* best = nullptr;
    for (const auto& d : devices)
        if (Usable(d) && (processorsToo || d.type != inference::DeviceType::Cpu) &&
            (!best || Rank(d.type) < Rank(best->type)))
            best = &d;
    return best;
}

std::string Describe(const inference::DeviceInfo& d)
{
    return "\"" + d.name + "\" (" + TypeName(d.type) + ", " + std::to_string(d.heapBudgetMB) + " MB)";
}

EsrganDeviceChoice Choose(EsrganBackendKind backend, const inference::DeviceInfo& device,
                          const EsrganDeviceSettings& settings, const std::string& note)
{
    EsrganDeviceChoice choice;
    choice.backend = backend;
    choice.device = device;
    // A tile size from the settings replaces the budget's, even when it is larger.
    choice.tileSize =
        settings.tileSize > 0 ? settings.tileSize : EsrganTileSizeForBudget(device.heapBudgetMB);
    choice.note = note;
    return choice;
}

std::mutex g_failureLock;
// Empty means that no failure was reported, so a stored reason must never be empty. Guarded by
// g_failureLock.
std::string g_vulkanFailure;

EsrganDeviceChoice NoDevice(const std::string& note)
{
    EsrganDeviceChoice choice;
    choice.note = note;
    return choice;
}

} // namespace

EsrganDeviceSettings ReadEsrganDeviceSettings()
{
    EsrganDeviceSettings settings;
    // A variable set to an empty string counts as not set, here and for the tile size.
    if (const char* device = std::getenv("AMPLIORA_AI_DEVICE"); device && *device)
    {
        const std::string text = device;
        if (text == "none")
            settings.force = EsrganDeviceSettings::Force::None;
        else if (text == "cpu")
            settings.force = EsrganDeviceSettings::Force::Cpu;
        else if (text == "vulkan")
            settings.force = EsrganDeviceSettings::Force::Vulkan;
        else if (text != "auto")
            settings.problem = "AMPLIORA_AI_DEVICE=" + text + " is not auto, none, cpu or vulkan";
    }
    if (const char* tile = std::getenv("AMPLIORA_AI_TILE_SIZE"); tile && *tile)
    {
        char* end = nullptr;
        const long size = std::strtol(tile, &end, 10);
        // The whole text must be a number: "100px" stops at the p and is refused. Testing the
        // range on the long, before the cast, also refuses values too big for an int. "64" gives
        // 64, while "16" is refused and leaves tileSize at 0, the budget's choice.
        if (*end == '\0' && size >= 32 && size <= 4000)
            settings.tileSize = int(size);
        else
        {
            if (!settings.problem.empty())
                settings.problem += "; ";
            settings.problem +=
                std::string("AMPLIORA_AI_TILE_SIZE=") + tile + " is not a tile size from 32 to 4000";
        }
    }
    return settings;
}

int EsrganTileSizeForBudget(int heapBudgetMB)
{
    // The limits are exclusive: a budget of 1900 MB gives 100, and 1901 MB gives 200.
    if (heapBudgetMB > 1900)
        return 200;
    if (heapBudgetMB > 550)
        return 100;
    if (heapBudgetMB > 190)
        return 64;
    return 32;
}

EsrganDeviceChoice ChooseEsrganDevice(const EsrganDeviceSettings& settings,
                                      const std::vector<inference::DeviceInfo>& vulkanDevices,
                                      const inference::DeviceInfo& processor)
{
    using Force = EsrganDeviceSettings::Force;
    const std::string problem = settings.problem.empty() ? "" : " (" + settings.problem + ")";
    if (settings.force == Force::None)
        return NoDevice("the AI enlargement is switched off (AMPLIORA_AI_DEVICE=none)");
    // A forced Vulkan accepts a processor behind Vulkan as well, and ends with no device rather
    // than falling back to the processor back end.
    if (settings.force == Force::Vulkan)
    {
        if (const auto* d = BestVulkanDevice(vulkanDevices, true))
            return Choose(EsrganBackendKind::Vulkan, *d, settings,
                          "Vulkan device " + Describe(*d) + ", as asked");
        return NoDevice("AMPLIORA_AI_DEVICE=vulkan, but no usable Vulkan device exists");
    }
    if (settings.force == Force::Auto)
        if (const auto* d = BestVulkanDevice(vulkanDevices, false))
            return Choose(EsrganBackendKind::Vulkan, *d, settings, "Vulkan device " + Describe(*d) + problem);
    // Reached when the processor was asked for, or in automatic mode when no usable Vulkan device
    // other than a processor exists.
    if (!Usable(processor))
        return NoDevice("the processor reports no memory for the networks");
    std::string note = "the processor " + Describe(processor);
    // In the else branch the mode is automatic and the search without processors found nothing, so
    // a device found now can only be a processor. The note then tells why it was not taken.
    if (settings.force == Force::Cpu)
        note += ", as asked";
    else if (const auto* d = BestVulkanDevice(vulkanDevices, true))
        note += "; the Vulkan device " + Describe(*d) + " is a processor too, and slower";
    return Choose(EsrganBackendKind::Cpu, processor, settings, note + problem);
}

EsrganDeviceChoice ProbeEsrganDevice(const EsrganDeviceSettings& settings)
{
    // Switched off, no back end is created at all; the empty arguments do no harm, since the
    // choice returns before it looks at them.
    if (settings.force == EsrganDeviceSettings::Force::None)
        return ChooseEsrganDevice(settings, {}, inference::DeviceInfo());
    std::vector<inference::DeviceInfo> vulkan;
    // Asking for the processor also avoids creating the Vulkan back end just to list its devices.
    if (settings.force != EsrganDeviceSettings::Force::Cpu)
        vulkan = ListVulkanDevices();
    const auto processors = inference::CreateCpuBackend()->GetDevices();
    return ChooseEsrganDevice(settings, vulkan, processors.empty() ? inference::DeviceInfo() : processors[0]);
}

const EsrganDeviceChoice& GetEsrganDevice()
{
    // A function-local static is initialized once even when several threads arrive together; the
    // others wait for the probe. Later changes to the environment have no effect.
    static const EsrganDeviceChoice choice = ProbeEsrganDevice(ReadEsrganDeviceSettings());
    return choice;
}

int GetEsrganGpuTileSize()
{
    return GetEsrganDevice().tileSize;
}

std::vector<inference::DeviceInfo> ListVulkanDevices(std::string* problem)
{
    std::string why;
    const std::unique_ptr<inference::Backend> backend = inference::CreateVulkanBackend({}, &why);
    if (!backend)
    {
        if (problem)
            *problem = why;
        return {};
    }
    // The list is returned by value, so it outlives the back end, which is destroyed here.
    return backend->GetDevices();
}

void ReportEsrganVulkanFailure(const std::string& reason)
{
    std::lock_guard<std::mutex> lock(g_failureLock);
    // The first reason is kept, as later failures may only follow from it. An empty reason gets a
    // stock text, because an empty string would read as no failure.
    if (g_vulkanFailure.empty())
        g_vulkanFailure = reason.empty() ? "the Vulkan device failed" : reason;
}

std::string GetEsrganVulkanFailure()
{
    std::lock_guard<std::mutex> lock(g_failureLock);
    return g_vulkanFailure;
}

std::unique_ptr<inference::Backend> CreateEsrganBackend(const EsrganDeviceChoice& choice,
                                                        EsrganBackendKind* made)
{
    std::unique_ptr<inference::Backend> backend;
    EsrganBackendKind kind = choice.backend;
    if (kind == EsrganBackendKind::Vulkan)
    {
        std::string why;
        // After a recorded failure the && skips the attempt to create the back end. A failed
        // attempt is itself recorded, so the next call goes straight to the processor. Both
        // helpers take g_failureLock themselves; holding it here would deadlock.
        if (GetEsrganVulkanFailure().empty() && !(backend = inference::CreateVulkanBackend({}, &why)))
            ReportEsrganVulkanFailure(why);
        if (!backend)
            kind = EsrganBackendKind::Cpu;
    }
    // Serves a choice of the processor as well as the fallback from Vulkan. The choice's tile size
    // is not recomputed for the fallback. With kind None neither branch runs and backend stays
    // null.
    if (kind == EsrganBackendKind::Cpu)
        backend = inference::CreateCpuBackend();
    if (made)
        *made = kind;
    return backend;
}
