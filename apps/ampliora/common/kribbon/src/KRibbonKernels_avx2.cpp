// The AVX2 build of the row loops (this file is compiled with -mavx2).
#include "KRibbonKernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>

namespace kribbon_avx2
{
#include "KRibbonKernelsImpl.h"
} // namespace kribbon_avx2
