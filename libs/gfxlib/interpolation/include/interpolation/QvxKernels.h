// The kernels of the K-Ribbon XL engine and their 7-bit weights: the sharp
// cubic (Mitchell-Netravali with B = 1 - 2s, C = s), the cubic and quadratic
// B-splines and the Lanczos-3 table. Weights of one axis sum to 128.
#pragma once

#include <cstdint>

// floor(128 v + 0.5).
int32_t QvxWeight7(double v);

// Cubic B-spline: t^3/2 - t^2 + 2/3 below 1, (2 - t)^3 / 6 below 2, else 0.
double QvxBSpline(double t);
// Quadratic B-spline: 0.75 - t^2 below 0.5, (1.5 - |t|)^2 / 2 below 1.5, else 0.
inline double QvxQuadratic(double t)
{
    t = t < 0 ? -t : t;
    if (t < 0.5)
        return 0.75 - t * t;
    if (t < 1.5)
        return (1.5 - t) * (1.5 - t) / 2;
    return 0;
}

// The sharp cubic of a sharpness 0..1.5 (clamped): the cubic B-spline at 0,
// Catmull-Rom from 1.5 on.
class QvxSharpCubic
{
public:
    explicit QvxSharpCubic(double sharpness);
    // K(|t|).
    double operator()(double t) const;

private:
    // (2s + 0.5), -(3s + 1), (2s + 2)/3 below 1; -(4s + 1)/6, (3s + 1),
    // -(4s + 2), (4s + 4)/3 below 2.
    double m_near3, m_near2, m_near0, m_far3, m_far2, m_far1, m_far0;
};

// 768 entries: entry i is the Lanczos-3 kernel at i / 256 in 7 bits (entry 0
// is 128, entries from 768 on are 0).
inline constexpr int kQvxLanczosEntries = 768;
const int32_t* QvxLanczosTable();
// The 7-bit Lanczos weight of distance d: entry floor(256 d + 0.5) of the
// table, 0 beyond it.
int32_t QvxLanczosWeight(double d);

// The 7-bit weights of a four-tap cubic around position p (f = floor(p)) for
// source samples f - 1, f, f + 1, f + 2: kernel values of the distances of
// f, f - 1 and f + 1, the fourth the remainder of 128.
template <typename Kernel> void QvxCubicWeights(const Kernel& kernel, double p, double f, int32_t w[4])
{
    w[1] = QvxWeight7(kernel(p - f));
    w[0] = QvxWeight7(kernel(p - f + 1));
    w[2] = QvxWeight7(kernel(f + 1 - p));
    w[3] = 128 - w[0] - w[1] - w[2];
}
