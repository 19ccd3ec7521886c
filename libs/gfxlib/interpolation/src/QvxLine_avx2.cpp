// The AVX2 build of the XL engine's line loops (this file is compiled with
// -mavx2 and without fused multiply-add, so its floating point matches the
// reference build's).
#include "QvxLine.h"

#include "interpolation/QvxKernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qvxline_avx2
{
#include "QvxLineImpl.h"
} // namespace qvxline_avx2
