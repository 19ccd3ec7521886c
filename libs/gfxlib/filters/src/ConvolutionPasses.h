// The convolution loops behind one function table, chosen once per kernel:
// the reference build and its AVX2 twin compile the same templates
// (ConvolutionPassesImpl.h), so both give the same bytes.
#pragma once

#include <cstdint>
#include <vector>

// Every pass computes out[i] = clamp((int)((bias x full + sum over taps k of
// input_k[i] x taps[k]) x (full + 0.99) / full)) for i in 0 .. n - 1, with
// sums (and wide, for rows) as scratch. A row pass reads input_k = src + k x
// s, a column pass input_k = rows[k].
struct ConvolutionPasses
{
    void (*row8)(const std::vector<double>& taps, double bias, std::vector<double>& sums,
                 std::vector<double>& wide, int s, const uint8_t* src, uint8_t* out, int64_t n) = nullptr;
    void (*row16)(const std::vector<double>& taps, double bias, std::vector<double>& sums,
                  std::vector<double>& wide, int s, const uint16_t* src, uint16_t* out, int64_t n) = nullptr;
    void (*column8)(const std::vector<double>& taps, double bias, std::vector<double>& sums,
                    const uint8_t* const* rows, uint8_t* out, int64_t n) = nullptr;
    void (*column16)(const std::vector<double>& taps, double bias, std::vector<double>& sums,
                     const uint16_t* const* rows, uint16_t* out, int64_t n) = nullptr;
    // Column passes over input rows already widened to double.
    void (*columnWide8)(const std::vector<double>& taps, double bias, std::vector<double>& sums,
                        const double* const* rows, uint8_t* out, int64_t n) = nullptr;
    void (*columnWide16)(const std::vector<double>& taps, double bias, std::vector<double>& sums,
                         const double* const* rows, uint16_t* out, int64_t n) = nullptr;
};

// The AVX2 build when vector paths are enabled and the processor has AVX2,
// else the reference build.
const ConvolutionPasses& SelectConvolutionPasses();

namespace convpass_ref {
const ConvolutionPasses& Passes();
}
namespace convpass_avx2 {
const ConvolutionPasses& Passes();
}
