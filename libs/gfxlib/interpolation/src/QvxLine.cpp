// The reference build of the XL engine's line loops and the choice between
// it and the AVX2 twin.
#include "QvxLine.h"

#include "interpolation/QvxKernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qvxline_ref
{
#include "QvxLineImpl.h"
} // namespace qvxline_ref

QvxLineFunction SelectQvxLine(bool simd)
{
    if (simd && __builtin_cpu_supports("avx2"))
        return &qvxline_avx2::RenderLine;
    return &qvxline_ref::RenderLine;
}
