// The artefact-reduction line kernel.
#include "filters/JpegArtifactKernel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Thresholds in 16-bit units (multiples of 257 of an 8-bit level).
constexpr int64_t kFlatRange = 3084;     // 12 levels
constexpr double kEdgeGradient = 6168;   // 24 levels
constexpr double kStrongGradient = 16448; // 64 levels

// The 5 x 5 neighbourhood of one sample: P(r, c) is the sample r rows and c
// columns from the current pixel, r and c in -2..2.
struct Neighbourhood
{
    const uint16_t* const* rows;
    int64_t base; // sample index of the current pixel within each row
    int stride;
    int64_t operator()(int r, int c) const { return rows[kJpegArtifactMargin + r][base + int64_t(c) * stride]; }
};

// The (21, 86, 21) x (21, 86, 21) smoothing, total 16384.
int64_t Smooth(const Neighbourhood& P)
{
    static constexpr int64_t w[3] = {21, 86, 21};
    int64_t sum = 0;
    for (int r = -1; r <= 1; ++r)
        for (int c = -1; c <= 1; ++c)
            sum += w[r + 1] * w[c + 1] * P(r, c);
    return sum >> 14;
}

// Gradient magnitude from absolute differences; transposed reads P(c, r).
template <typename Get> int64_t AbsGradient(Get P)
{
    const int64_t outer = 96 * (std::llabs(P(-1, 1) - P(-1, -1)) + std::llabs(P(1, 1) - P(1, -1))) +
                          16 * (std::llabs(P(-1, 0) - P(-1, -2)) + std::llabs(P(-1, 2) - P(-1, 0)) +
                                std::llabs(P(1, 0) - P(1, -2)) + std::llabs(P(1, 2) - P(1, 0)));
    const int64_t centre = 16 * (std::llabs(P(0, 0) - P(0, -2)) + std::llabs(P(0, 2) - P(0, 0))) +
                           96 * std::llabs(P(0, 1) - P(0, -1));
    return (outer * 16 + centre * 96) / 16384;
}

// Signed gradient; transposed reads P(c, r).
template <typename Get> int64_t SignedGradient(Get P)
{
    return (9216 * (P(0, 1) - P(0, -1)) + 1536 * (P(0, 0) - P(0, -2) + P(0, 2) - P(0, 0)) +
            1536 * (P(1, 1) - P(1, -1) + P(-1, 1) - P(-1, -1)) +
            256 * (P(-1, 0) - P(-1, -2) + P(-1, 2) - P(-1, 0) + P(1, 0) - P(1, -2) + P(1, 2) - P(1, 0))) /
           16384;
}

double QuadraticBSpline(double f)
{
    const double a = std::fabs(f);
    if (a < 0.5)
        return 0.75 - f * f;
    if (a < 1.5)
        return 0.5 * (1.5 - a) * (1.5 - a);
    return 0;
}

// The neighbourhood sampled at (column px, row py) from the 3 x 3 grid
// points nearest to it.
double Sample(const Neighbourhood& P, double px, double py)
{
    const int nx = static_cast<int>(std::round(px)), ny = static_cast<int>(std::round(py));
    double sum = 0;
    for (int gy = ny - 1; gy <= ny + 1; ++gy)
    {
        const double wy = QuadraticBSpline(py - gy);
        for (int gx = nx - 1; gx <= nx + 1; ++gx)
            sum += wy * QuadraticBSpline(px - gx) * P(std::clamp(gy, -2, 2), std::clamp(gx, -2, 2));
    }
    return sum;
}

// Edge-directed smoothing along the edge whose signed gradient is (gx, gy)
// with magnitude m: the value ao of the nine samples around the pixel and the
// blend strength b (0 when the edge is too weak to follow).
struct AlongEdge
{
    double ao = 0;
    double b = 0;
};

AlongEdge SmoothAlongEdge(const Neighbourhood& P, int64_t gx, int64_t gy, double m)
{
    double t, s;
    if (gy == 0)
        t = gx > 0 ? 1 : -1, s = 0;
    else if (gx == 0)
        t = 0, s = 1;
    else
    {
        t = gx / m, s = -gy / m;
        if (gy > 0)
            t = -t, s = -s;
    }
    // Along the edge: (column s, row t); across it: (column -t, row s).
    double S[3][3];
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            S[i + 1][j + 1] = Sample(P, i * s - j * t, i * t + j * s);
    AlongEdge r;
    const double k = std::min(1.0, std::fabs(2 * S[1][1] - S[0][1] - S[2][1]) / 98688); // curvature along
    r.b = std::min(1.0, m / 37008 + k);
    if (m < 10485.6)
        r.b *= (m - kEdgeGradient) / 4317.6;
    // Smoothing along the edge; across it z > 1 sharpens.
    const double p = k + 1.0 / 3, q = (1 - p) / 2;
    const double z = r.b + 0.8 + k, h = (1 - z) / 2;
    const double along[3] = {q, p, q}, across[3] = {h, z, h};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.ao += along[i] * across[j] * S[i][j];
    return r;
}

// The output of one colour sample whose 3 x 3 range lo..hi exceeds the flat
// threshold; sm is its pre-smoothed value.
int64_t EdgeSample(const Neighbourhood& P, int64_t sm, int64_t lo, int64_t hi)
{
    const auto transposed = [&](int r, int c) { return P(c, r); };
    const double ux = static_cast<double>(AbsGradient(P));
    const double uy = static_cast<double>(AbsGradient(transposed));
    const double u = std::sqrt(ux * ux + uy * uy);
    if (u <= kFlatRange)
        return sm;

    AlongEdge edge;
    double m = 0;
    if (u > kEdgeGradient)
    {
        const int64_t gx = SignedGradient(P), gy = SignedGradient(transposed);
        m = std::sqrt(double(gx * gx + gy * gy));
        if (std::llabs(gx) + std::llabs(gy) > kEdgeGradient && m > kEdgeGradient)
            edge = SmoothAlongEdge(P, gx, gy, m);
    }

    const double centre = static_cast<double>(P(0, 0));
    double e = centre;
    if (u < kStrongGradient)
    {
        const double v = std::min(1.0, (u - kFlatRange) / 13364);
        e = v * centre + (1 - v) * static_cast<double>(sm);
    }
    if (edge.b > 0)
    {
        const double v = std::min(1.0, edge.b * (m / u) * (m / u));
        e = v == 1 ? edge.ao : v * edge.ao + (1 - v) * e;
    }

    // Overshoot beyond the local range is pulled back toward it; the pull
    // weakens for very strong edges but never pushes outward.
    const double w = u < kStrongGradient ? 0.8 * u / kStrongGradient : 0.8 - 0.2 * (u - kStrongGradient) / 16192;
    const double pull = std::clamp(w, 0.0, 1.0);
    if (e < lo)
        e += pull * (lo - e);
    else if (e > hi)
        e += pull * (hi - e);

    int64_t r = static_cast<int64_t>(std::clamp(std::floor(e + 0.5), 0.0, 65535.0));
    if (r < lo)
        r = lo - (((lo - r) * 6425) >> 16);
    else if (r > hi)
        r = hi + (((r - hi) * 6425) >> 16);
    return r;
}

} // namespace

void ReduceJpegArtifactsLine(const uint16_t* const* rows, int stride, int c, double amount, uint16_t* destination,
                             int width)
{
    if (width <= 0 || stride <= 0)
        return;
    c = std::clamp(c, 0, std::min(stride, 16));
    const int64_t a = static_cast<int64_t>(std::floor(std::clamp(amount, 0.0, 1.0) * 128 + 0.5));
    for (int i = 0; i < width; ++i)
    {
        uint16_t* out = destination + int64_t(i) * stride;
        for (int ch = 0; ch < stride; ++ch)
        {
            const Neighbourhood P{rows, int64_t(i + kJpegArtifactMargin) * stride + ch, stride};
            const int64_t centre = P(0, 0);
            int64_t v = Smooth(P);
            if (ch < c)
            {
                int64_t lo = centre, hi = centre;
                for (int r = -1; r <= 1; ++r)
                    for (int cc = -1; cc <= 1; ++cc)
                        lo = std::min(lo, P(r, cc)), hi = std::max(hi, P(r, cc));
                if (hi - lo > kFlatRange)
                    v = EdgeSample(P, v, lo, hi);
            }
            if (a != 128)
                v = std::clamp<int64_t>(centre + ((a * (v - centre)) >> 7), 0, 65535);
            out[ch] = static_cast<uint16_t>(v);
        }
    }
}
