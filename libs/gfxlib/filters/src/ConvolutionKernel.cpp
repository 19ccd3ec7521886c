// Gaussian kernel and the row and column convolution loops.
#include "filters/ConvolutionKernel.h"

#include "ConvolutionPasses.h"

#include <algorithm>
#include <cmath>

// Builds normalised Gaussian taps and runs kernels over lines through a table of convolution
// passes. SetKernel stores the taps and bias and picks that table, so it has to precede the row
// and column calls, which skip empty lines and pass on the sample count. WideRows supports the
// wide column calls by holding input rows already converted to double, so that neighbouring output
// lines share the conversion.
std::vector<double> GaussianKernel(double radius)
{
    double r = std::clamp(radius, 0.1, 100.0);
    r = std::max(r, 0.00001);
    // The kernel reaches the radius, rounded up, on each side, but at most 60 pixels: radius 2.5
    // gives half = 3 and 7 taps, while 100 gives 121 taps.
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
    // Dividing by the sum makes the taps add up to 1, so flat areas keep their level even where
    // the tails were cut off.
    for (double& t : taps)
        t /= sum;
    return taps;
}

void LineConvolver::SetKernel(const std::vector<double>& taps, double bias)
{
    // An empty kernel becomes the single tap 1, which passes the input through apart from the
    // bias.
    m_taps = taps.empty() ? std::vector<double>{1.0} : taps;
    m_bias = bias;
    m_passes = &SelectConvolutionPasses();
}

// src starts at the first tap of the first pixel and must hold width + taps - 1 pixels, since tap
// k reads k pixels further on.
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

// rows must hold one pointer per tap, top row first.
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

void LineConvolver::ColumnWide8(int s, const double* const* rows, uint8_t* destination, int width)
{
    if (s > 0 && width > 0)
        m_passes->columnWide8(m_taps, m_bias, m_sum, rows, destination, int64_t(width) * s);
}

void LineConvolver::ColumnWide16(int s, const double* const* rows, uint16_t* destination, int width)
{
    if (s > 0 && width > 0)
        m_passes->columnWide16(m_taps, m_bias, m_sum, rows, destination, int64_t(width) * s);
}

// Keeps the last count rows as a ring: row r lives in slot r mod count. With count 5, rows 8 to 12
// fill slots 3, 4, 0, 1, 2; the next line needs row 13, which replaces row 8 in slot 3. Rows are
// matched by number, not content, so the cache must be reset when the image changes.
template <typename T>
const double* const* WideRows::Get(const T* const* rows, int64_t first, int count, int x, int64_t samples)
{
    if (x != m_x || samples != m_samples || static_cast<int>(m_rowOf.size()) != count)
    {
        // Another segment or kernel: nothing held is of use.
        m_x = x;
        m_samples = samples;
        // INT64_MIN marks a slot as empty, so the first request for each row converts it.
        m_rowOf.assign(static_cast<std::size_t>(count), INT64_MIN);
        m_values.resize(static_cast<std::size_t>(count * samples));
        m_rows.resize(static_cast<std::size_t>(count));
    }
    for (int k = 0; k < count; ++k)
    {
        const int64_t row = first + k;
        // The remainder of a negative row is negative in C++, so count is added and the remainder
        // taken again: row -2 with count 5 goes to slot 3.
        const std::size_t slot = static_cast<std::size_t>(((row % count) + count) % count);
        double* values = m_values.data() + slot * static_cast<std::size_t>(samples);
        if (m_rowOf[slot] != row)
        {
            m_rowOf[slot] = row;
            for (int64_t i = 0; i < samples; ++i)
                values[i] = rows[k][i];
        }
        m_rows[static_cast<std::size_t>(k)] = values;
    }
    return m_rows.data();
}

// The template body is in this source file, so the two sample types that other sources use are
// instantiated here; another type would need its own line.
template const double* const* WideRows::Get(const uint8_t* const*, int64_t, int, int, int64_t);
template const double* const* WideRows::Get(const uint16_t* const*, int64_t, int, int, int64_t);
