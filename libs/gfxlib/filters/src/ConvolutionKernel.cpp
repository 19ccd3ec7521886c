// Gaussian kernel and the row and column convolution loops.
#include "filters/ConvolutionKernel.h"

#include "ConvolutionPasses.h"

#include <algorithm>
#include <cmath>

std::vector<double> GaussianKernel(double radius)
{
    double r = std::clamp(radius, 0.1, 100.0);
    r = std::max(r, 0.00001);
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
    for (double& t : taps)
        t /= sum;
    return taps;
}

void LineConvolver::SetKernel(const std::vector<double>& taps, double bias)
{
    m_taps = taps.empty() ? std::vector<double>{1.0} : taps;
    m_bias = bias;
    m_passes = &SelectConvolutionPasses();
}

void LineConvolver::Row8(int s, const uint8_t* src, uint8_t* destination, int width)
{
    if (s > 0 && width > 0)
        m_passes->row8(m_taps, m_bias, m_sum, m_wide, s, src, destination, int64_t(width) * s);
}

void LineConvolver::Row16(int s, const uint16_t* src, uint16_t* destination, int width)
{
    if (s > 0 && width > 0)
        m_passes->row16(m_taps, m_bias, m_sum, m_wide, s, src, destination, int64_t(width) * s);
}

void LineConvolver::Column8(int s, const uint8_t* const* rows, uint8_t* destination, int width)
{
    if (s > 0 && width > 0)
        m_passes->column8(m_taps, m_bias, m_sum, rows, destination, int64_t(width) * s);
}

void LineConvolver::Column16(int s, const uint16_t* const* rows, uint16_t* destination, int width)
{
    if (s > 0 && width > 0)
        m_passes->column16(m_taps, m_bias, m_sum, rows, destination, int64_t(width) * s);
}
