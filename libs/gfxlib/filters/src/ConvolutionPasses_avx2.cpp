// The AVX2 build of the convolution passes (this file is compiled with -mavx2).
#include "ConvolutionPasses.h"

#include <algorithm>
#include <limits>

namespace convpass_avx2 {
#include "ConvolutionPassesImpl.h"
} // namespace convpass_avx2
