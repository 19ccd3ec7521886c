// Exact conversion of IEEE half floats, subnormals and specials included.
#include "Half.h"

#include "tessary/SimdSwitch.h"

#include <cmath>
#include <cstring>

namespace inference::detail
{

float HalfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1fu;
    const uint32_t mantissa = half & 0x3ffu;
    uint32_t bits;
    if (exponent == 0)
    {
        // zero or subnormal: mantissa x 2^-24, exact in float
        float magnitude = float(mantissa) * 5.9604644775390625e-8f;
        std::memcpy(&bits, &magnitude, sizeof bits);
        bits |= sign;
    }
    else if (exponent == 31)
        bits = sign | 0x7f800000u | (mantissa << 13);
    else
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint16_t FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude >= 0x7f800000u) // infinity, NaN (kept quiet)
        return uint16_t(sign | 0x7c00u | (magnitude > 0x7f800000u ? 0x200u : 0u));
    if (magnitude >= 0x477ff000u) // rounds past the largest half
        return uint16_t(sign | 0x7c00u);
    if (magnitude < 0x38800000u) // subnormal half or zero: units of 2^-24, rounded to even
    {
        float scaled;
        const uint32_t unsignedBits = magnitude;
        std::memcpy(&scaled, &unsignedBits, sizeof scaled);
        return uint16_t(sign | uint16_t(std::nearbyint(scaled * 16777216.f)));
    }
    const uint32_t rounded = magnitude + 0xfffu + ((magnitude >> 13) & 1u);
    return uint16_t(sign | ((rounded - 0x38000000u) >> 13));
}

void HalfsToFloats(const uint16_t* in, float* out, size_t count)
{
    static const bool f16c = __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
    if (f16c && SimdEnabled())
        return HalfsToFloatsF16c(in, out, count);
    for (size_t i = 0; i < count; ++i)
        out[i] = HalfToFloat(in[i]);
}

} // namespace inference::detail
