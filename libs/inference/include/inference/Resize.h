// Resampling of single planes as the network layer "Interp" computes it, for
// callers that enlarge planes outside a network (the alpha channel).
#pragma once

#include <cstddef>

namespace inference
{

// Bicubic (A = -0.75, pixel centres aligned, taps beyond the edges clamped to
// the edge sample) from a w x h plane to outW x outH; strides in floats.
void ResizeBicubic(const float* in, int w, int h, ptrdiff_t inStride, float* out, int outW, int outH,
                   ptrdiff_t outStride);

} // namespace inference
