// A network prepared on a Vulkan device: its layers with their weights in
// device memory (half floats, packed for the shaders), recorded layer by
// layer into a command batch for a given input blob.
#pragma once

#include "VulkanBlobs.h"
#include "VulkanCommands.h"
#include "inference/Network.h"

#include <memory>
#include <string>
#include <vector>

namespace inference::vulkan
{

class VulkanNetwork
{
public:
    // Null with the reason (device memory, lost device).
    static std::unique_ptr<VulkanNetwork> Create(std::shared_ptr<Device> device, const Network& network,
                                                 std::string* error);

    Device& GetDevice() const { return *m_device; }
    // Every blob's shape for an input of that shape.
    bool InferShapes(const Shape& input, std::vector<Shape>& shapes, std::string* error) const;
    // Records the layers from the input blob's buffer (one reference, which
    // the network takes over); gives the output blob's buffer (one reference
    // for the caller), or -1 with the reason.
    int Record(Recorder& recorder, RunBuffers& buffers, int input, const std::vector<Shape>& shapes,
               std::string* error) const;
    int OutputBlob() const { return m_outputBlob; }

private:
    struct Weights
    {
        std::unique_ptr<Buffer> values; // convolution weights or PReLU slopes
        std::unique_ptr<Buffer> biases;
    };

    VulkanNetwork() = default;
    bool RecordLayer(size_t index, Recorder& recorder, RunBuffers& buffers, std::vector<int>& blobs,
                     const std::vector<Shape>& shapes, std::string* error) const;

    std::shared_ptr<Device> m_device;
    std::vector<Layer> m_layers; // without their weights, which live in m_weights
    std::vector<Weights> m_weights;
    std::vector<int> m_lastUse;
    int m_outputBlob = 0;
};

} // namespace inference::vulkan
