// Eight halves per instruction; the tail through the exact scalar path.
#include "Half.h"

#include <immintrin.h>

namespace inference::detail
{

void HalfsToFloatsF16c(const uint16_t* in, float* out, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
    for (; i < count; ++i)
        out[i] = HalfToFloat(in[i]);
}

} // namespace inference::detail
