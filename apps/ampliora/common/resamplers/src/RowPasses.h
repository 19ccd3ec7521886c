// The row loops of the kernel engine behind one function table, chosen once
// per run: the reference build and its AVX2 twin compile the same templates
// (RowPassesImpl.h), so both give the same bytes.
#pragma once

#include <cstdint>

// A pass across one row: out[c * s + k] for each destination column c is the
// weighted sum of the row's samples at columns firstTap[c] - tapOffset ..
// + taps - 1. From samples it gives int32_t sums at 16-bit scale, unclamped
// (ringing may leave the sample range); from int32_t sums it gives samples,
// rounded and clamped.
using HorizontalPassFn = void (*)(const void* row, const int32_t* firstTap, int32_t tapOffset, const int16_t* weights,
                                  int destWidth, int taps, int samples, void* out);
// A pass down rows: out[i] = the weighted sum of rows[0 .. taps - 1][i], with
// the same conversions.
using VerticalPassFn = void (*)(const void* const* rows, const int16_t* weights, int taps, int64_t count, void* out);

// Horizontal then vertical for enlargements, vertical then horizontal for
// reductions: each order does its wide pass on the fewer rows.
struct RowPasses
{
    HorizontalPassFn horizontalFirst = nullptr; // samples -> int32_t
    VerticalPassFn verticalSecond = nullptr;    // int32_t -> samples
    VerticalPassFn verticalFirst = nullptr;     // samples -> int32_t
    HorizontalPassFn horizontalSecond = nullptr; // int32_t -> samples
};

// The passes for 8- or 16-bit samples, samplesPerPixel (1 or more) and the
// horizontal axis's taps (1 or more); the AVX2 build when simd is set and the
// processor has AVX2.
// Null functions for another bit depth.
RowPasses SelectRowPasses(int bitsPerSample, int samplesPerPixel, int taps, bool simd);

// One output line of the unsharp mask: window[u] (u < n = 2 * half + 1) are
// the padded input lines (width + 2 * half pixels). The blur is the separable
// Gaussian of the n weights gauss (summing to 16384, applied down and then
// across); each sample becomes c + amount / 4096 * (c - blur), kept within a
// fifth below the minimum and a fifth of the headroom above the maximum of the
// 5 x 5 neighbourhood of the centre. scratch holds 3 x (width + 2 * half) x
// samples plus 3 x width x samples values.
using UnsharpLineFn = void (*)(const void* const* window, int half, const int32_t* gauss, int32_t amount, int width,
                               int samples, int32_t* scratch, void* out);
// For 8 or 16 bits; null otherwise.
UnsharpLineFn SelectUnsharpLine(int bitsPerSample, bool simd);

// The same tables from one build; defined by each twin.
namespace rowpass_ref {
RowPasses Select(int bitsPerSample, int samplesPerPixel, int taps);
UnsharpLineFn SelectUnsharp(int bitsPerSample);
}
namespace rowpass_avx2 {
RowPasses Select(int bitsPerSample, int samplesPerPixel, int taps);
UnsharpLineFn SelectUnsharp(int bitsPerSample);
}
