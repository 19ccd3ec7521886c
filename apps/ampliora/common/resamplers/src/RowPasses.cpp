// The reference build of the row loops and the run-time choice between it
// and the AVX2 twin.
#include "RowPasses.h"

namespace rowpass_ref {
#include "RowPassesImpl.h"

RowPasses Select(int bitsPerSample, int samplesPerPixel, int taps)
{
    return SelectFor(bitsPerSample, samplesPerPixel, taps);
}

UnsharpLineFn SelectUnsharp(int bitsPerSample)
{
    return UnsharpFor(bitsPerSample);
}
} // namespace rowpass_ref

RowPasses SelectRowPasses(int bitsPerSample, int samplesPerPixel, int taps, bool simd)
{
    if (samplesPerPixel < 1 || taps < 1)
        return {};
    if (simd && __builtin_cpu_supports("avx2"))
        return rowpass_avx2::Select(bitsPerSample, samplesPerPixel, taps);
    return rowpass_ref::Select(bitsPerSample, samplesPerPixel, taps);
}

UnsharpLineFn SelectUnsharpLine(int bitsPerSample, bool simd)
{
    if (simd && __builtin_cpu_supports("avx2"))
        return rowpass_avx2::SelectUnsharp(bitsPerSample);
    return rowpass_ref::SelectUnsharp(bitsPerSample);
}
