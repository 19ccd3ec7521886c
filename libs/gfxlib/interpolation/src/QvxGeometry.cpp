// Sampling positions and tap weights of the XL engine.
#include "interpolation/QvxGeometry.h"

#include "interpolation/QvxKernels.h"

#include "gfxlib/GfxScalerFilter.h"

#include <algorithm>
#include <cmath>

// Works out where output pixels fall in the source and how strongly the nearby source pixels count
// there. QvxAxis gives the step between positions, and MakeQvxTaps turns one position into indices
// and kernel weights. The thresholds and the pull-back curve are piecewise linear.
QvxAxis QvxAxis::Make(double sourceStart, double sourceSize, int destStart, int destSize)
{
    QvxAxis axis;
    axis.step = destSize != 0 ? sourceSize / destSize : 0;
    axis.start = sourceStart;
    axis.destStart = destStart;
    return axis;
}

QvxTaps MakeQvxTaps(double p, const QvxSharpCubic& sharp, bool column)
{
    QvxTaps t;
    const double f = std::floor(p);
    const double n = std::floor(p + 0.5);
    t.f = TruncateCoordinate(f);
    t.n = TruncateCoordinate(n);
    // For p = 5.7, n is 6, side is -1 and d is -0.3. A position exactly on n also gets side -1.
    t.side = p > n ? 1 : -1;
    t.d = p - n;
    QvxCubicWeights(sharp, p, f, t.sharp);
    QvxCubicWeights(QvxBSpline, p, f, t.smooth);

    t.quad[1] = QvxWeight7(QvxQuadratic(p - n));
    t.quad[0] = QvxWeight7(QvxQuadratic(p - (n - 1)));
    // Taken as the remainder, so that rounding cannot move the sum away from 128.
    t.quad[2] = 128 - t.quad[0] - t.quad[1];

    const double left = std::fabs(p - (n - 1)), right = std::fabs(p - (n + 1));
    // strictly nearer to n - 1 than to n + 1
    t.far = t.n + (left < right ? -3 : 3);
    // Slots 0 to 4 are n - 2 to n + 2 and slot 5 is far. The remainder to 128 goes to n + 2 for a
    // column and to far otherwise.
    int32_t* w = t.lanczos;
    w[0] = QvxLanczosWeight(left + 1);
    w[1] = QvxLanczosWeight(left);
    w[2] = QvxLanczosWeight(std::fabs(p - n));
    w[3] = QvxLanczosWeight(right);
    if (column)
    {
        w[5] = QvxLanczosWeight(std::min(right, left) + 2);
        w[4] = 128 - w[0] - w[1] - w[2] - w[3] - w[5];
    }
    else
    {
        w[4] = QvxLanczosWeight(right + 1);
        w[5] = 128 - w[0] - w[1] - w[2] - w[3] - w[4];
    }
    return t;
}

QvxThresholds QvxThresholds::Make(double sharpness)
{
    const double s = std::clamp(sharpness, 0.0, 1.5);
    QvxThresholds t;
    const bool soft = s < 0.5;
    // Both branches meet at s = 0.5 with 12336 and 14392; at s = 0 they start from 6168 and 16448.
    t.gate = soft ? 12336 * (s + 0.5) : 12336;
    t.high = soft ? 14392 + 2056 * (1 - 2 * s) : 14392;
    t.lowBase = soft ? 1028 * (1 - 2 * s) : 0;
    t.across = s / 3 + 0.8;
    return t;
}

double QvxPullBack(double magnitude)
{
    // The two slopes meet at 0.8 for 16448, and 32640 reaches 1.
    const double p = magnitude < 16448 ? 0.8 * magnitude / 16448 : 0.8 + 0.2 * (magnitude - 16448) / 16192;
    return std::clamp(p, 0.0, 1.0);
}
