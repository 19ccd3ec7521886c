// Running a network layer by layer. Before any work, every blob's shape is
// worked out and checked, so a network that does not fit its input fails
// with the layer's name instead of computing garbage. Blobs are views:
// concatenations and splits share planes, and a layer whose input dies with
// it writes its result over that input. A blob's memory goes back to the
// pool right after the last layer that reads it.
#include "CpuSession.h"

#include "Layers.h"
#include "Shapes.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace inference::cpu
{

namespace
{

// No blob may need more than this: a scale or size read from a file cannot
// ask for more memory than a machine holds.
constexpr size_t kMaxBlobBytes = size_t(1) << 36;

} // namespace

CpuSession::CpuSession(const Network& network, const DeviceInfo& device, const Conv3x3Kernel& kernel,
                       int threads)
    : m_device(device), m_outputBlob(network.FindBlob(Network::kOutputBlob)), m_pool(threads)
{
    // Layer by layer, so that no more than one convolution's weights exist
    // twice while they are packed.
    for (const Layer& source : network.GetLayers())
    {
        m_layers.push_back(source);
        Layer& layer = m_layers.back();
        m_fast.emplace_back();
        if (auto* conv = std::get_if<ConvolutionParams>(&layer.params); conv && conv->IsPlain3x3())
        {
            m_fast.back() = std::make_unique<Conv3x3>(*conv, kernel);
            conv->weights = std::vector<float>();
            conv->biases = std::vector<float>();
        }
    }
    m_lastUse = detail::LastUses(m_layers, network.GetBlobCount(), m_outputBlob);

    // A PReLU that alone reads a fast convolution's result is applied by the
    // convolution as it stores: one pass less over the blob.
    std::vector<int> readers(m_lastUse.size(), 0);
    for (const Layer& layer : m_layers)
        for (int blob : layer.inputs)
            ++readers[size_t(blob)];
    m_fused.assign(m_layers.size(), false);
    for (size_t i = 0; i < m_layers.size(); ++i)
    {
        const Layer& layer = m_layers[i];
        if (layer.type != LayerType::PReLU)
            continue;
        const int blob = layer.inputs[0];
        const size_t producer = size_t(network.GetProducer(blob));
        const auto& prelu = std::get<PReLUParams>(layer.params);
        if (m_fast[producer] && readers[size_t(blob)] == 1 && blob != m_outputBlob &&
            (prelu.numSlope == 1 ||
             prelu.numSlope == std::get<ConvolutionParams>(m_layers[producer].params).numOutput))
            m_fused[i] = m_fast[producer]->FusePReLU(prelu);
    }
}

bool CpuSession::Run(const Tensor& input, Tensor& output, std::string* error, RunStats* stats)
{
    output = Tensor();
    std::string message;
    std::vector<Shape> shapes;
    bool ok = false;
    BlobArena arena(m_buffers);
    if (input.w <= 0 || input.h <= 0 || input.c <= 0 ||
        input.data.size() != input.PlaneSize() * size_t(input.c))
        message = "the input tensor is empty or its data does not match its size";
    else if (detail::InferShapes(m_layers, int(m_lastUse.size()), Shape{input.c, input.h, input.w},
                                 BufferBytes, kMaxBlobBytes, shapes, message))
    {
        try
        {
            ok = Forward(input, shapes, arena, output, message);
        }
        catch (const std::bad_alloc&)
        {
            message = "not enough memory for the network's blobs";
            ok = false;
        }
    }
    if (!ok)
    {
        output = Tensor();
        if (error)
            *error = message;
    }
    if (stats)
    {
        stats->peakBlobBytes = arena.PeakBytes();
        stats->heldBytes = m_buffers.IdleBytes();
    }
    return ok;
}

bool CpuSession::Forward(const Tensor& input, const std::vector<Shape>& shapes, BlobArena& arena,
                         Tensor& output, std::string& error)
{
    std::vector<BlobView> blobs(m_lastUse.size());
    // The result goes over the first input whose buffer no blob holds after
    // this layer (views of it may be several, as after a split); else into a
    // fresh buffer.
    const auto target = [&](const Layer& layer, int li, size_t candidates) -> BlobView
    {
        std::vector<int> dying;
        for (int blob : layer.inputs)
            if (m_lastUse[size_t(blob)] == li && std::find(dying.begin(), dying.end(), blob) == dying.end())
                dying.push_back(blob);
        for (size_t k = 0; k < candidates; ++k)
        {
            const BlobView& view = blobs[size_t(layer.inputs[k])];
            if (m_lastUse[size_t(layer.inputs[k])] != li || !view.WholeBuffer())
                continue;
            long holders = 0;
            for (int blob : dying)
                holders +=
                    blobs[size_t(blob)].WholeBuffer() && blobs[size_t(blob)].owners[0] == view.owners[0];
            if (view.owners[0].use_count() == holders)
                return view;
        }
        return arena.Make(shapes[size_t(layer.outputs[0])]);
    };

    for (size_t i = 0; i < m_layers.size(); ++i)
    {
        const Layer& layer = m_layers[i];
        const int li = int(i);
        std::vector<const BlobView*> in;
        for (int blob : layer.inputs)
            in.push_back(&blobs[size_t(blob)]);
        BlobView out;
        switch (layer.type)
        {
        case LayerType::Input:
            out = arena.Make(shapes[size_t(layer.outputs[0])]);
            for (int c = 0; c < input.c; ++c)
                for (int y = 0; y < input.h; ++y)
                    std::memcpy(out.planes[size_t(c)] + y * out.rowStride,
                                input.Plane(c) + size_t(y) * size_t(input.w),
                                size_t(input.w) * sizeof(float));
            break;
        case LayerType::Convolution:
            out = arena.Make(shapes[size_t(layer.outputs[0])]);
            if (m_fast[i])
                m_fast[i]->Run(*in[0], out, m_pool);
            else
                ConvolutionGeneral(std::get<ConvolutionParams>(layer.params), *in[0], out, m_pool);
            break;
        case LayerType::PReLU:
            if (m_fused[i])
                out = *in[0];
            else
            {
                out = target(layer, li, 1);
                PReLU(std::get<PReLUParams>(layer.params), *in[0], out, m_pool);
            }
            break;
        case LayerType::Eltwise:
            out = target(layer, li, in.size());
            Eltwise(std::get<EltwiseParams>(layer.params), in, out, m_pool);
            break;
        case LayerType::BinaryOp:
            out = target(layer, li, in.size());
            BinaryOp(std::get<BinaryOpParams>(layer.params), *in[0], in.size() > 1 ? in[1] : nullptr, out,
                     m_pool);
            break;
        case LayerType::Concat:
            out.shape = shapes[size_t(layer.outputs[0])];
            out.rowStride = in[0]->rowStride;
            for (const BlobView* v : in)
            {
                out.planes.insert(out.planes.end(), v->planes.begin(), v->planes.end());
                out.owners.insert(out.owners.end(), v->owners.begin(), v->owners.end());
            }
            break;
        case LayerType::Split:
            for (int blob : layer.outputs)
                blobs[size_t(blob)] = *in[0];
            break;
        case LayerType::Interp:
            if (shapes[size_t(layer.outputs[0])] == in[0]->shape)
                out = *in[0];
            else
            {
                out = arena.Make(shapes[size_t(layer.outputs[0])]);
                Interp(std::get<InterpParams>(layer.params), *in[0], out, m_pool);
            }
            break;
        case LayerType::PixelShuffle:
            out = arena.Make(shapes[size_t(layer.outputs[0])]);
            PixelShuffle(std::get<PixelShuffleParams>(layer.params), *in[0], out, m_pool);
            break;
        }
        if (layer.type != LayerType::Split)
            blobs[size_t(layer.outputs[0])] = std::move(out);
        for (int blob : layer.inputs)
            if (m_lastUse[size_t(blob)] == li)
                blobs[size_t(blob)].Reset();
        for (int blob : layer.outputs)
            if (m_lastUse[size_t(blob)] == li)
                blobs[size_t(blob)].Reset();
    }

    const BlobView& result = blobs[size_t(m_outputBlob)];
    if (result.Empty())
        return (error = "the network gave no output"), false;
    output = Tensor(result.shape.w, result.shape.h, result.shape.c);
    for (int c = 0; c < output.c; ++c)
        for (int y = 0; y < output.h; ++y)
            std::memcpy(output.Plane(c) + size_t(y) * size_t(output.w),
                        result.planes[size_t(c)] + y * result.rowStride, size_t(output.w) * sizeof(float));
    return true;
}

} // namespace inference::cpu
