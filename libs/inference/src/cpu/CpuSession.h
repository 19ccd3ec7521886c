// A network prepared for the processors: its layers with packed fast
// convolutions, the last layer that reads each blob, the workers and the
// buffers kept between runs.
#pragma once

#include "Blob.h"
#include "Conv3x3.h"
#include "ThreadPool.h"
#include "inference/Backend.h"

#include <memory>
#include <string>
#include <vector>

namespace inference::cpu
{

class CpuSession final : public Session
{
public:
    CpuSession(const Network& network, const DeviceInfo& device, const Conv3x3Kernel& kernel, int threads);

    bool Run(const Tensor& input, Tensor& output, std::string* error, RunStats* stats) override;
    const DeviceInfo& GetDevice() const override { return m_device; }

private:
    bool Forward(const Tensor& input, const std::vector<Shape>& shapes, BlobArena& arena, Tensor& output,
                 std::string& error);

    DeviceInfo m_device;
    std::vector<Layer> m_layers;                  // fast convolutions keep no weights here
    std::vector<std::unique_ptr<Conv3x3>> m_fast; // per layer, null where not a fast convolution
    std::vector<bool> m_fused;                    // per layer: a PReLU its convolution applies
    std::vector<int> m_lastUse;                   // per blob: the last layer reading it
    int m_outputBlob = 0;
    ThreadPool m_pool;
    BufferPool m_buffers;
};

} // namespace inference::cpu
