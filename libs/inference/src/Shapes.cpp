// Shapes follow the layers' definitions; sizes are computed in 64 bits and
// capped at 2^30 per side, so no file can make them wrap.
#include "Shapes.h"

namespace inference::detail
{

namespace
{

// The layer's type and own name, which InferShapes puts in front of its error messages.
std::string Title(const Layer& layer)
{
    return std::string(LayerTypeName(layer.type)) + " " + layer.name;
}

std::string ShapeText(const Shape& s)
{
    return std::to_string(s.c) + " x " + std::to_string(s.h) + " x " + std::to_string(s.w);
}

// The double product only tests the range: 2^30 or more gives -1, which the Interp case rejects as
// a side below 1. The size returned is the float product cut toward zero, so 5 at scale 1.5 gives
// 7.
int OutputSize(int in, float scale)
{
    const double size = double(in) * double(scale);
    return size >= 1 << 30 ? -1 : int(float(in) * scale);
}

} // namespace

// One pass in list order, so a layer must come after those that make its inputs, and blob indices
// must lie below blobCount. On failure the shapes worked out so far stay in the vector.
bool InferShapes(const std::vector<Layer>& layers, int blobCount, const Shape& input, BlobBytes bytes,
                 size_t maxBytes, std::vector<Shape>& shapes, std::string& error)
{
    shapes.assign(size_t(blobCount), Shape());
    for (const Layer& layer : layers)
    {
        // Returns false so that a case can set the error and leave in one statement.
        const auto fail = [&](const std::string& what)
        {
            error = Title(layer) + ": " + what;
            return false;
        };
        // The first input's shape is also the default result, which PReLU, Eltwise, BinaryOp and
        // Split keep unchanged.
        const Shape in = layer.inputs.empty() ? Shape() : shapes[size_t(layer.inputs[0])];
        Shape out = in;
        switch (layer.type)
        {
        case LayerType::Input:
        {
            const auto& p = std::get<InputParams>(layer.params);
            out = input;
            // A zero in the layer's own size accepts whatever the input has on that side.
            if ((p.c && p.c != input.c) || (p.h && p.h != input.h) || (p.w && p.w != input.w))
                return fail("takes " + std::to_string(p.c) + " x " + std::to_string(p.h) + " x " +
                            std::to_string(p.w) + ", not " + ShapeText(out));
            break;
        }
        case LayerType::Convolution:
        {
            const auto& p = std::get<ConvolutionParams>(layer.params);
            if (in.c != p.numInput)
                return fail("takes " + std::to_string(p.numInput) + " channels, not " + std::to_string(in.c));
            // The span is the reach of the dilated kernel: 3 taps at dilation 2 cover 5 samples.
            // With 8 samples, 1 of padding on each side and stride 2, the width is (8 + 2 - 5) / 2
            // + 1 = 3.
            const int64_t spanW = int64_t(p.dilationW) * (p.kernelW - 1) + 1;
            const int64_t spanH = int64_t(p.dilationH) * (p.kernelH - 1) + 1;
            const int64_t w = (int64_t(in.w) + p.padLeft + p.padRight - spanW) / p.strideW + 1;
            const int64_t h = (int64_t(in.h) + p.padTop + p.padBottom - spanH) / p.strideH + 1;
            // The span is tested on its own because division cuts toward zero: an input one sample
            // short at stride 2 would give -1 / 2 + 1 = 1 and look valid.
            if (int64_t(in.w) + p.padLeft + p.padRight < spanW ||
                int64_t(in.h) + p.padTop + p.padBottom < spanH || w > 1 << 30 || h > 1 << 30)
                return fail("a " + std::to_string(in.h) + " x " + std::to_string(in.w) +
                            " input does not fit the kernel");
            out = Shape{p.numOutput, int(h), int(w)};
            break;
        }
        case LayerType::PReLU:
        {
            const auto& p = std::get<PReLUParams>(layer.params);
            // Either one slope shared by all channels or one per channel.
            if (p.numSlope != 1 && p.numSlope != in.c)
                return fail("has " + std::to_string(p.numSlope) + " slopes for " + std::to_string(in.c) +
                            " channels");
            break;
        }
        case LayerType::Eltwise:
        case LayerType::BinaryOp:
            for (int blob : layer.inputs)
                if (!(shapes[size_t(blob)] == in))
                    return fail("inputs of different shapes (" + ShapeText(in) + " and " +
                                ShapeText(shapes[size_t(blob)]) + ")");
            break;
        case LayerType::Concat:
            // Only the channels add up, so 3 and 5 give 8; height and width must match the first
            // input's.
            out.c = 0;
            for (int blob : layer.inputs)
            {
                const Shape& s = shapes[size_t(blob)];
                if (s.h != in.h || s.w != in.w)
                    return fail("inputs of different sizes (" + ShapeText(in) + " and " + ShapeText(s) + ")");
                out.c += s.c;
            }
            break;
        case LayerType::Split:
            break;
        case LayerType::Interp:
        {
            const auto& p = std::get<InterpParams>(layer.params);
            // A fixed size counts only when both sides are set; otherwise both come from the
            // scales.
            if (p.outputWidth && p.outputHeight)
                out = Shape{in.c, p.outputHeight, p.outputWidth};
            else
                out = Shape{in.c, OutputSize(in.h, p.heightScale), OutputSize(in.w, p.widthScale)};
            if (out.h < 1 || out.w < 1)
                return fail("gives no valid size from " + ShapeText(in));
            break;
        }
        case LayerType::PixelShuffle:
        {
            const auto& p = std::get<PixelShuffleParams>(layer.params);
            const int64_t r = p.factor;
            // The sides are checked in 64 bits before they are narrowed to int below. A factor of
            // 2 turns 12 x 10 x 10 into 3 x 20 x 20.
            if (in.c % (r * r) != 0 || int64_t(in.h) * r > 1 << 30 || int64_t(in.w) * r > 1 << 30)
                return fail(ShapeText(in) + " does not shuffle by " + std::to_string(r));
            out = Shape{int(in.c / (r * r)), int(in.h * r), int(in.w * r)};
            break;
        }
        }
        // Runs for every layer before its shape is stored, so later layers only build on sizes the
        // back end can hold.
        const size_t size = bytes(out);
        if (size == 0 || size > maxBytes)
            return fail("a blob of " + ShapeText(out) + " is too large");
        for (int blob : layer.outputs)
            shapes[size_t(blob)] = out;
    }
    return true;
}

std::vector<int> LastUses(const std::vector<Layer>& layers, int blobCount, int outputBlob)
{
    std::vector<int> last(size_t(blobCount), -1);
    for (size_t i = 0; i < layers.size(); ++i)
    {
        // Later layers overwrite earlier ones: a blob read by layers 2 and 5 ends with 5.
        for (int blob : layers[i].inputs)
            last[size_t(blob)] = int(i);
        for (int blob : layers[i].outputs)
            if (last[size_t(blob)] < 0)
                last[size_t(blob)] = int(i); // never read: freed at once
    }
    // One past the last layer index, so no layer counts as the final reader. Set after the loop to
    // override any reads found there.
    last[size_t(outputBlob)] = int(layers.size());
    return last;
}

} // namespace inference::detail
