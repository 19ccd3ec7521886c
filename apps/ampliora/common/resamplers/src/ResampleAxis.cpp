// Sampling positions, per-phase integer weights and the per-axis plan.
#include "resamplers/ResampleAxis.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

int64_t SamplePosition(double sourceStart, double sourceSize, int destSize, int index)
{
    const double centre = sourceStart + (double(index) + 0.5) * sourceSize / double(destSize) - 0.5;
    return static_cast<int64_t>(std::floor(centre * kPhaseCount));
}

namespace {

constexpr int kMaxTaps = 16;

// Rounds double weights (normalised when their sum is at least 0.0001) to
// integers; the rounding residue goes to the largest weight, so normalised
// weights sum to exactly kWeightScale.
void RoundWeights(double* w, int n, int16_t* weights)
{
    double sum = 0;
    for (int j = 0; j < n; ++j)
        sum += w[j];
    // A kernel that vanishes at this position keeps its weights as they are.
    const bool normalise = sum >= 0.0001;
    int32_t total = 0;
    int largest = 0;
    for (int j = 0; j < n; ++j)
    {
        weights[j] = static_cast<int16_t>(std::lround((normalise ? w[j] / sum : w[j]) * kWeightScale));
        total += weights[j];
        if (std::abs(weights[j]) > std::abs(weights[largest]))
            largest = j;
    }
    if (normalise)
        weights[largest] = static_cast<int16_t>(weights[largest] + (kWeightScale - total));
}

// The taps of one reduced sample at `centre`: source samples first ..
// first + taps - 1 weighted by K((i - centre) / widening).
void WidenedWeights(const ResampleKernel& kernel, double centre, int64_t first, int taps, double widening,
                    std::vector<double>& scratch, int16_t* weights)
{
    scratch.resize(taps);
    for (int j = 0; j < taps; ++j)
        scratch[j] = kernel.function((double(first + j) - centre) / widening);
    RoundWeights(scratch.data(), taps, weights);
}

} // namespace

void ComputePhaseWeights(const ResampleKernel& kernel, int phase, int16_t* weights)
{
    const int h = (kernel.taps - 1) / 2;
    const double fraction = double(phase) / kPhaseCount;
    double w[kMaxTaps];
    for (int j = 0; j < kernel.taps; ++j)
        w[j] = kernel.function(double(j - h) - fraction);
    RoundWeights(w, kernel.taps, weights);
}

double KernelWidening(const ResampleKernel& kernel, double sourceSize, int destSize)
{
    const double factor = sourceSize / double(destSize);
    return kernel.kind != ResampleKernelKind::Nearest && factor > 1.0 ? factor : 1.0;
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
    const int64_t firstPosition = SamplePosition(sourceStart, sourceSize, destSize_, 0);
    const int64_t lastPosition = SamplePosition(sourceStart, sourceSize, destSize_, destSize_ - 1);
    constexpr int64_t kLimit = int64_t(1) << (30 + kPositionBits);
    const double widening = KernelWidening(kernel, sourceSize, destSize_);
    const double reach = kernel.support * widening;
    if (firstPosition < -kLimit || lastPosition > kLimit || !(2.0 * reach < double(INT32_MAX)))
        return false;

    // Enlargements: taps (j - h) around the sample's pixel. Reductions: every
    // source sample i with |i - centre| < reach, at most ceil(2 x reach) of
    // them, from the first one past centre - reach.
    const int h = (kernel.taps - 1) / 2;
    const bool widened = widening > 1.0;
    const int n = widened ? static_cast<int>(std::ceil(2.0 * reach)) : kernel.taps;
    auto firstOf = [&](int64_t position) -> int64_t {
        if (!widened)
            return (position >> kPositionBits) - h;
        return static_cast<int64_t>(std::floor(double(position) / kPhaseCount - reach)) + 1;
    };
    const int64_t start = firstOf(firstPosition);
    const int64_t size = firstOf(lastPosition) + n - start;
    if (size > INT32_MAX)
        return false;
    taps = n;
    destSize = destSize_;
    windowStart = static_cast<int32_t>(start);
    windowSize = static_cast<int32_t>(size);
    firstTap.resize(destSize);
    weights.resize(size_t(destSize) * taps);

    // Phases repeat across an enlarged axis; each is computed once.
    std::vector<int16_t> table(widened ? 0 : size_t(kPhaseCount) * taps);
    std::vector<bool> built(widened ? 0 : kPhaseCount, false);
    std::vector<double> scratch;
    for (int i = 0; i < destSize; ++i)
    {
        const int64_t x = SamplePosition(sourceStart, sourceSize, destSize, i);
        const int64_t first = firstOf(x);
        firstTap[i] = static_cast<int32_t>(first - windowStart);
        int16_t* w = &weights[size_t(i) * taps];
        if (widened)
        {
            WidenedWeights(kernel, double(x) / kPhaseCount, first, taps, widening, scratch, w);
            continue;
        }
        const int phase = static_cast<int>(x & (kPhaseCount - 1));
        if (!built[phase])
        {
            ComputePhaseWeights(kernel, phase, &table[size_t(phase) * taps]);
            built[phase] = true;
        }
        std::copy_n(&table[size_t(phase) * taps], taps, w);
    }
    return true;
}
