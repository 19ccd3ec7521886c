// AVX-512: 8 output channels x 3 vectors of 16 pixels, 24 of the 32 registers.
#include "Conv3x3Kernel.h"

#include <immintrin.h>

namespace inference::cpu
{

namespace
{

// Gives the shared kernel template 16-lane operations and exports the group size that the packing
// must use with it. The intrinsics used need no more than AVX-512F, the one feature tested before
// this kernel is chosen.
struct V512
{
    using T = __m512;
    static constexpr int kLanes = 16;
    static T Load(const float* p) { return _mm512_loadu_ps(p); }
    static void Store(float* p, T v) { _mm512_storeu_ps(p, v); }
    // The low n bits select the lanes: n = 5 gives mask 31, and nothing past the fifth float is
    // written.
    static void StoreN(float* p, T v, int n) { _mm512_mask_storeu_ps(p, __mmask16((1u << n) - 1), v); }
    static T Set1(float x) { return _mm512_set1_ps(x); }
    static T Zero() { return _mm512_setzero_ps(); }
    static T Fma(T a, T b, T c) { return _mm512_fmadd_ps(a, b, c); }
    static T Max(T a, T b) { return _mm512_max_ps(a, b); }
    static T Min(T a, T b) { return _mm512_min_ps(a, b); }
    static T Leaky(T x, T slope)
    {
        // Lanes with a clear mask bit are copied from the first x, so only negative values are
        // multiplied.
        return _mm512_mask_mul_ps(x, _mm512_cmp_ps_mask(x, Zero(), _CMP_LT_OQ), x, slope);
    }
};

constexpr int kGroup = 8;

} // namespace

const int kConv3x3GroupAvx512 = kGroup;

void Conv3x3RowAvx512(const Conv3x3Args& args, int y)
{
    Conv3x3RowOf<V512, kGroup, 3>(args, y);
}

} // namespace inference::cpu
