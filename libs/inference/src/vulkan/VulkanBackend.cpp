// Devices are opened when a network is first prepared on them and shared by
// all sessions on them afterwards.
#include "inference/VulkanBackend.h"

#include "VulkanSession.h"

#include <mutex>

namespace inference
{

namespace
{

// Entry i of m_devices belongs to entry i of the instance's device list, so the device number
// given to Prepare is the position in the list from GetDevices.
class VulkanBackend final : public Backend
{
public:
    // m_devices is sized through the member, because the parameter has been moved from by then.
    // This relies on m_instance being declared before m_devices, as members are initialised in
    // declaration order.
    VulkanBackend(std::shared_ptr<vulkan::Instance> instance, const VulkanBackendOptions& options)
        : m_instance(std::move(instance)), m_options(options), m_devices(m_instance->Devices().size())
    {
    }

    std::vector<DeviceInfo> GetDevices() const override
    {
        std::vector<DeviceInfo> infos;
        for (const vulkan::PhysicalDevice& d : m_instance->Devices())
            infos.push_back(d.info);
        return infos;
    }

    int GetDefaultDevice() const override { return m_instance->DefaultDevice(); }

    // Checks the device number and the network before opening anything. Each step that fails
    // returns null, and error itself may be null.
    std::unique_ptr<Session> Prepare(const Network& network, int device, const SessionOptions&,
                                     std::string* error) override
    {
        if (device < 0 || size_t(device) >= m_devices.size())
        {
            if (error)
                *error = "no Vulkan device " + std::to_string(device);
            return nullptr;
        }
        if (!network.HasDescription() || !network.HasWeights())
        {
            if (error)
                *error = "the network is not loaded completely";
            return nullptr;
        }
        std::shared_ptr<vulkan::Device> opened;
        {
            // The lock spans both the test and the creation, so two threads cannot open the same
            // device twice. It is released before the network is built, so that preparing one
            // network does not hold up another. If Create returns null, the slot stays empty and
            // the next call tries again.
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_devices[size_t(device)])
                m_devices[size_t(device)] =
                    vulkan::Device::Create(m_instance, device, m_options.packedHalves, error);
            opened = m_devices[size_t(device)];
        }
        // Usable is asked on every call, so also for a device that was opened earlier.
        if (!opened || !opened->Usable(error))
            return nullptr;
        std::unique_ptr<vulkan::VulkanNetwork> prepared =
            vulkan::VulkanNetwork::Create(opened, network, error);
        if (!prepared)
            return nullptr;
        return std::make_unique<vulkan::VulkanSession>(opened, std::move(prepared),
                                                       m_instance->Devices()[size_t(device)].info);
    }

private:
    std::shared_ptr<vulkan::Instance> m_instance;
    VulkanBackendOptions m_options;
    // Guards the entries of m_devices. Their number is fixed at construction, which lets Prepare
    // check the range without the lock.
    std::mutex m_lock;
    std::vector<std::shared_ptr<vulkan::Device>> m_devices;
};

} // namespace

// A backend is made only with at least one device to offer.
std::unique_ptr<Backend> CreateVulkanBackend(const VulkanBackendOptions& options, std::string* error)
{
    // Collected locally, since the caller's error may be null and there are two sources: Create,
    // or the empty device list.
    std::string reason;
    std::shared_ptr<vulkan::Instance> instance = vulkan::Instance::Create(&reason);
    if (instance && instance->Devices().empty())
        reason = "no Vulkan device (no driver offers one that runs compute shaders of Vulkan 1.1)";
    if (!instance || instance->Devices().empty())
    {
        if (error)
            *error = reason;
        return nullptr;
    }
    return std::make_unique<VulkanBackend>(std::move(instance), options);
}

} // namespace inference
