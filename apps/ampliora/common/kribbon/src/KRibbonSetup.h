// The set-up of a K-Ribbon run from its params: band size, phase count,
// source region and the fixed-point positions of destination rows and columns.
#pragma once

#include "kribbon/KRibbonEngine.h"

#include <cstdint>

struct KRibbonSetup
{
    KRibbonGeometry geometry;
    float sourceWidth = 0, sourceHeight = 0;
    int destWidth = 0, destHeight = 0;
    // The region the run reads, in source pixels: 32 pixels beyond the source
    // area on every side.
    int64_t regionX = 0, regionY = 0, regionHeight = 0;
    // Positions in 1/u source pixel with 2^(phaseBits - 4) extra bits in the
    // steps, so that no error piles up across a large output.
    int64_t rowStart = 0, rowStep = 0;
    int64_t columnStart = 0, columnStep = 0;
    int stepShift = 0;

    // The centre of destination row t (column i) mapped into the source.
    int64_t RowPosition(int64_t t) const { return rowStart + ((rowStep * t) >> stepShift); }
    int64_t ColumnPosition(int64_t i) const { return columnStart + ((i * columnStep) >> stepShift); }
};

// False (geometry not valid) for sizes that are not finite and positive,
// channels outside 1..4, or sizes so large that positions would overflow.
bool MakeKRibbonSetup(const KRibbonParams& params, KRibbonSetup& setup);
