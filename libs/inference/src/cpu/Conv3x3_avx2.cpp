// AVX2 with FMA: 4 output channels x 3 vectors of 8 pixels, 12 of the 16
// registers, the loaded inputs in 3 more.
#include "Conv3x3Kernel.h"

#include <immintrin.h>

namespace inference::cpu
{

namespace
{

// Supplies the 8-lane vector operations from which the shared kernel template builds the AVX2 row
// function. The group size set here also reaches the weight packing through the exported constant,
// so both sides agree on the layout.
struct V256
{
    using T = __m256;
    static constexpr int kLanes = 8;
    static T Load(const float* p) { return _mm256_loadu_ps(p); }
    static void Store(float* p, T v) { _mm256_storeu_ps(p, v); }
    static void StoreN(float* p, T v, int n)
    {
        // Lane i is written where n > i, so n = 3 stores lanes 0 to 2 and leaves the memory behind
        // them untouched.
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        _mm256_maskstore_ps(p, _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lanes), v);
    }
    static T Set1(float x) { return _mm256_set1_ps(x); }
    static T Zero() { return _mm256_setzero_ps(); }
    static T Fma(T a, T b, T c) { return _mm256_fmadd_ps(a, b, c); }
    static T Max(T a, T b) { return _mm256_max_ps(a, b); }
    static T Min(T a, T b) { return _mm256_min_ps(a, b); }
    static T Leaky(T x, T slope)
    {
        // The ordered compare is false for NaN, which therefore passes through unscaled.
        return _mm256_blendv_ps(x, _mm256_mul_ps(x, slope), _mm256_cmp_ps(x, Zero(), _CMP_LT_OQ));
    }
};

constexpr int kGroup = 4;

} // namespace

const int kConv3x3GroupAvx2 = kGroup;

void Conv3x3RowAvx2(const Conv3x3Args& args, int y)
{
    Conv3x3RowOf<V256, kGroup, 3>(args, y);
}

} // namespace inference::cpu
