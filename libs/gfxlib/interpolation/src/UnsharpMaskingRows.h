// The rows of the unsharp-masking filter: the two-dimensional kernel and the
// halo limiter over one output line, compiled twice from one source
// (UnsharpMaskingRowsImpl.h), for the reference build and for AVX2, with the
// same results.
#pragma once

#include <cstdint>
#include <vector>

struct UsmRowsJob
{
    // the n rows of the window, each from half pixels left of the line to
    // half pixels right of it
    const uint8_t* const* rows = nullptr;
    int size = 0;                    // kernel size n = 2 half + 1
    const int32_t* kernel = nullptr; // n x n, row by row, mirrored across both axes
    int64_t count = 0;               // output samples of the line (pixels x samples)
    int samples = 0;                 // samples per pixel: the distance of neighbouring pixels
    int bits = 16;                   // 8 or 16
    void* out = nullptr;
};

struct UsmRowsScratch
{
    struct Tap
    {
        int32_t weight;
        int64_t left, right; // the samples it multiplies, in the pair rows
    };
    std::vector<int32_t> sums, low, high, down, pairs;
    std::vector<Tap> taps;
};

using UsmRowsFunction = void (*)(const UsmRowsJob&, UsmRowsScratch&);

// The AVX2 build when vector paths are enabled and the processor has AVX2,
// else the reference build.
UsmRowsFunction SelectUsmRows(bool simd);

namespace usmrows_ref
{
void SharpenRows(const UsmRowsJob& job, UsmRowsScratch& scratch);
}
namespace usmrows_avx2
{
void SharpenRows(const UsmRowsJob& job, UsmRowsScratch& scratch);
}
