// Weights are packed per output group of four channels, input group and tap
// into four vectors (one per input lane) over the output lanes, lanes past
// the channel counts zero; biases and slopes stay 32-bit floats, one vector
// per group. All of it goes to the device through one staging buffer.
#include "VulkanNetwork.h"

#include "../Half.h"

#include <algorithm>
#include <cstring>

namespace inference::vulkan
{

namespace
{

// One packed array on its way to the device. target points into m_weights, so that vector must not
// be resized while uploads are pending.
struct Upload
{
    std::vector<uint8_t> bytes;
    std::unique_ptr<Buffer>* target;
};

// Reorders weights from output, input, tap order into the grouped layout. With 3 inputs, 6 outputs
// and 9 taps, the weight for output 5, input 2, tap 4 is read from index (5 * 3 + 2) * 9 + 4 =
// 157. Its vector is ((1 * 1 + 0) * 9 + 4) * 4 + 2 = 54, lane 1, so it lands at 54 * 4 + 1 = 217
// of 288 halves.
std::vector<uint8_t> PackWeights(const ConvolutionParams& p)
{
    const int inGroups = Groups(p.numInput), outGroups = Groups(p.numOutput);
    const size_t taps = size_t(p.kernelW) * size_t(p.kernelH);
    // Sixteen halves per group pair and tap: four vectors of four lanes. The zero fill matters,
    // since the loops below write only lanes of real channels.
    std::vector<uint16_t> halves(size_t(outGroups) * size_t(inGroups) * taps * 16, 0);
    for (int o = 0; o < p.numOutput; ++o)
        for (int i = 0; i < p.numInput; ++i)
            for (size_t k = 0; k < taps; ++k)
            {
                const size_t vector =
                    ((size_t(o / 4) * size_t(inGroups) + size_t(i / 4)) * taps + k) * 4 + size_t(i % 4);
                halves[vector * 4 + size_t(o % 4)] =
                    detail::FloatToHalf(p.weights[(size_t(o) * size_t(p.numInput) + size_t(i)) * taps + k]);
            }
    std::vector<uint8_t> bytes(halves.size() * 2);
    std::memcpy(bytes.data(), halves.data(), bytes.size());
    return bytes;
}

// count values padded with zeros to whole groups of four.
std::vector<uint8_t> PackVectors(const std::vector<float>& values, size_t count)
{
    // Six values take (6 + 3) / 4 * 4 = 8 floats. If fewer values than count are given, the rest
    // stay zero, so a convolution without biases still gets a full buffer of zeros to bind.
    std::vector<float> padded((count + 3) / 4 * 4, 0.f);
    std::copy_n(values.begin(), std::min(values.size(), count), padded.begin());
    std::vector<uint8_t> bytes(padded.size() * 4);
    std::memcpy(bytes.data(), padded.data(), bytes.size());
    return bytes;
}

std::string Title(const Layer& layer)
{
    return std::string(LayerTypeName(layer.type)) + " " + layer.name;
}

template <class T> uint32_t U(T v)
{
    return uint32_t(v);
}

} // namespace

// Packs everything first, because the staging buffer's size must be known before a copy is
// recorded, then allocates the device buffers and copies in one batch. The layers are a copy of
// the network's, so emptying their weights leaves the caller's network intact.
std::unique_ptr<VulkanNetwork> VulkanNetwork::Create(std::shared_ptr<Device> device, const Network& network,
                                                     std::string* error)
{
    std::unique_ptr<VulkanNetwork> net(new VulkanNetwork);
    net->m_device = device;
    net->m_outputBlob = network.FindBlob(Network::kOutputBlob);
    net->m_layers = network.GetLayers();
    net->m_weights.resize(net->m_layers.size());
    // Record releases a blob's buffer after the layer named here. The output blob must therefore
    // not be given a layer's index, or its buffer would be gone before Record returns it.
    net->m_lastUse = detail::LastUses(net->m_layers, network.GetBlobCount(), net->m_outputBlob);

    std::vector<Upload> uploads;
    for (size_t i = 0; i < net->m_layers.size(); ++i)
    {
        Layer& layer = net->m_layers[i];
        Weights& w = net->m_weights[i];
        if (auto* conv = std::get_if<ConvolutionParams>(&layer.params))
        {
            uploads.push_back({PackWeights(*conv), &w.values});
            uploads.push_back({PackVectors(conv->biases, size_t(conv->numOutput)), &w.biases});
            // Assigning a new vector gives the memory back, which clear() would not. From here on
            // the weights exist only in packed form.
            conv->weights = std::vector<float>();
            conv->biases = std::vector<float>();
        }
        else if (auto* prelu = std::get_if<PReLUParams>(&layer.params))
        {
            // biases stays null for a PReLU. A single shared slope becomes one vector with the
            // slope in lane 0 and zeros after it, which is why RecordLayer passes a shared flag.
            uploads.push_back({PackVectors(prelu->slopes, prelu->slopes.size()), &w.values});
            prelu->slopes = std::vector<float>();
        }
    }

    size_t total = 0;
    // Packed sizes are already multiples of 16 bytes (32 per group pair and tap, 16 per vector),
    // but this rounding and the one that advances offset below must stay the same, or the copies
    // would run past the staging buffer.
    for (const Upload& u : uploads)
        total += (u.bytes.size() + 15) & ~size_t(15);
    // A network without weights needs no upload, and Vulkan does not allow a buffer of size zero.
    if (total == 0)
        return net;
    const std::unique_ptr<Buffer> staging = device->CreateBuffer(total, MemoryKind::Upload, error);
    if (!staging)
        return nullptr;
    Recorder recorder(*device);
    size_t offset = 0;
    for (Upload& u : uploads)
    {
        *u.target = device->CreateBuffer(u.bytes.size(), MemoryKind::DeviceLocal, error);
        if (!*u.target)
            return nullptr;
        std::memcpy(static_cast<uint8_t*>(staging->Mapped()) + offset, u.bytes.data(), u.bytes.size());
        recorder.Copy(*staging, offset, **u.target, 0, u.bytes.size());
        offset += (u.bytes.size() + 15) & ~size_t(15);
        // Drops the packed copy once it is in staging, so processor memory shrinks as the loop
        // goes on.
        u.bytes = std::vector<uint8_t>();
    }
    // The staging buffer dies when this function returns, so the copies must not be left pending
    // past this call.
    if (!recorder.Flush(error))
        return nullptr;
    return net;
}

// Each blob is bound as one storage buffer, so the device's maxStorageBufferRange is the limit
// passed along with BlobBytes. The message from the shared routine is worded to continue with the
// suffix added below.
bool VulkanNetwork::InferShapes(const Shape& input, std::vector<Shape>& shapes, std::string* error) const
{
    const size_t limit = m_device->Physical().limits.maxStorageBufferRange;
    std::string message;
    if (detail::InferShapes(m_layers, int(m_lastUse.size()), input, BlobBytes, limit, shapes, message))
        return true;
    if (error)
        *error = message + " for one storage buffer of the Vulkan device";
    return false;
}

// Each live entry of blobs owns one reference to the buffer it names, and -1 marks a blob not yet
// made or already released. The shapes must be those InferShapes gave for the same input, since
// buffer sizes and dispatch extents are taken from them.
int VulkanNetwork::Record(Recorder& recorder, RunBuffers& buffers, int input,
                          const std::vector<Shape>& shapes, std::string* error) const
{
    std::vector<int> blobs(m_lastUse.size(), -1);
    bool placed = false;
    for (size_t i = 0; i < m_layers.size(); ++i)
    {
        const Layer& layer = m_layers[i];
        if (layer.type == LayerType::Input)
        {
            // The caller's single reference covers the first Input layer; every further one adds
            // its own, because each blob will release one later.
            if (placed)
                buffers.AddRef(input);
            blobs[size_t(layer.outputs[0])] = input;
            placed = true;
        }
        else if (!RecordLayer(i, recorder, buffers, blobs, shapes, error))
            return -1;
        // Inputs are released only after the layer is recorded, so a fresh output cannot land in a
        // buffer the layer still reads. Setting -1 prevents a second release when a layer lists
        // the same blob twice.
        for (int blob : layer.inputs)
            if (m_lastUse[size_t(blob)] == int(i) && blobs[size_t(blob)] >= 0)
            {
                buffers.Release(blobs[size_t(blob)]);
                blobs[size_t(blob)] = -1;
            }
        // An output whose last use is the layer that makes it has no later reader and is dropped
        // at once.
        for (int blob : layer.outputs)
            if (m_lastUse[size_t(blob)] == int(i) && blobs[size_t(blob)] >= 0)
            {
                buffers.Release(blobs[size_t(blob)]);
                blobs[size_t(blob)] = -1;
            }
    }
    // With no Input layer, no blob took over the caller's reference, so it is given back here.
    if (!placed)
        buffers.Release(input);
    return blobs[size_t(m_outputBlob)];
}

// Picks a result buffer, records the dispatches and enters the buffer in blobs with one reference.
// Input and Split return early because their blobs are filled in elsewhere. The push structs are
// passed as raw values, so their member order has to match the shader's block, as the order of the
// bound buffers has to match its bindings.
bool VulkanNetwork::RecordLayer(size_t index, Recorder& recorder, RunBuffers& buffers,
                                std::vector<int>& blobs, const std::vector<Shape>& shapes,
                                std::string* error) const
{
    const Layer& layer = m_layers[index];
    const Weights& weights = m_weights[index];
    // An Input layer has no inputs; index 0 merely keeps the reference valid, and the value goes
    // unused.
    const Shape& in = shapes[size_t(layer.inputs.empty() ? 0 : layer.inputs[0])];
    const Shape& out = shapes[size_t(layer.outputs[0])];
    const auto source = [&](size_t k) -> const Buffer&
    { return buffers.Get(blobs[size_t(layer.inputs[k])]); };
    const auto fresh = [&]() -> int
    {
        const int b = buffers.Acquire(BlobBytes(out), error);
        if (b < 0 && error)
            *error = Title(layer) + ": " + *error;
        return b;
    };
    // The first input's buffer when no live blob but this layer's dying
    // inputs holds it and no input read after the first pass (an Eltwise
    // folding in its third and later inputs) does; else a fresh one.
    const auto inPlace = [&]() -> int
    {
        const int b = blobs[size_t(layer.inputs[0])];
        // For inputs a, b, a the first pass would write its result over a, and the second pass
        // would then read that result instead of a.
        for (size_t k = 2; k < layer.inputs.size(); ++k)
            if (blobs[size_t(layer.inputs[k])] == b)
                return fresh();
        // Counts distinct blobs, as each holds one reference however often it is listed. If a
        // Split left y and z sharing a buffer with two references, a layer where both die has
        // dying = 2 and may overwrite it; if only y dies, 1 differs from 2 and z's data is kept.
        int dying = 0;
        std::vector<int> seen;
        for (int blob : layer.inputs)
            if (m_lastUse[size_t(blob)] == int(index) && blobs[size_t(blob)] == b &&
                std::find(seen.begin(), seen.end(), blob) == seen.end())
            {
                seen.push_back(blob);
                ++dying;
            }
        if (dying > 0 && buffers.Refs(b) == dying)
        {
            // The output needs its own reference, because Record drops those of the dying inputs
            // right after this layer: with one dying input the count goes from 1 to 2 and back to
            // 1.
            buffers.AddRef(b);
            return b;
        }
        return fresh();
    };
    const uint32_t w = U(out.w), h = U(out.h), groups = U(Groups(out.c));
    int result = -1;
    switch (layer.type)
    {
    case LayerType::Input: // placed by Record
        return true;
    case LayerType::Convolution:
    {
        const auto& p = std::get<ConvolutionParams>(layer.params);
        // A convolution reads neighbouring pixels and all input channels, so it cannot write over
        // its input.
        if ((result = fresh()) < 0)
            return false;
        const float a0 = p.activationParams.size() > 0 ? p.activationParams[0] : 0.f;
        const float a1 = p.activationParams.size() > 1 ? p.activationParams[1] : 0.f;
        const std::initializer_list<const Buffer*> bind = {&source(0), &buffers.Get(result),
                                                           weights.values.get(), weights.biases.get()};
        if (p.IsPlain3x3())
        {
            struct
            {
                int w, h, inGroups, outGroups, outChannels, activation;
                float a0, a1;
            } push{out.w, out.h, Groups(in.c), Groups(out.c), out.c, int(p.activation), a0, a1};
            const uint32_t* local = GetShaderInfo(ShaderId::Conv3x3).local;
            // One workgroup covers several pixels and output groups per invocation, so the extents
            // are rounded up to whole tiles and turned back into invocations. If local[0] were 8
            // and kConvPixels 2, tileW would be 16, and a width of 100 would give 7 tiles, or 56.
            const uint32_t tileW = local[0] * kConvPixels, tileH = local[1],
                           tileGroups = local[2] * kConvGroups;
            recorder.Dispatch(ShaderId::Conv3x3, bind, push, (w + tileW - 1) / tileW * local[0],
                              (h + tileH - 1) / tileH * local[1],
                              (groups + tileGroups - 1) / tileGroups * local[2]);
        }
        else
        {
            // The general case carries its whole geometry: 19 four-byte values, 76 bytes, within
            // the 128 bytes of push constants that Vulkan guarantees.
            struct
            {
                int inW, inH, inGroups, outW, outH, outGroups, outChannels, kernelW, kernelH, dilationW,
                    dilationH, strideW, strideH, padLeft, padTop, activation;
                float a0, a1, padValue;
            } push{in.w,         in.h,
                   Groups(in.c), out.w,
                   out.h,        Groups(out.c),
                   out.c,        p.kernelW,
                   p.kernelH,    p.dilationW,
                   p.dilationH,  p.strideW,
                   p.strideH,    p.padLeft,
                   p.padTop,     int(p.activation),
                   a0,           a1,
                   p.padValue};
            recorder.Dispatch(ShaderId::Convolution, bind, push, w, h, groups);
        }
        break;
    }
    case LayerType::PReLU:
    {
        const auto& p = std::get<PReLUParams>(layer.params);
        if ((result = inPlace()) < 0)
            return false;
        struct
        {
            int w, h, channels, shared;
        } push{out.w, out.h, out.c, p.numSlope == 1 ? 1 : 0};
        recorder.Dispatch(ShaderId::PReLU, {&source(0), &buffers.Get(result), weights.values.get()}, push, w,
                          h, groups);
        break;
    }
    case LayerType::Eltwise:
    {
        const auto& p = std::get<EltwiseParams>(layer.params);
        if ((result = inPlace()) < 0)
            return false;
        // No coefficients means a weight of 1 for each input.
        const auto coeff = [&](size_t k) { return p.coeffs.empty() ? 1.f : p.coeffs[k]; };
        struct
        {
            int w, h, channels, op;
            float ca, cb;
        } push{out.w, out.h, out.c, int(p.op), coeff(0), layer.inputs.size() > 1 ? coeff(1) : 0.f};
        // The shader has two input bindings; a lone input fills both, with cb at 0.
        const Buffer& second = layer.inputs.size() > 1 ? source(1) : source(0);
        recorder.Dispatch(ShaderId::Eltwise, {&source(0), &second, &buffers.Get(result)}, push, w, h, groups);
        for (size_t k = 2; k < layer.inputs.size(); ++k)
        {
            // The running result is already weighted, so it enters with 1. For a sum with
            // coefficients 0.5, 0.25 and 2, the first pass gives 0.5a + 0.25b and the second adds
            // 2c.
            push.ca = 1.f;
            push.cb = coeff(k);
            recorder.Dispatch(ShaderId::Eltwise, {&buffers.Get(result), &source(k), &buffers.Get(result)},
                              push, w, h, groups);
        }
        break;
    }
    case LayerType::BinaryOp:
    {
        const auto& p = std::get<BinaryOpParams>(layer.params);
        if ((result = inPlace()) < 0)
            return false;
        struct
        {
            int w, h, channels, op, withScalar;
            float scalar;
        } push{out.w, out.h, out.c, int(p.op), p.withScalar ? 1 : 0, p.b};
        // With a scalar there is no second blob, so the first input is bound again to fill the
        // slot.
        const Buffer& second = p.withScalar ? source(0) : source(1);
        recorder.Dispatch(ShaderId::BinaryOp, {&source(0), &second, &buffers.Get(result)}, push, w, h,
                          groups);
        break;
    }
    case LayerType::Concat:
    {
        if ((result = fresh()) < 0)
            return false;
        int offset = 0;
        for (size_t k = 0; k < layer.inputs.size(); ++k)
        {
            const int channels = shapes[size_t(layer.inputs[k])].c;
            struct
            {
                int w, h, inChannels, outChannels, offset;
            } push{out.w, out.h, channels, out.c, offset};
            // The number of output groups this input touches. At offset 6 with 5 channels it fills
            // channels 6 to 10, in groups 1 and 2: 10 / 4 - 6 / 4 + 1 = 2. Group 1 also holds
            // channels 4 and 5 of an earlier input, so a dispatch has to leave lanes outside its
            // range alone.
            const uint32_t spanned = U((offset + channels - 1) / 4 - offset / 4 + 1);
            recorder.Dispatch(ShaderId::Concat, {&source(k), &buffers.Get(result)}, push, w, h, spanned);
            offset += channels;
        }
        break;
    }
    case LayerType::Split:
        // Nothing is copied: each output shares the input's buffer and holds its own reference.
        // This sharing is why inPlace compares reference counts before overwriting.
        for (int blob : layer.outputs)
        {
            buffers.AddRef(blobs[size_t(layer.inputs[0])]);
            blobs[size_t(blob)] = blobs[size_t(layer.inputs[0])];
        }
        return true;
    case LayerType::Interp:
    {
        const auto& p = std::get<InterpParams>(layer.params);
        // At equal shapes the output shares the input's buffer, with a reference of its own, and
        // no dispatch is recorded.
        if (in == out)
        {
            result = blobs[size_t(layer.inputs[0])];
            buffers.AddRef(result);
            break;
        }
        if ((result = fresh()) < 0)
            return false;
        struct
        {
            int inW, inH, outW, outH, groups;
            float x, y;
        } push{in.w, in.h, out.w, out.h, Groups(out.c), 0.f, 0.f};
        // The two ways to get the step can differ once the output size is rounded: with widthScale
        // 1.5, an input 5 wide and an output 7 wide, the sizes give 0.714 and the scale 0.667,
        // which picks other source pixels.
        if (p.type == ResizeType::Nearest)
        {
            // the step the layer takes: from the sizes when they are given
            push.x = p.outputWidth ? float(in.w) / float(out.w) : 1.f / p.widthScale;
            push.y = p.outputHeight ? float(in.h) / float(out.h) : 1.f / p.heightScale;
            recorder.Dispatch(ShaderId::InterpNearest, {&source(0), &buffers.Get(result)}, push, w, h,
                              groups);
        }
        else
        {
            // Bicubic takes the step from the sizes alone, divided in double and rounded to float
            // once.
            push.x = float(double(in.w) / out.w);
            push.y = float(double(in.h) / out.h);
            recorder.Dispatch(ShaderId::InterpBicubic, {&source(0), &buffers.Get(result)}, push, w, h,
                              groups);
        }
        break;
    }
    case LayerType::PixelShuffle:
    {
        const auto& p = std::get<PixelShuffleParams>(layer.params);
        // Output pixels gather values from other positions and channels of the input, so the
        // result needs a buffer of its own.
        if ((result = fresh()) < 0)
            return false;
        struct
        {
            int inW, inH, outChannels, r, mode;
        } push{in.w, in.h, out.c, p.factor, p.mode};
        recorder.Dispatch(ShaderId::PixelShuffle, {&source(0), &buffers.Get(result)}, push, w, h, groups);
        break;
    }
    }
    // The reference gained from fresh, inPlace or AddRef passes to the output blob here, and
    // Record gives it up at that blob's last use.
    blobs[size_t(layer.outputs[0])] = result;
    return true;
}

} // namespace inference::vulkan
