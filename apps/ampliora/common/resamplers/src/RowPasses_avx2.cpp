// The AVX2 build of the row loops (this file is compiled with -mavx2).
#include "RowPasses.h"

namespace rowpass_avx2 {
#include "RowPassesImpl.h"

RowPasses Select(int bitsPerSample, int samplesPerPixel, int taps)
{
    return SelectFor(bitsPerSample, samplesPerPixel, taps);
}

UnsharpLineFn SelectUnsharp(int bitsPerSample)
{
    return UnsharpFor(bitsPerSample);
}
} // namespace rowpass_avx2
