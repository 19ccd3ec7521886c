// Sampling positions, per-phase integer weights and the per-axis plan.
#include "resamplers/ResampleAxis.h"

#include "gfxlib/ImageAccessor.h"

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

// Places one sample's n taps from source position `first` into the planned
// taps of the axis; returns the source position of the first planned tap.
// Without folding they stay as they are.
class TapFolder
{
public:
    TapFolder(const AxisExtent& extent, int n) : m_size(extent.size), m_mode(extent.edgeMode), m_n(n)
    {
        const bool known = m_size > 0 && (m_mode == kEdgeClamp || m_mode == kEdgeMirror || m_mode == kEdgeWrap);
        // A wrapped range shorter than the source keeps its taps, moved by whole periods.
        m_shift = known && m_mode == kEdgeWrap && n < m_size;
        m_fold = known && !m_shift;
        m_taps = m_fold ? std::min(n, m_size) : n;
    }
    int Taps() const { return m_taps; }
    // When the clamped range lies wholly beyond one edge, all weight lands on
    // that edge's sample: its position, else INT64_MIN.
    int64_t ClampedEdge(int64_t first) const
    {
        if (!m_fold || m_mode != kEdgeClamp)
            return INT64_MIN;
        if (first + m_n - 1 <= 0)
            return 0;
        if (first >= m_size - 1)
            return m_size - 1;
        return INT64_MIN;
    }
    // Start of the planned taps for a sample whose lowest mapped tap is `lowest`.
    int64_t StartFor(int64_t lowest) const { return m_taps == m_size ? 0 : std::min<int64_t>(lowest, m_size - m_taps); }
    int64_t Place(int64_t first, const int16_t* in, int16_t* out) const
    {
        if (m_shift)
        {
            const int64_t m = first % m_size;
            std::copy_n(in, m_n, out);
            return m < 0 ? m + m_size : m;
        }
        if (!m_fold)
        {
            std::copy_n(in, m_n, out);
            return first;
        }
        int lowest = INT32_MAX;
        for (int j = 0; j < m_n; ++j)
            lowest = std::min(lowest, Map(first + j));
        const int64_t start = StartFor(lowest);
        std::fill_n(out, m_taps, int16_t(0));
        for (int j = 0; j < m_n; ++j)
        {
            int16_t& w = out[Map(first + j) - start];
            w = static_cast<int16_t>(w + in[j]);
        }
        return start;
    }

private:
    int Map(int64_t position) const
    {
        const int64_t c = std::clamp<int64_t>(position, INT32_MIN, INT32_MAX);
        return MapEdgeCoordinate(static_cast<int>(c), m_size, m_mode);
    }

    int m_size, m_mode, m_n, m_taps;
    bool m_shift = false, m_fold = false;
};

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

bool ResampleAxis::Build(const ResampleKernel& kernel, double sourceStart, double sourceSize, int destSize_,
                         const AxisExtent& extent)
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
    const TapFolder folder(extent, n);
    const int planned = folder.Taps();
    std::vector<int64_t> starts(destSize_);
    std::vector<int16_t> plannedWeights(size_t(destSize_) * planned);

    // Phases repeat across an enlarged axis; each is computed once.
    std::vector<int16_t> table(widened ? 0 : size_t(kPhaseCount) * n);
    std::vector<bool> built(widened ? 0 : kPhaseCount, false);
    std::vector<double> scratch;
    std::vector<int16_t> sampleWeights(widened ? n : 0);
    for (int i = 0; i < destSize_; ++i)
    {
        const int64_t x = SamplePosition(sourceStart, sourceSize, destSize_, i);
        const int64_t first = firstOf(x);
        int16_t* out = &plannedWeights[size_t(i) * planned];
        const int64_t edge = widened ? folder.ClampedEdge(first) : INT64_MIN;
        if (edge != INT64_MIN)
        {
            // normalised weights sum to the scale, all on the edge sample
            starts[i] = folder.StartFor(edge);
            out[edge - starts[i]] = kWeightScale;
            continue;
        }
        const int16_t* w = nullptr;
        if (widened)
        {
            WidenedWeights(kernel, double(x) / kPhaseCount, first, n, widening, scratch, sampleWeights.data());
            w = sampleWeights.data();
        }
        else
        {
            const int phase = static_cast<int>(x & (kPhaseCount - 1));
            if (!built[phase])
            {
                ComputePhaseWeights(kernel, phase, &table[size_t(phase) * n]);
                built[phase] = true;
            }
            w = &table[size_t(phase) * n];
        }
        starts[i] = folder.Place(first, w, out);
    }

    const int64_t lowest = *std::min_element(starts.begin(), starts.end());
    const int64_t highest = *std::max_element(starts.begin(), starts.end()) + planned;
    if (lowest < INT32_MIN || highest - lowest > INT32_MAX)
        return false;
    taps = planned;
    destSize = destSize_;
    windowStart = static_cast<int32_t>(lowest);
    windowSize = static_cast<int32_t>(highest - lowest);
    firstTap.resize(destSize);
    for (int i = 0; i < destSize; ++i)
        firstTap[i] = static_cast<int32_t>(starts[i] - lowest);
    weights = std::move(plannedWeights);
    return true;
}
