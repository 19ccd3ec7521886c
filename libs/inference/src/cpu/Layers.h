// The layers of the processor back end other than the fast convolution. Each
// writes the interior of out, which may be one of its inputs (in place).
#pragma once

#include "Blob.h"
#include "ThreadPool.h"
#include "inference/Layers.h"

#include <vector>

namespace inference::cpu
{

// Any kernel, stride, dilation and padding, computed directly.
void ConvolutionGeneral(const ConvolutionParams& p, const BlobView& in, const BlobView& out,
                        ThreadPool& pool);
void PReLU(const PReLUParams& p, const BlobView& in, const BlobView& out, ThreadPool& pool);
void Eltwise(const EltwiseParams& p, const std::vector<const BlobView*>& in, const BlobView& out,
             ThreadPool& pool);
// b is null when the layer takes a scalar.
void BinaryOp(const BinaryOpParams& p, const BlobView& a, const BlobView* b, const BlobView& out,
              ThreadPool& pool);
void Interp(const InterpParams& p, const BlobView& in, const BlobView& out, ThreadPool& pool);
void PixelShuffle(const PixelShuffleParams& p, const BlobView& in, const BlobView& out, ThreadPool& pool);

} // namespace inference::cpu
