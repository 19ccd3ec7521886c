// A network prepared on a Vulkan device. A run uploads the input tensor
// through a staging buffer, converts it to a blob, records every layer and
// converts the output back, all in one submission; its blob buffers come
// from the session's idle ones and go back there afterwards.
#pragma once

#include "VulkanNetwork.h"
#include "inference/Backend.h"

namespace inference::vulkan
{

class VulkanSession final : public Session
{
public:
    VulkanSession(std::shared_ptr<Device> device, std::unique_ptr<VulkanNetwork> network,
                  const DeviceInfo& info);
    ~VulkanSession() override;

    bool Run(const Tensor& input, Tensor& output, std::string* error, RunStats* stats) override;
    const DeviceInfo& GetDevice() const override { return m_info; }
    std::unique_ptr<ImageTileRunner> CreateImageTileRunner(int scale) override;

    const VulkanNetwork& GetNetwork() const { return *m_network; }
    BufferPool& GetPool() { return m_pool; }

private:
    bool Forward(const Tensor& input, Tensor& output, RunBuffers& buffers, std::string* error);

    std::shared_ptr<Device> m_device; // outlives the buffers below
    std::unique_ptr<VulkanNetwork> m_network;
    BufferPool m_pool;
    DeviceInfo m_info;
};

} // namespace inference::vulkan
