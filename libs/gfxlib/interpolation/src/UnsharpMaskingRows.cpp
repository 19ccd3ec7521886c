// The reference build of the unsharp-masking rows and the choice between it
// and the AVX2 twin.
#include "UnsharpMaskingRows.h"

#include <algorithm>
#include <cstring>

namespace usmrows_ref
{
#include "UnsharpMaskingRowsImpl.h"
} // namespace usmrows_ref

UsmRowsFunction SelectUsmRows(bool simd)
{
    if (simd && __builtin_cpu_supports("avx2"))
        return &usmrows_avx2::SharpenRows;
    return &usmrows_ref::SharpenRows;
}
