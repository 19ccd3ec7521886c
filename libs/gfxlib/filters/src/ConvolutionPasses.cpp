// The reference build of the convolution passes and the run-time choice
// between it and the AVX2 twin.
#include "ConvolutionPasses.h"

#include "tessary/SimdSwitch.h"

#include <algorithm>
#include <limits>

namespace convpass_ref {
#include "ConvolutionPassesImpl.h"
} // namespace convpass_ref

const ConvolutionPasses& SelectConvolutionPasses()
{
    if (SimdEnabled() && __builtin_cpu_supports("avx2"))
        return convpass_avx2::Passes();
    return convpass_ref::Passes();
}
