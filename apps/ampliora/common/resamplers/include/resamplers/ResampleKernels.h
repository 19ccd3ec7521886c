// The nine resampling kernels as data: one row per method with its id, names,
// tap count, support and kernel function. The engine reads nothing else, so a
// kernel differs from another only by its row.
#pragma once

#include <cstdint>

// Weight of a source sample at signed distance x (in source pixels) from the
// sampling position; evaluated in double.
using KernelFunction = double (*)(double x);

enum class ResampleKernelKind : int
{
    Nearest,
    Bilinear,
    Hermite,
    Bell,
    Mitchell,
    CatmullRom,
    BSpline,
    Bicubic,
    Lanczos,
};
inline constexpr int kResampleKernelCount = 9;

struct ResampleKernel
{
    ResampleKernelKind kind;
    uint32_t id;             // four-character method id
    const char* name;        // English display name
    bool translatedName;     // the display name goes through the interface translation
    const wchar_t* key;      // key in configuration paths and the method command line
    int taps;                // source samples per axis that one destination sample reads, unscaled
    double support;          // K(x) is 0 for |x| >= support
    KernelFunction function; // K(x)
};

// The row of a kernel; every kind has one.
const ResampleKernel& GetResampleKernel(ResampleKernelKind kind);

// The kernels, with t = |x|. All but Nearest are even.
namespace kernelfn {
double Nearest(double x);    // 1 on [-0.5, 0.5), else 0
double Bilinear(double x);   // 1 - t on t < 1
double Hermite(double x);    // 2t^3 - 3t^2 + 1 on t < 1
double Bell(double x);       // quadratic B-spline, support 1.5
double Mitchell(double x);   // Mitchell-Netravali cubic, B = C = 1/3
double CatmullRom(double x); // cubic convolution, a = -0.5
double BSpline(double x);    // cubic B-spline
double Bicubic(double x);    // four-point cubic Lagrange
double Lanczos(double x);    // sinc(t) sinc(t/3) on t <= 3
} // namespace kernelfn
