// Direct computations of the layers, written from their definitions with
// plain loops over whole tensors: what the back end's results are held to.
#pragma once

#include "inference/Layers.h"
#include "inference/Tensor.h"

#include <vector>

namespace inftest
{

inference::Tensor RefConvolution(const inference::Tensor& in, const inference::ConvolutionParams& p);
inference::Tensor RefPReLU(const inference::Tensor& in, const std::vector<float>& slopes);
// Source index min(int(d x step), size - 1), step a float (the layer's rule).
inference::Tensor RefNearest(const inference::Tensor& in, int outW, int outH, float stepX, float stepY);
// Bicubic with A = -0.75 and every tap clamped to the plane.
inference::Tensor RefBicubic(const inference::Tensor& in, int outW, int outH);
inference::Tensor RefPixelShuffle(const inference::Tensor& in, int r, int mode);
inference::Tensor RefConcat(const std::vector<const inference::Tensor*>& in);

} // namespace inftest
