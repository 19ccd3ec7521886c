// The reference build of the row loops and the run-time choice between it
// and the AVX2 twin.
#include "KRibbonKernels.h"

#include <algorithm>
#include <cstdlib>

namespace kribbon_ref
{
#include "KRibbonKernelsImpl.h"
} // namespace kribbon_ref

KRibbonKernels SelectKRibbonKernels(bool simd)
{
    if (simd && __builtin_cpu_supports("avx2"))
        return kribbon_avx2::Select();
    return kribbon_ref::Select();
}
