// The fast 3x3 convolution (stride 1, one zero pixel of padding): weights
// packed per group of output channels, one kernel per instruction set, the
// best one the processor has chosen at run time.
#pragma once

#include "Blob.h"
#include "ThreadPool.h"
#include "inference/Backend.h"
#include "inference/Layers.h"

#include <string>
#include <vector>

namespace inference::cpu
{

// What a kernel computes: one output row of one group of output channels
// over all input channels.
struct Conv3x3Args
{
    const float* const* in = nullptr; // inChannels framed planes
    int inChannels = 0;
    int w = 0;
    ptrdiff_t rowStride = 0;
    const float* weights = nullptr;           // [inChannels][9][group size]
    const float* bias = nullptr;              // group size
    float* const* out = nullptr;              // group size planes; null past the last output
    Activation activation = Activation::None; // None, ReLU, LeakyReLU or Clip
    float param0 = 0.f, param1 = 0.f;
    const float* slopes = nullptr; // group size: a PReLU after the convolution, fused
};

using Conv3x3Row = void (*)(const Conv3x3Args& args, int y);

struct Conv3x3Kernel
{
    ConvEngine engine;
    int groupSize;
    Conv3x3Row row;
};

// The kernel for an engine, Auto giving the fastest this processor runs (the
// vector ones only while vector paths are switched on). Null with error when
// the processor lacks the instructions.
const Conv3x3Kernel* FindConv3x3Kernel(ConvEngine engine, std::string* error);

class Conv3x3
{
public:
    Conv3x3(const ConvolutionParams& params, const Conv3x3Kernel& kernel);
    // in has params.numInput channels, out params.numOutput of the same size.
    void Run(const BlobView& in, const BlobView& out, ThreadPool& pool) const;

    // Takes over the per-channel slopes of a PReLU that reads only this
    // convolution's result; false when the convolution has an activation.
    bool FusePReLU(const PReLUParams& prelu);

private:
    const Conv3x3Kernel& m_kernel;
    int m_numInput, m_numOutput, m_groups;
    Activation m_activation;
    std::vector<float> m_activationParams;
    std::vector<float> m_packed, m_bias, m_slopes; // padded to whole groups
};

// The kernels of each instruction set.
void Conv3x3RowGeneric(const Conv3x3Args& args, int y);
void Conv3x3RowAvx2(const Conv3x3Args& args, int y);
void Conv3x3RowAvx512(const Conv3x3Args& args, int y);
extern const int kConv3x3GroupGeneric, kConv3x3GroupAvx2, kConv3x3GroupAvx512;

} // namespace inference::cpu
