// The row loops of the K-Ribbon engine behind one function table, chosen once
// per run: the reference build and its AVX2 twin compile the same source
// (KRibbonKernelsImpl.h), and every result is integer arithmetic, so both
// give the same bytes.
#pragma once

#include "kribbon/KRibbonTables.h"

#include <array>
#include <cstdint>

// What the pixel loop of one destination row reads: the analysed band, the
// detail levels and the per-column positions. Read-only during a run's rows.
struct KRibbonRowContext
{
    const KRibbonPhaseTables* tables = nullptr;
    const KRibbonDirection* directions = nullptr;
    int channels = 0;
    bool reduction = false; // the cubic pixel instead of the K-Ribbon pixel
    int detail = 0;

    // The band: stride pixels per row; band row 0 holds region row bandFirst.
    const uint32_t* current = nullptr;
    const uint32_t* edges = nullptr;
    const uint32_t* minimum = nullptr;
    const uint32_t* maximum = nullptr;
    int stride = 0;
    int64_t bandFirst = 0; // region rows
    int64_t regionY = 0;
    // Detail levels 1..3 (index 0..2), level l half the size of level l - 1.
    const uint32_t* level[3] = {};
    int levelStride[3] = {};

    // Per destination column: band column of the position and its phase;
    // with detail, the first tap column and phase on each level, and the
    // noise lattice column, its fraction and the ramp of the fraction.
    int width = 0;
    const int32_t* column = nullptr;
    const int32_t* columnPhase = nullptr;
    const int32_t* levelColumn[3] = {};
    const int32_t* levelPhase[3] = {};
    const uint32_t* noiseHashX[3] = {}; // lattice column x 14629, wrapping
    const int32_t* noiseFracX[3] = {};
    const int32_t* noiseRampX[3] = {};
    int64_t noiseScaleY = 0; // trunc(dh / sh)
};

struct KRibbonKernels
{
    // Edge strength of band row `row` (columns 1 .. width - 2), from the
    // rows above and below.
    void (*edgesRow)(const uint32_t* input, uint32_t* edges, int stride, int width, int32_t laplaceW,
                     int32_t gradientW) = nullptr;
    // Envelopes of a row (columns 2 .. width - 3) from the 5 x 5
    // neighbourhood of current; reads up to 64 bytes past the row's end.
    void (*envelopesRow)(const uint32_t* current, uint32_t* minimum, uint32_t* maximum, int stride, int width,
                         const int32_t* radial) = nullptr;
    // Coarse row of the 2 x 2 means of two fine rows.
    void (*halfRow)(const uint32_t* fine0, const uint32_t* fine1, uint32_t* coarse,
                    int coarseWidth) = nullptr;
    // Coarse row becomes the detail of the fine rows against it.
    void (*detailRow)(const uint32_t* fine0, const uint32_t* fine1, uint32_t* coarse,
                      int coarseWidth) = nullptr;
    // Columns [x0, x1) of the destination row at vertical position y (1/u
    // source pixel) into out[x0 .. x1 - 1].
    void (*pixelRow)(const KRibbonRowContext& context, int64_t y, int x0, int x1, uint32_t* out) = nullptr;
};

// The AVX2 build when simd is set and the processor has AVX2.
KRibbonKernels SelectKRibbonKernels(bool simd);

namespace kribbon_ref
{
KRibbonKernels Select();
}
namespace kribbon_avx2
{
KRibbonKernels Select();
}

// floor(n / d) for 0 <= n < 2^22 and 1 <= d <= 255, by a multiplication:
// ceil(2^32 / d) errs by less than 1/d over that range.
inline constexpr auto kKRibbonReciprocals = []
{
    std::array<uint64_t, 256> r{};
    for (uint64_t d = 1; d < 256; ++d)
        r[d] = ((uint64_t(1) << 32) + d - 1) / d;
    return r;
}();

inline uint32_t KRibbonDivide(uint32_t n, uint32_t d)
{
    return uint32_t((uint64_t(n) * kKRibbonReciprocals[d]) >> 32);
}
