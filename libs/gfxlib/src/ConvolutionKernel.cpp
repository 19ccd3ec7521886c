// Gaussian kernel and the row and column convolution loops.
#include "gfxlib/ConvolutionKernel.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Builds a normalised Gaussian tap vector and runs such vectors over lines of 8- or 16-bit
// samples. SetKernel stores the taps and bias that the four Row and Column calls then read. Those
// calls differ in how they find the input under a tap: the Row pair steps s samples along one
// line, the Column pair takes one row pointer per tap. All four accumulate into m_sum, so one
// object must not run two of them at once.
std::vector<double> GaussianKernel(double radius)
{
    double r = std::clamp(radius, 0.1, 100.0);
    r = std::max(r, 0.00001);
    // A radius of 2.5 gives half 3 and 7 taps; the cap of 60 limits the kernel to 121 taps,
    // reached by any radius above 59.
    const int half = std::min(static_cast<int>(std::ceil(r)), 60);
    const int length = 2 * half + 1;
    constexpr double kSqrtPi = 1.7724538509055159;
    std::vector<double> taps(static_cast<std::size_t>(length));
    double sum = 0;
    for (int i = 0; i < length; ++i)
    {
        const double d = i - half;
        taps[static_cast<std::size_t>(i)] = std::exp(-kSqrtPi * d * d / (r * r));
        sum += taps[static_cast<std::size_t>(i)];
    }
    // Dividing by the sum makes the taps add up to 1, so a uniform area keeps its level.
    for (double& t : taps)
        t /= sum;
    return taps;
}

void LineConvolver::SetKernel(const std::vector<double>& taps, double bias)
{
    // An empty vector becomes the identity kernel, which copies its input.
    m_taps = taps.empty() ? std::vector<double>{1.0} : taps;
    m_bias = bias;
}

namespace {

// Tap-outside, sample-inside over a buffer of double sums, so that the inner
// loop is a contiguous multiply-add the compiler vectorises. rowOf(k) is the
// input under tap k.
template <typename T, typename RowOf>
void Convolve(const std::vector<double>& taps, double bias, std::vector<double>& sums, int s, RowOf rowOf,
              T* destination, int width)
{
    if (width <= 0 || s <= 0)
        return;
    const int64_t n = int64_t(width) * s;
    constexpr double kFull = std::numeric_limits<T>::max();
    // The bias is a fraction of full scale: 0.5 starts each 8-bit sum at 127.5.
    sums.assign(static_cast<std::size_t>(n), bias * kFull);
    double* sum = sums.data();
    for (std::size_t k = 0; k < taps.size(); ++k)
    {
        const double tap = taps[k];
        const T* in = rowOf(k);
        for (int64_t i = 0; i < n; ++i)
            sum[i] += in[i] * tap;
    }
    // The 0.99 brings a uniform full-scale input back at full scale despite
    // the truncation.
    constexpr double kScale = (kFull + 0.99) / kFull;
    for (int64_t i = 0; i < n; ++i)
    {
        const double v = sum[i] * kScale;
        // The limits come before the cast, because converting an out-of-range double to an integer
        // is undefined.
        destination[i] = static_cast<T>(v <= 0 ? 0 : v >= kFull ? kFull : v);
    }
}

} // namespace

void LineConvolver::Row8(int s, const uint8_t* src, uint8_t* destination, int width)
{
    // src is the sample under the first tap, not the centre one, so the input must hold width +
    // taps - 1 pixels.
    Convolve(m_taps, m_bias, m_sum, s, [&](std::size_t k) { return src + int64_t(k) * s; }, destination, width);
}

void LineConvolver::Row16(int s, const uint16_t* src, uint16_t* destination, int width)
{
    Convolve(m_taps, m_bias, m_sum, s, [&](std::size_t k) { return src + int64_t(k) * s; }, destination, width);
}

void LineConvolver::Column8(int s, const uint8_t* const* rows, uint8_t* destination, int width)
{
    Convolve(m_taps, m_bias, m_sum, s, [&](std::size_t k) { return rows[k]; }, destination, width);
}

void LineConvolver::Column16(int s, const uint16_t* const* rows, uint16_t* destination, int width)
{
    Convolve(m_taps, m_bias, m_sum, s, [&](std::size_t k) { return rows[k]; }, destination, width);
}
