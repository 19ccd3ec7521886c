#include "resamplers/ResampleAxis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const ResampleKernel& KernelAt(int i)
{
    return GetResampleKernel(static_cast<ResampleKernelKind>(i));
}

} // namespace

TEST(PhaseWeightsTest, IntegerWeightsSumExactlyToTheScaleForEveryPhase)
{
    for (int k = 0; k < kResampleKernelCount; ++k)
    {
        const ResampleKernel& kernel = KernelAt(k);
        int16_t w[16];
        for (int phase = 0; phase < kPhaseCount; ++phase)
        {
            ComputePhaseWeights(kernel, phase, w);
            int32_t sum = 0;
            for (int j = 0; j < kernel.taps; ++j)
                sum += w[j];
            ASSERT_EQ(sum, kWeightScale) << kernel.name << " phase " << phase;
        }
    }
}

// Each integer weight is the normalised kernel value, off by at most the
// rounding residue that the largest weight absorbs.
TEST(PhaseWeightsTest, WeightsFollowTheNormalisedKernel)
{
    const int phases[] = {0, 1, 1024, 2048, 3000, 4095};
    for (int k = 0; k < kResampleKernelCount; ++k)
    {
        const ResampleKernel& kernel = KernelAt(k);
        const int h = (kernel.taps - 1) / 2;
        for (int phase : phases)
        {
            int16_t w[16];
            ComputePhaseWeights(kernel, phase, w);
            double raw[16], sum = 0;
            for (int j = 0; j < kernel.taps; ++j)
                sum += raw[j] = kernel.function(double(j - h) - phase / 4096.0);
            for (int j = 0; j < kernel.taps; ++j)
                EXPECT_NEAR(w[j], raw[j] / sum * kWeightScale, kernel.taps / 2.0 + 0.5)
                    << kernel.name << " phase " << phase << " tap " << j;
        }
    }
}

// The interpolating kernels put the whole weight on the centre tap at phase 0,
// so an unscaled axis copies its samples.
TEST(PhaseWeightsTest, InterpolatingKernelsAreExactAtPhaseZero)
{
    using K = ResampleKernelKind;
    for (K kind : {K::Nearest, K::Bilinear, K::Hermite, K::CatmullRom, K::Bicubic, K::Lanczos})
    {
        const ResampleKernel& kernel = GetResampleKernel(kind);
        int16_t w[16];
        ComputePhaseWeights(kernel, 0, w);
        const int h = (kernel.taps - 1) / 2;
        for (int j = 0; j < kernel.taps; ++j)
            EXPECT_EQ(w[j], j == h ? kWeightScale : 0) << kernel.name << " tap " << j;
    }
}

// The row passes hold their sums in 32 bits: the first pass sums at most
// P * 65535 * 2^14, the second (P^2 + Q^2) * 65535 * 2^14, plus rounding.
TEST(PhaseWeightsTest, AccumulatorsOfEveryKernelFitIn32Bits)
{
    const double limit = double(std::numeric_limits<int32_t>::max());
    for (int k = 0; k < kResampleKernelCount; ++k)
    {
        const ResampleKernel& kernel = KernelAt(k);
        const WeightBounds b = ComputeWeightBounds(kernel);
        EXPECT_GE(b.positive, 1.0) << kernel.name;
        EXPECT_LT(b.positive * 65535.0 * kWeightScale + kWeightScale, limit) << kernel.name;
        EXPECT_LT((b.positive * b.positive + b.negative * b.negative) * 65535.0 * kWeightScale + kWeightScale,
                  limit)
            << kernel.name << " P " << b.positive << " Q " << b.negative;
    }
}

TEST(SamplePositionTest, KnownPositions)
{
    struct Case
    {
        double start, size;
        int dest, index;
        int64_t position;
    };
    const Case cases[] = {
        {0, 100, 100, 0, 0},       // identity: sample i at i
        {0, 100, 100, 99, 99 * 4096},
        {0, 4, 2, 0, 2048},        // 2:1 reduction samples between pixels 0 and 1
        {0, 4, 2, 1, 2 * 4096 + 2048},
        {0, 1, 3, 0, -1366},       // 1 -> 3: a third of a pixel left of the centre
        {0, 1, 3, 1, 0},
        {0, 1, 3, 2, 1365},
        {10.25, 5, 5, 0, 10 * 4096 + 1024}, // a fractional start moves every sample
        {0, 1.9, 19, 18, 5529},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SamplePosition(c.start, c.size, c.dest, c.index), c.position)
            << c.start << " " << c.size << " -> " << c.dest << " #" << c.index;
}

// Large enlargements: the last destination sample maps to within 1/4096 of
// its exact place (an accumulated 12-bit step misses by several pixels here).
TEST(SamplePositionTest, NoDriftAcrossLargeEnlargements)
{
    struct Case
    {
        double size;
        int dest;
    };
    const Case cases[] = {{1000, 9966}, {2000, 19981}, {4000, 39961}, {1.9, 19}, {65500, 1000000}, {3, 65500}};
    for (const auto& c : cases)
        for (int index : {0, c.dest / 2, c.dest - 1})
        {
            const double exact = (index + 0.5) * c.size / c.dest - 0.5;
            const double mapped = SamplePosition(0, c.size, c.dest, index) / 4096.0;
            EXPECT_LE(std::fabs(mapped - exact), 1.0 / 4096) << c.size << " -> " << c.dest << " #" << index;
        }
}

namespace {

struct Geometry
{
    double start, size;
    int dest;
};

const Geometry kGeometries[] = {
    {0, 1.9, 19},     {0, 1, 3},      {0.3, 7.45, 61}, {0, 100, 100}, {0, 100, 37},  {2.5, 3.2, 200},
    {0, 1000, 9966},  {0, 5312, 1328}, {0.99, 0.02, 5}, {0, 4, 2},     {12.7, 1, 1},  {0, 0.5, 1000},
};

} // namespace

// Every tap with a non-zero weight reads inside the window, and the window
// is no wider than the span from the first tap to the last.
TEST(ResampleAxisTest, WindowHoldsEveryWeightedTap)
{
    for (int k = 0; k < kResampleKernelCount; ++k)
        for (const Geometry& g : kGeometries)
        {
            const ResampleKernel& kernel = KernelAt(k);
            ResampleAxis axis;
            ASSERT_TRUE(axis.Build(kernel, g.start, g.size, g.dest));
            EXPECT_EQ(axis.firstTap.front(), 0);
            EXPECT_EQ(axis.firstTap.back() + axis.taps, axis.windowSize) << kernel.name << " " << g.size;
            for (int i = 0; i < g.dest; ++i)
                for (int j = 0; j < axis.taps; ++j)
                {
                    const int32_t tap = axis.firstTap[i] + j;
                    if (axis.weights[size_t(i) * axis.taps + j] != 0)
                    {
                        ASSERT_TRUE(tap >= 0 && tap < axis.windowSize)
                            << kernel.name << " " << g.start << "+" << g.size << " -> " << g.dest << " #" << i;
                    }
                }
        }
}

// 1.9 source pixels onto 19: the last sample sits 0.35 px past pixel 1, so
// its second tap reads pixel 2, one past floor(start + size).
TEST(ResampleAxisTest, FractionalSourceEndReadsOneMorePixel)
{
    ResampleAxis axis;
    ASSERT_TRUE(axis.Build(GetResampleKernel(ResampleKernelKind::Bilinear), 0, 1.9, 19));
    EXPECT_EQ(axis.windowStart, -1);
    EXPECT_EQ(axis.windowSize, 4);
    const int last = 18;
    EXPECT_EQ(axis.windowStart + axis.firstTap[last], 1);
    EXPECT_GT(axis.weights[last * 2 + 1], 0.34 * kWeightScale);
}

TEST(ResampleAxisTest, RefusesGeometryItCannotPlan)
{
    const ResampleKernel& kernel = GetResampleKernel(ResampleKernelKind::Lanczos);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Geometry bad[] = {{0, 10, 0}, {0, 0, 10}, {0, -5, 10}, {nan, 10, 10}, {0, nan, 10},
                            {0, inf, 10}, {inf, 10, 10}, {3e9, 10, 10}};
    for (const Geometry& g : bad)
    {
        ResampleAxis axis;
        EXPECT_FALSE(axis.Build(kernel, g.start, g.size, g.dest)) << g.start << " " << g.size << " " << g.dest;
        EXPECT_EQ(axis.destSize, 0);
    }
}

// A reduction by f reads every source sample within support x f of the
// sampling position, weighted by K(d / f); the weights still sum to the
// scale. Enlargements and Nearest Neighbour keep the kernel's own taps.
TEST(ResampleAxisTest, ReductionsWidenTheKernelByTheFactor)
{
    const Geometry reductions[] = {{0, 100, 25}, {0.3, 50, 17}, {0, 5312, 1328}, {7, 9, 8}};
    for (int k = 0; k < kResampleKernelCount; ++k)
        for (const Geometry& g : reductions)
        {
            const ResampleKernel& kernel = KernelAt(k);
            const double f = g.size / g.dest;
            const bool widened = kernel.kind != ResampleKernelKind::Nearest;
            EXPECT_EQ(KernelWidening(kernel, g.size, g.dest), widened ? f : 1.0) << kernel.name;
            ResampleAxis axis;
            ASSERT_TRUE(axis.Build(kernel, g.start, g.size, g.dest));
            ASSERT_EQ(axis.taps, widened ? int(std::ceil(2 * kernel.support * f)) : kernel.taps)
                << kernel.name << " " << g.size << " -> " << g.dest;
            if (!widened)
                continue;
            for (int i = 0; i < g.dest; i += 1 + g.dest / 7)
            {
                const double centre = SamplePosition(g.start, g.size, g.dest, i) / 4096.0;
                double raw[4096], sum = 0;
                int32_t integerSum = 0, positive = 0, negative = 0;
                for (int j = 0; j < axis.taps; ++j)
                {
                    const double d = axis.windowStart + axis.firstTap[i] + j - centre;
                    sum += raw[j] = kernel.function(d / f);
                    const int16_t w = axis.weights[size_t(i) * axis.taps + j];
                    integerSum += w;
                    (w > 0 ? positive : negative) += std::abs(w);
                    // no sample inside the widened support is left out
                    if (j == 0 || j == axis.taps - 1)
                        EXPECT_GE(std::fabs(d), kernel.support * f - 1) << kernel.name << " #" << i;
                }
                EXPECT_EQ(integerSum, kWeightScale) << kernel.name << " #" << i;
                // the row passes' 32-bit sums hold, as for the kernel's own taps
                const double p = double(positive) / kWeightScale, q = double(negative) / kWeightScale;
                EXPECT_LT((p * p + q * q) * 65535.0 * kWeightScale + kWeightScale,
                          double(std::numeric_limits<int32_t>::max()))
                    << kernel.name << " #" << i;
                // the largest weight absorbs the rounding residue
                for (int j = 0; j < axis.taps; ++j)
                    EXPECT_NEAR(axis.weights[size_t(i) * axis.taps + j], raw[j] / sum * kWeightScale,
                                axis.taps / 2.0 + 0.5)
                        << kernel.name << " " << g.size << " -> " << g.dest << " #" << i << " tap " << j;
            }
        }
    for (int k = 0; k < kResampleKernelCount; ++k)
    {
        ResampleAxis axis;
        ASSERT_TRUE(axis.Build(KernelAt(k), 0, 10, 37));
        EXPECT_EQ(axis.taps, KernelAt(k).taps) << KernelAt(k).name;
    }
}
