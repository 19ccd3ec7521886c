// The XL engine's kernels and the shared Lanczos table.
#include "interpolation/QvxKernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

// Evaluates the interpolation kernels and turns their values into integer weights in which 128
// stands for 1. The cubic kernels are computed on each call, while Lanczos weights come from a
// table shared by all callers.
int32_t QvxWeight7(double v)
{
    return static_cast<int32_t>(std::floor(128.0 * v + 0.5));
}

double QvxBSpline(double t)
{
    t = std::fabs(t);
    if (t < 1)
        return t * t * t / 2 - t * t + 2.0 / 3.0;
    if (t < 2)
        return (2 - t) * (2 - t) * (2 - t) / 6;
    return 0;
}

// Sharpness 0 gives exactly the B-spline above. At 1.5 the kernel is 1 at distance 0 and 0 at
// distance 1, so source samples are reproduced unchanged.
QvxSharpCubic::QvxSharpCubic(double sharpness)
{
    const double s = std::clamp(sharpness, 0.0, 1.5) / 3.0;
    m_near3 = 2 * s + 0.5;
    m_near2 = -(3 * s + 1);
    m_near0 = (2 * s + 2) / 3;
    m_far3 = -(4 * s + 1) / 6;
    m_far2 = 3 * s + 1;
    m_far1 = -(4 * s + 2);
    m_far0 = (4 * s + 4) / 3;
}

double QvxSharpCubic::operator()(double t) const
{
    t = std::fabs(t);
    if (t < 1)
        return (m_near3 * t + m_near2) * t * t + m_near0;
    if (t < 2)
        return ((m_far3 * t + m_far2) * t + m_far1) * t + m_far0;
    return 0;
}

const int32_t* QvxLanczosTable()
{
    // Every filter reads the same values: built once, before the first use.
    static const std::array<int32_t, kQvxLanczosEntries> table = []
    {
        std::array<int32_t, kQvxLanczosEntries> t{};
        constexpr double pi = std::numbers::pi;
        for (int i = 0; i < kQvxLanczosEntries; ++i)
        {
            const double x = i / 256.0;
            double v = 0;
            // At x = 0 the formula below would divide 0 by 0.
            if (x < 1e-6)
                v = 1;
            else if (x < 3)
                v = std::sin(pi * x) * std::sin(pi * x / 3) / (pi * x * (pi * x / 3));
            t[i] = QvxWeight7(v);
        }
        return t;
    }();
    return table.data();
}

// Takes a distance of 0 or more and rounds it to the nearest 1/256: 0.5 reads entry 128.
int32_t QvxLanczosWeight(double d)
{
    const double index = std::floor(256.0 * d + 0.5);
    // Tested as a double, before the cast could overflow. The negated comparison also turns NaN
    // into weight 0.
    if (!(index >= 0) || index >= kQvxLanczosEntries)
        return 0;
    return QvxLanczosTable()[static_cast<int>(index)];
}
