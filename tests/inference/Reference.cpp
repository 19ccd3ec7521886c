/*
 * Recomputes layer results one element at a time, as expected values for tests. The functions
 * share no state and return a new tensor, so one result can be fed to the next call to mirror a
 * whole network. Convolution and bicubic sum in double and round to float once per output element,
 * which keeps the reference's own rounding error small.
 */
#include "Reference.h"

#include <algorithm>
#include <cmath>

namespace inftest
{

using inference::Activation;
using inference::Tensor;

namespace
{

// The meaning of a depends on the case: the slope for LeakyReLU, the low and high bounds for Clip,
// the scale and offset for HardSwish. The other cases never read it.
double Activate(double v, const inference::ConvolutionParams& p)
{
    const auto& a = p.activationParams;
    switch (p.activation)
    {
    case Activation::None:
        return v;
    case Activation::ReLU:
        return v > 0 ? v : 0;
    case Activation::LeakyReLU:
        return v > 0 ? v : v * a[0];
    case Activation::Clip:
        return std::clamp(v, double(a[0]), double(a[1]));
    case Activation::Sigmoid:
        return 1 / (1 + std::exp(-v));
    case Activation::Mish:
        // A large v overflows exp to infinity; tanh then gives 1 and the result is v, not NaN.
        return v * std::tanh(std::log(1 + std::exp(v)));
    case Activation::HardSwish:
        return v * std::clamp(v * a[0] + a[1], 0.0, 1.0);
    }
    return v;
}

// Weight of a tap at distance x. It is 1 at 0, 0 at 1 and 0 from 2 on. Halfway between pixels the
// four taps weigh -0.09375, 0.59375, 0.59375 and -0.09375, which add to 1, so callers need not
// normalise.
double Cubic(double x)
{
    const double A = -0.75;
    x = std::fabs(x);
    if (x < 1)
        return ((A + 2) * x - (A + 3)) * x * x + 1;
    if (x < 2)
        return ((A * x - 5 * A) * x + 8 * A) * x - 4 * A;
    return 0;
}

} // namespace

Tensor RefConvolution(const Tensor& in, const inference::ConvolutionParams& p)
{
    // The dilated kernel spans dilation * (kernel - 1) + 1 pixels, and the division drops a last
    // partial stride: width 14, padding 1 + 1, kernel 3, stride 2 gives 13 / 2 + 1 = 7.
    const int outW = (in.w + p.padLeft + p.padRight - (p.dilationW * (p.kernelW - 1) + 1)) / p.strideW + 1;
    const int outH = (in.h + p.padTop + p.padBottom - (p.dilationH * (p.kernelH - 1) + 1)) / p.strideH + 1;
    Tensor out(outW, outH, p.numOutput);
    for (int o = 0; o < p.numOutput; ++o)
        for (int y = 0; y < outH; ++y)
            for (int x = 0; x < outW; ++x)
            {
                // biases may be empty when bias is false, so it is read only behind the flag.
                double sum = p.bias ? p.biases[size_t(o)] : 0;
                for (int i = 0; i < p.numInput; ++i)
                    for (int ky = 0; ky < p.kernelH; ++ky)
                        for (int kx = 0; kx < p.kernelW; ++kx)
                        {
                            const int sy = y * p.strideH + ky * p.dilationH - p.padTop;
                            const int sx = x * p.strideW + kx * p.dilationW - p.padLeft;
                            const double v =
                                sy >= 0 && sy < in.h && sx >= 0 && sx < in.w ? in.At(i, sy, sx) : p.padValue;
                            // Weights are ordered by output, input, kernel row, kernel column.
                            // With 3 inputs and a 3x3 kernel, o=1, i=2, ky=1, kx=1 is ((1 * 3 + 2)
                            // * 3 + 1) * 3 + 1 = 49.
                            sum +=
                                v *
                                p.weights[((size_t(o) * p.numInput + i) * p.kernelH + ky) * p.kernelW + kx];
                        }
                out.At(o, y, x) = float(Activate(sum, p));
            }
    return out;
}

Tensor RefPReLU(const Tensor& in, const std::vector<float>& slopes)
{
    Tensor out = in;
    for (int c = 0; c < in.c; ++c)
        for (size_t i = 0; i < in.PlaneSize(); ++i)
        {
            float& v = out.Plane(c)[i];
            // A single slope serves all channels; otherwise there must be one for each channel.
            if (v < 0)
                v *= slopes[slopes.size() == 1 ? 0 : size_t(c)];
        }
    return out;
}

// The product stays in float because its rounding decides which pixel is taken; double could pick
// a neighbour.
Tensor RefNearest(const Tensor& in, int outW, int outH, float stepX, float stepY)
{
    Tensor out(outW, outH, in.c);
    for (int c = 0; c < in.c; ++c)
        for (int y = 0; y < outH; ++y)
            for (int x = 0; x < outW; ++x)
                out.At(c, y, x) = in.At(c, std::min(int(float(y) * stepY), in.h - 1),
                                        std::min(int(float(x) * stepX), in.w - 1));
    return out;
}

Tensor RefBicubic(const Tensor& in, int outW, int outH)
{
    Tensor out(outW, outH, in.c);
    for (int c = 0; c < in.c; ++c)
        for (int y = 0; y < outH; ++y)
            for (int x = 0; x < outW; ++x)
            {
                // Pixel centres are aligned, so positions can be negative: enlarging 4 to 8, x=0
                // maps to -0.25. floor gives -1 where a plain cast would give 0 and shift the
                // taps.
                const double fy = (y + 0.5) * in.h / outH - 0.5, fx = (x + 0.5) * in.w / outW - 0.5;
                const int sy = int(std::floor(fy)), sx = int(std::floor(fx));
                double sum = 0;
                for (int j = -1; j <= 2; ++j)
                    for (int i = -1; i <= 2; ++i)
                        sum += Cubic(fy - (sy + j)) * Cubic(fx - (sx + i)) *
                               in.At(c, std::clamp(sy + j, 0, in.h - 1), std::clamp(sx + i, 0, in.w - 1));
                out.At(c, y, x) = float(sum);
            }
    return out;
}

Tensor RefPixelShuffle(const Tensor& in, int r, int mode)
{
    const int outC = in.c / (r * r);
    Tensor out(in.w * r, in.h * r, outC);
    for (int c = 0; c < outC; ++c)
        for (int y = 0; y < out.h; ++y)
            for (int x = 0; x < out.w; ++x)
            {
                const int i = y % r, j = x % r;
                // Mode 0 keeps the r * r sources of an output channel together; other modes group
                // by position in the block. For r=2, outC=3, c=1, i=1, j=0 the source is 6 in mode
                // 0, else 7.
                const int source = mode == 0 ? c * r * r + i * r + j : (i * r + j) * outC + c;
                out.At(c, y, x) = in.At(source, y / r, x / r);
            }
    return out;
}

Tensor RefConcat(const std::vector<const Tensor*>& in)
{
    int channels = 0;
    for (const Tensor* t : in)
        channels += t->c;
    // The list must not be empty, and the first tensor sets the plane size the others must share.
    Tensor out(in[0]->w, in[0]->h, channels);
    int at = 0;
    for (const Tensor* t : in)
        for (int c = 0; c < t->c; ++c, ++at)
            std::copy(t->Plane(c), t->Plane(c) + t->PlaneSize(), out.Plane(at));
    return out;
}

} // namespace inftest
