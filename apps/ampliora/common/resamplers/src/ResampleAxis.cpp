// Sampling positions, per-phase integer weights and the per-axis plan.
#include "resamplers/ResampleAxis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int64_t SamplePosition(double sourceStart, double sourceSize, int destSize, int index)
{
    const double centre = sourceStart + (double(index) + 0.5) * sourceSize / double(destSize) - 0.5;
    return static_cast<int64_t>(std::floor(centre * kPhaseCount));
}

namespace {

// The kernel's double weights at one phase, normalised as the engine uses them.
void PhaseWeights(const ResampleKernel& kernel, int phase, double* w)
{
    const int h = (kernel.taps - 1) / 2;
    const double fraction = double(phase) / kPhaseCount;
    double sum = 0;
    for (int j = 0; j < kernel.taps; ++j)
    {
        w[j] = kernel.function(double(j - h) - fraction);
        sum += w[j];
    }
    if (sum >= 0.0001)
        for (int j = 0; j < kernel.taps; ++j)
            w[j] /= sum;
}

constexpr int kMaxTaps = 16;

} // namespace

void ComputePhaseWeights(const ResampleKernel& kernel, int phase, int16_t* weights)
{
    double w[kMaxTaps];
    PhaseWeights(kernel, phase, w);
    double sum = 0;
    int32_t total = 0;
    int largest = 0;
    for (int j = 0; j < kernel.taps; ++j)
    {
        sum += w[j];
        weights[j] = static_cast<int16_t>(std::lround(w[j] * kWeightScale));
        total += weights[j];
        if (std::abs(weights[j]) > std::abs(weights[largest]))
            largest = j;
    }
    // A kernel that vanishes at this phase keeps its weights as they are.
    if (sum >= 0.0001)
        weights[largest] = static_cast<int16_t>(weights[largest] + (kWeightScale - total));
}

WeightBounds ComputeWeightBounds(const ResampleKernel& kernel)
{
    WeightBounds bounds;
    int16_t w[kMaxTaps];
    for (int phase = 0; phase < kPhaseCount; ++phase)
    {
        ComputePhaseWeights(kernel, phase, w);
        double positive = 0, negative = 0;
        for (int j = 0; j < kernel.taps; ++j)
            (w[j] > 0 ? positive : negative) += std::abs(w[j]) / double(kWeightScale);
        bounds.positive = std::max(bounds.positive, positive);
        bounds.negative = std::max(bounds.negative, negative);
    }
    return bounds;
}

bool ResampleAxis::Build(const ResampleKernel& kernel, double sourceStart, double sourceSize, int destSize_)
{
    if (destSize_ < 1 || !(sourceSize > 0) || !std::isfinite(sourceStart) || !std::isfinite(sourceSize))
        return false;
    const int64_t first = SamplePosition(sourceStart, sourceSize, destSize_, 0);
    const int64_t last = SamplePosition(sourceStart, sourceSize, destSize_, destSize_ - 1);
    constexpr int64_t kLimit = int64_t(1) << (30 + kPositionBits);
    if (first < -kLimit || last > kLimit)
        return false;

    const int h = (kernel.taps - 1) / 2;
    taps = kernel.taps;
    destSize = destSize_;
    windowStart = static_cast<int32_t>((first >> kPositionBits) - h);
    windowSize = static_cast<int32_t>((last >> kPositionBits) - (first >> kPositionBits) + taps);
    firstTap.resize(destSize);
    weights.resize(size_t(destSize) * taps);

    // Phases repeat across the axis; each is computed once.
    std::vector<int16_t> table(size_t(kPhaseCount) * taps);
    std::vector<bool> built(kPhaseCount, false);
    for (int i = 0; i < destSize; ++i)
    {
        const int64_t x = SamplePosition(sourceStart, sourceSize, destSize, i);
        const int phase = static_cast<int>(x & (kPhaseCount - 1));
        if (!built[phase])
        {
            ComputePhaseWeights(kernel, phase, &table[size_t(phase) * taps]);
            built[phase] = true;
        }
        firstTap[i] = static_cast<int32_t>((x >> kPositionBits) - h - windowStart);
        std::copy_n(&table[size_t(phase) * taps], taps, &weights[size_t(i) * taps]);
    }
    return true;
}
