// Convolutions outside the 3x3 form, one output value at a time: simple and
// exact rather than fast, since the networks of this system do not use them.
#include "Activation.h"
#include "Layers.h"
#include "Parallel.h"

namespace inference::cpu
{

// Computes each output value directly as the bias plus the weighted sum over all input channels
// and kernel taps, then applies the activation. Bands of rows of one output channel are the unit
// of work, and no value depends on another output, so the split does not change the result. Input
// is still read after output rows are written, so out must not share planes with in.
void ConvolutionGeneral(const ConvolutionParams& p, const BlobView& in, const BlobView& out, ThreadPool& pool)
{
    const int inW = in.shape.w, inH = in.shape.h, outW = out.shape.w;
    const size_t taps = size_t(p.kernelW) * size_t(p.kernelH);
    ForEachRowBand(pool, p.numOutput, out.shape.h,
                   [&](int o, int y0, int y1)
                   {
                       // Weights are ordered [output][input][ky][kx], so each output's filter
                       // starts numInput * taps floats after the one before.
                       const float* filter = p.weights.data() + size_t(o) * size_t(p.numInput) * taps;
                       for (int y = y0; y < y1; ++y)
                       {
                           float* row = out.planes[size_t(o)] + y * out.rowStride;
                           for (int x = 0; x < outW; ++x)
                           {
                               float sum = p.bias ? p.biases[size_t(o)] : 0.f;
                               for (int i = 0; i < p.numInput; ++i)
                               {
                                   const float* plane = in.planes[size_t(i)];
                                   const float* k = filter + size_t(i) * taps;
                                   for (int ky = 0; ky < p.kernelH; ++ky)
                                   {
                                       // Maps the tap back to an input row: with stride 2,
                                       // dilation 1 and padTop 1, output row 0 reads from row -1
                                       // and output row 1 from row 1.
                                       const int sy = y * p.strideH + ky * p.dilationH - p.padTop;
                                       for (int kx = 0; kx < p.kernelW; ++kx)
                                       {
                                           const int sx = x * p.strideW + kx * p.dilationW - p.padLeft;
                                           // Tested before the plane is indexed, since padding
                                           // puts taps on negative or too large positions; those
                                           // take padValue, which still gets multiplied by the
                                           // weight.
                                           const bool inside = sy >= 0 && sy < inH && sx >= 0 && sx < inW;
                                           sum += (inside ? plane[sy * in.rowStride + sx] : p.padValue) *
                                                  k[ky * p.kernelW + kx];
                                       }
                                   }
                               }
                               row[x] = Activate(sum, p.activation, p.activationParams.data());
                           }
                       }
                   });
}

} // namespace inference::cpu
