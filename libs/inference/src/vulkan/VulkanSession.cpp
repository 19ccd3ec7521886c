/*
 * Takes one tensor through a network on the device. Run checks the input, lends Forward the blob
 * buffers and turns a failure into an empty output with a message. Forward stages the input,
 * records pack, the layers and unpack into one recorder, then flushes it and reads the result
 * back.
 */
#include "VulkanSession.h"

#include "VulkanImageTiles.h"

#include <cstring>

namespace inference::vulkan
{

VulkanSession::VulkanSession(std::shared_ptr<Device> device, std::unique_ptr<VulkanNetwork> network,
                             const DeviceInfo& info)
    : m_device(std::move(device)), m_network(std::move(network)), m_info(info)
{
}

VulkanSession::~VulkanSession() = default;

// Null for a scale below 1; otherwise the runner is built on the session's own device, network and
// pool.
std::unique_ptr<ImageTileRunner> VulkanSession::CreateImageTileRunner(int scale)
{
    if (scale < 1)
        return nullptr;
    return std::make_unique<VulkanImageTileRunner>(m_device, *m_network, m_pool, scale);
}

bool VulkanSession::Run(const Tensor& input, Tensor& output, std::string* error, RunStats* stats)
{
    output = Tensor();
    std::string message;
    bool ok = false;
    {
        // This scope ends before IdleBytes is read, so the run's blobs are back in the pool and
        // count as held. The peak is read inside, while buffers still exists.
        RunBuffers buffers(*m_device, m_pool);
        if (input.w <= 0 || input.h <= 0 || input.c <= 0 ||
            input.data.size() != input.PlaneSize() * size_t(input.c))
            message = "the input tensor is empty or its data does not match its size";
        else
            ok = Forward(input, output, buffers, &message);
        if (stats)
            stats->peakBlobBytes = buffers.PeakBytes();
    }
    if (!ok)
    {
        output = Tensor();
        if (error)
            *error = message;
    }
    if (stats)
        stats->heldBytes = m_pool.IdleBytes();
    return ok;
}

bool VulkanSession::Forward(const Tensor& input, Tensor& output, RunBuffers& buffers, std::string* error)
{
    if (!m_device->Usable(error))
        return false;
    const Shape inShape{input.c, input.h, input.w};
    std::vector<Shape> shapes;
    if (!m_network->InferShapes(inShape, shapes, error))
        return false;
    const Shape& outShape = shapes[size_t(m_network->OutputBlob())];
    const size_t inBytes = input.data.size() * sizeof(float);
    const size_t outBytes = outShape.h * size_t(outShape.w) * size_t(outShape.c) * sizeof(float);

    const std::unique_ptr<Buffer> upload = m_device->CreateBuffer(inBytes, MemoryKind::Upload, error);
    // A failed upload buffer skips this one, so the single null test below covers both.
    const std::unique_ptr<Buffer> download =
        upload ? m_device->CreateBuffer(outBytes, MemoryKind::Download, error) : nullptr;
    if (!download)
        return false;
    std::memcpy(upload->Mapped(), input.data.data(), inBytes);

    Recorder recorder(*m_device);
    const int planar = buffers.Acquire(inBytes, error);
    const int blob = planar < 0 ? -1 : buffers.Acquire(BlobBytes(inShape), error);
    if (blob < 0)
        return false;
    struct
    {
        int w, h, c;
    } push{input.w, input.h, input.c};
    recorder.Copy(*upload, 0, buffers.Get(planar), 0, inBytes);
    recorder.Dispatch(ShaderId::Pack, {&buffers.Get(planar), &buffers.Get(blob)}, push, uint32_t(input.w),
                      uint32_t(input.h), uint32_t(Groups(input.c)));
    // Pack is only recorded so far, not run. Its source can go back already because a later step
    // that takes the same buffer comes after pack in the recorded order.
    buffers.Release(planar);
    const int result = m_network->Record(recorder, buffers, blob, shapes, error);
    if (result < 0)
        return false;
    const int planarOut = buffers.Acquire(outBytes, error);
    if (planarOut < 0)
        return false;
    push = {outShape.w, outShape.h, outShape.c};
    recorder.Dispatch(ShaderId::Unpack, {&buffers.Get(result), &buffers.Get(planarOut)}, push,
                      uint32_t(outShape.w), uint32_t(outShape.h), uint32_t(outShape.c));
    recorder.Copy(buffers.Get(planarOut), 0, *download, 0, outBytes);
    // The mapped download memory holds the result only after a successful flush, so output is
    // filled last.
    if (!recorder.Flush(error))
        return false;
    output = Tensor(outShape.w, outShape.h, outShape.c);
    std::memcpy(output.data.data(), download->Mapped(), outBytes);
    return true;
}

} // namespace inference::vulkan
