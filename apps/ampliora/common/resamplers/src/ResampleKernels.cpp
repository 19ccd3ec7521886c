// The kernel functions and the table that binds each to its method.
#include "resamplers/ResampleKernels.h"

#include "common/MethodId.h"

#include <cmath>
#include <numbers>

namespace kernelfn {

double Nearest(double x)
{
    // Half-open so that a centre midway between two samples gives its weight to just one: offsets
    // -0.5 and 0.5 yield 1 and 0.
    return (x >= -0.5 && x < 0.5) ? 1.0 : 0.0;
}

double Bilinear(double x)
{
    const double t = std::fabs(x);
    return t < 1.0 ? 1.0 - t : 0.0;
}

double Hermite(double x)
{
    const double t = std::fabs(x);
    // Zero slope at both ends flattens the blend near samples: at distance 0.25 the weights are
    // 0.84375 and 0.15625, against 0.75 and 0.25 for Bilinear.
    return t < 1.0 ? (2.0 * t - 3.0) * t * t + 1.0 : 0.0;
}

double Bell(double x)
{
    const double t = std::fabs(x);
    // Both pieces give 0.5 at t = 0.5, so the curve has no step there.
    if (t < 0.5)
        return 0.75 - t * t;
    if (t < 1.5)
        return 0.5 * (t - 1.5) * (t - 1.5);
    return 0.0;
}

// Weights at whole offsets are 8/9 and 1/18, so even an unshifted sample is slightly blurred.
double Mitchell(double x)
{
    const double t = std::fabs(x);
    if (t < 1.0)
        return (7.0 * t * t * t - 12.0 * t * t + 16.0 / 3.0) / 6.0;
    if (t < 2.0)
        return (-7.0 / 3.0 * t * t * t + 12.0 * t * t - 20.0 * t + 32.0 / 3.0) / 6.0;
    return 0.0;
}

// One at zero and zero at other whole offsets, so unshifted samples survive; halfway, the weights
// are -0.0625, 0.5625, 0.5625, -0.0625.
double CatmullRom(double x)
{
    const double t = std::fabs(x);
    if (t < 1.0)
        return 1.5 * t * t * t - 2.5 * t * t + 1.0;
    if (t < 2.0)
        return -0.5 * t * t * t + 2.5 * t * t - 4.0 * t + 2.0;
    return 0.0;
}

// Never negative, so it cannot ring, but it smooths even at phase 0: 1/6, 2/3, 1/6.
double BSpline(double x)
{
    const double t = std::fabs(x);
    if (t < 1.0)
        return 0.5 * t * t * t - t * t + 2.0 / 3.0;
    if (t < 2.0)
        return (2.0 - t) * (2.0 - t) * (2.0 - t) / 6.0;
    return 0.0;
}

// Matches CatmullRom at whole and half offsets, but its slope jumps at t = 1, from -1 to -1/3.
double Bicubic(double x)
{
    const double t = std::fabs(x);
    if (t < 1.0)
        return 0.5 * t * t * t - t * t - 0.5 * t + 1.0;
    if (t < 2.0)
        return -t * t * t / 6.0 + t * t - 11.0 * t / 6.0 + 1.0;
    return 0.0;
}

namespace {
double Sinc(double u)
{
    // Avoids 0/0 at the centre; u must not be negative, since any negative value would also return
    // 1.
    if (u < 0.0001)
        return 1.0;
    const double a = std::numbers::pi * u;
    return std::sin(a) / a;
}
} // namespace

double Lanczos(double x)
{
    const double t = std::fabs(x);
    // Raw weights do not quite sum to one (about 0.994 halfway), so callers rely on RoundWeights
    // to normalise them.
    return t <= 3.0 ? Sinc(t) * Sinc(t / 3.0) : 0.0;
}

} // namespace kernelfn

namespace {

using K = ResampleKernelKind;
// Rows must follow the enum's numeric order, because lookup is by index. Taps must cover twice the
// support and stay within kMaxTaps.
constexpr ResampleKernel kKernels[kResampleKernelCount] = {
    {K::Nearest, methodid::kNearest, "Nearest Neighbour", true, L"nn", 2, 0.5, kernelfn::Nearest},
    {K::Bilinear, methodid::kBilinear, "Bilinear", true, L"bilinear", 2, 1.0, kernelfn::Bilinear},
    {K::Hermite, methodid::kHermite, "Hermite", false, L"hermite", 2, 1.0, kernelfn::Hermite},
    {K::Bell, methodid::kBell, "Bell", false, L"bell", 4, 1.5, kernelfn::Bell},
    {K::Mitchell, methodid::kMitchell, "Mitchell", false, L"mitchell", 4, 2.0, kernelfn::Mitchell},
    {K::CatmullRom, methodid::kCatmullRom, "Catmull-Rom", false, L"catmullrom", 4, 2.0, kernelfn::CatmullRom},
    {K::BSpline, methodid::kBSpline, "B-Spline", false, L"bspline", 4, 2.0, kernelfn::BSpline},
    {K::Bicubic, methodid::kBicubic, "Bicubic", true, L"bicubic", 4, 2.0, kernelfn::Bicubic},
    {K::Lanczos, methodid::kLanczos, "Lanczos", false, L"lanczos", 6, 3.0, kernelfn::Lanczos},
};

} // namespace

const ResampleKernel& GetResampleKernel(ResampleKernelKind kind)
{
    // The kind is not range-checked; the reference stays valid for the whole run.
    return kKernels[static_cast<int>(kind)];
}
