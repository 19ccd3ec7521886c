// Reduction of the block and ringing artefacts of compressed images on
// 16-bit samples: flat areas are smoothed, edges are smoothed along their
// direction only, and overshoot beyond the local range is held back.
#pragma once

#include <cstdint>

// Extra input pixels the line kernel needs on every side of the output.
constexpr int kJpegArtifactMargin = 3;

// One output line of width pixels. rows holds the seven input rows y - 3 ..
// y + 3, each starting kJpegArtifactMargin pixels left of the output line,
// with stride 16-bit samples per pixel; the first c (at most 16) are colour
// samples. amount (0..1) mixes the result with the input: 0 returns the
// input unchanged.
void ReduceJpegArtifactsLine(const uint16_t* const* rows, int stride, int c, double amount, uint16_t* destination,
                             int width);
