// The AVX2 build of the unsharp-masking rows (this file is compiled with -mavx2).
#include "UnsharpMaskingRows.h"

#include <algorithm>
#include <cstring>

namespace usmrows_avx2
{
#include "UnsharpMaskingRowsImpl.h"
} // namespace usmrows_avx2
