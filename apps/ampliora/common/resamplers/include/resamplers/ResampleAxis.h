// One axis of the separable kernel resampler: where each destination sample
// falls in the source, which source samples its taps read and with which
// integer weights.
#pragma once

#include "resamplers/ResampleKernels.h"

#include <cstdint>
#include <vector>

// Positions are in 1/4096 source pixel; the 12-bit fraction picks the phase.
inline constexpr int kPositionBits = 12;
inline constexpr int kPhaseCount = 1 << kPositionBits;
// Integer weights: 1.0 is 16384.
inline constexpr int kWeightBits = 14;
inline constexpr int32_t kWeightScale = 1 << kWeightBits;

// Position of the centre of destination sample `index` in the source, in
// 1/4096 source pixel, with source sample i centred at i * 4096: floor(4096 *
// (sourceStart + (index + 0.5) * sourceSize / destSize - 0.5)). Each index is
// computed on its own, so no error accumulates across a large output.
int64_t SamplePosition(double sourceStart, double sourceSize, int destSize, int index);

// Integer weights of the kernel's taps at one phase (0 .. 4095): tap j sits at
// distance (j - h) - phase / 4096 from the sampling position, h = (taps - 1) / 2.
// The double weights are normalised to sum to 1 (when their sum is at least
// 0.0001), rounded, and the rounding residue goes to the largest weight, so the
// integer weights sum to exactly kWeightScale.
void ComputePhaseWeights(const ResampleKernel& kernel, int phase, int16_t* weights);

// How much an axis widens the kernel: by the reduction factor sourceSize /
// destSize when it reduces, so that every source sample contributes and fine
// detail averages out instead of aliasing; 1 when it enlarges or keeps the
// size, and always for Nearest Neighbour, which samples by definition.
double KernelWidening(const ResampleKernel& kernel, double sourceSize, int destSize);

// The largest sums of the positive weights and of the magnitudes of the
// negative weights over every phase of a kernel, as multiples of 1.0; they
// bound the accumulators of the row passes.
struct WeightBounds
{
    double positive = 0;
    double negative = 0;
};
WeightBounds ComputeWeightBounds(const ResampleKernel& kernel);

// What the source holds along an axis: `size` samples, and the rule by which
// its accessor supplies positions outside them (EdgeMode: kEdgeMirror,
// kEdgeClamp, kEdgeWrap). A size of 0 stands for an unknown extent.
struct AxisExtent
{
    int size = 0;
    int edgeMode = 1;
};

struct ResampleAxis
{
    int taps = 0; // the kernel's taps, or about 2 x support x widening when reducing
    int destSize = 0;
    // The source samples the taps read: [windowStart, windowStart + windowSize),
    // from the lowest first tap to the highest last one, so every tap with
    // weight lies inside it.
    int32_t windowStart = 0;
    int32_t windowSize = 0;
    std::vector<int32_t> firstTap; // per destination sample, relative to windowStart
    std::vector<int16_t> weights;  // per destination sample, taps weights

    // Plans the axis. Enlargements read the kernel's taps at the phase of
    // each sample; reductions read K(d / f) at every source sample within
    // support x f of the sampling position, f = KernelWidening, normalised
    // and rounded as the phase weights are.
    //
    // With a known extent, the weight of a tap outside the source goes to the
    // sample that the edge rule supplies there (clamp and mirror), or a
    // sample's taps move by whole periods (wrap), so the window stays within
    // the source (wrap: the source and one kernel width) however far the
    // source rectangle reaches beyond it; the sums are the same, tap for tap,
    // and at most `size` taps remain. First taps then need not grow with the
    // destination sample.
    //
    // False (axis unchanged) when destSize < 1, sourceSize is not above 0, a
    // value is not finite, or a position leaves the 32-bit range.
    bool Build(const ResampleKernel& kernel, double sourceStart, double sourceSize, int destSize,
               const AxisExtent& extent = {});
};
