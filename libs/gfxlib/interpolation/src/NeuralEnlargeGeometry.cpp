// Geometry and interpolation weights of the adaptive scaling.
#include "interpolation/NeuralEnlargeGeometry.h"

#include "gfxlib/GfxScalerFilter.h"

#include <cmath>

namespace
{

// Maps destination pixels to source and enlarged-grid positions and supplies the four-point
// weights for reading between samples. Set handles each axis through SetAxis, which works with
// pixel centres: enlarging 100 to 200 from 0 gives scale 0.5 and offset -0.25, and on the doubled
// grid scale 1 and offset 0, so no further interpolation is due.
bool SetAxis(NeuralEnlargeAxis& axis, double sourceStart, double sourceSize, int destStart, int destSize)
{
    if (!(sourceSize > 0) || destSize <= 0 || !std::isfinite(sourceStart) || !std::isfinite(sourceSize))
        return false;
    axis.scale = sourceSize / destSize;
    axis.offset = (axis.scale - 1) / 2 + sourceStart - destStart * axis.scale;
    axis.code = NeuralEnlargeGeometry::FactorCode(destSize, sourceSize);
    const double doubling = axis.code == 2 ? 4 : axis.code == 1 ? 2 : 1;
    axis.gridScale = axis.scale * doubling;
    axis.gridOffset = sourceStart * doubling + (axis.gridScale - 1) / 2 - destStart * axis.gridScale;
    return true;
}

// The cubic Lagrange kernel through four points.
double Kernel(double x)
{
    const double d = std::fabs(x), x2 = x * x;
    if (d < 1)
        return 1 - x2 - (d - d * x2) / 2;
    if (d < 2)
        return 1 + x2 - (11 * d + d * x2) / 6;
    return 0;
}

} // namespace

int NeuralEnlargeGeometry::FactorCode(double destSize, double sourceSize)
{
    const double n = std::floor(destSize / sourceSize + 0.5);
    // Ratios from 1.5 give one doubling and from 3.5 two, so 3 is still doubled just once.
    return n > 3 ? 2 : n > 1 ? 1 : 0;
}

bool NeuralEnlargeGeometry::Set(const ScalerRects& r)
{
    if (!SetAxis(x, r.sourceX, r.sourceWidth, r.destX, r.destWidth) ||
        !SetAxis(y, r.sourceY, r.sourceHeight, r.destY, r.destHeight))
        return false;
    // The axis needing more doublings sets the number of passes.
    passCount = x.code > y.code ? x.code : y.code;
    return true;
}

namespace
{

// Taps -1, 0, 1 by the kernel scaled to total; the last tap takes the rest.
template <typename T> void LagrangeWeights(double t, T total, T weights[4])
{
    T sum = 0;
    for (int a = -1; a <= 1; ++a)
    {
        weights[a + 1] = static_cast<T>(Kernel(a + t) * total);
        sum += weights[a + 1];
    }
    // Taking the remainder keeps the sum exact despite truncation: halfway, the fixed weights are
    // -1024, 9216, 9216 and -1024.
    weights[3] = total - sum;
}

} // namespace

void LagrangeWeightsFloat(double t, float weights[4])
{
    LagrangeWeights<float>(t, 255.999f, weights);
}

void LagrangeWeightsFixed(double t, int32_t weights[4])
{
    LagrangeWeights<int32_t>(t, 16384, weights);
}
