// One-dimensional convolution of pixel lines with a kernel of double taps,
// along a row or down a column, and the Gaussian kernel of a radius.
#pragma once

#include <cstdint>
#include <vector>

// The normalised Gaussian kernel of radius r (clamped to 0.1..100): 2 * half
// + 1 taps, half = min(ceil(r), 60), tap i = exp(-sqrt(pi) * (i - half)^2 /
// r^2) divided by the sum of the taps. Symmetric; sums to 1.
std::vector<double> GaussianKernel(double radius);

// Convolves lines of s samples per pixel with the taps; every sample (alpha
// included) is convolved. Each output sample is sum * (full + 0.99) / full,
// truncated and clamped to 0..full, where sum starts at bias * full.
struct ConvolutionPasses;

// The input rows of a column pass widened to double once each, in a ring of
// the kernel's height keyed by row number: a pass sliding down one row
// widens one row instead of every row under every tap.
class WideRows
{
public:
    // Rows first .. first + count - 1, rows[k] holding samples samples from
    // column x, widened where the ring does not hold them yet.
    template <typename T>
    const double* const* Get(const T* const* rows, int64_t first, int count, int x, int64_t samples);

private:
    std::vector<double> m_values;
    std::vector<int64_t> m_rowOf; // the row each slot holds
    std::vector<const double*> m_rows;
    int m_x = 0;
    int64_t m_samples = -1;
};

class LineConvolver
{
public:
    LineConvolver() { SetKernel({}); }

    // An empty kernel convolves with the identity [1]. The loops (vector
    // build or reference) are chosen here.
    void SetKernel(const std::vector<double>& taps, double bias = 0);
    int Taps() const { return static_cast<int>(m_taps.size()); }
    const std::vector<double>& Kernel() const { return m_taps; }

    // Along a row: src holds width + Taps() - 1 pixels starting Taps() / 2
    // pixels left of the first output pixel.
    void Row8(int s, const uint8_t* src, uint8_t* destination, int width);
    void Row16(int s, const uint16_t* src, uint16_t* destination, int width);
    // Down a column: rows holds Taps() input rows, the first Taps() / 2 rows
    // above the output row, each of width pixels.
    void Column8(int s, const uint8_t* const* rows, uint8_t* destination, int width);
    void Column16(int s, const uint16_t* const* rows, uint16_t* destination, int width);
    // The same from rows widened to double (WideRows), with the same result.
    void ColumnWide8(int s, const double* const* rows, uint8_t* destination, int width);
    void ColumnWide16(int s, const double* const* rows, uint16_t* destination, int width);

private:
    std::vector<double> m_taps{1.0};
    double m_bias = 0;
    const ConvolutionPasses* m_passes = nullptr;
    std::vector<double> m_sum;  // scratch: one accumulator per output sample
    std::vector<double> m_wide; // scratch: a row's input samples as doubles
};
