// Half-precision weights to float (F16C where the processor has it) and back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace inference::detail
{

float HalfToFloat(uint16_t half);
// Rounded to nearest even; beyond the half range to infinity, NaN kept.
uint16_t FloatToHalf(float value);
void HalfsToFloats(const uint16_t* in, float* out, size_t count);

// The F16C twin; only called where the processor supports it.
void HalfsToFloatsF16c(const uint16_t* in, float* out, size_t count);

} // namespace inference::detail
