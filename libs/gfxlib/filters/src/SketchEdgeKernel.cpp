// Sketch-edge line kernels.
#include "filters/SketchEdgeKernel.h"

#include <algorithm>
#include <cmath>

// Darkens pixels according to the local gradient, so that edges appear as dark strokes.
// MakeSketchEdgeSettings converts the user's values once, and both line functions pass them to one
// template that differs only in sample type and depth. For each pixel it takes differences across
// the rows above and below and the pixels left and right, turns them into a strength and scales
// the colour samples down. The source rows need one extra pixel at each end, because output pixel
// i sits at source pixel i + 1.
SketchEdgeSettings MakeSketchEdgeSettings(double opacity, int multiply, int exponent)
{
    SketchEdgeSettings s;
    s.opacity = static_cast<int>(std::clamp(opacity, 0.0, 100.0) * 16384 / 100);
    // The lower bound of 1 keeps the divisor in SketchLine at 0.1 or more.
    s.multiply = std::max(multiply, 1) * 0.1;
    s.exponent = exponent * 0.1;
    return s;
}

namespace {

template <typename T, int Bits>
void SketchLine(const SketchEdgeSettings& settings, int s, int c, const T* above, const T* row, const T* below,
                T* destination, int count)
{
    if (s < 1)
        return;
    c = std::clamp(c, 0, s);
    // Averages over the colour samples and brings both depths to a 256-level scale: three 8-bit
    // colours give 256 / (3 * 256) = 1/3.
    const double norm = 256.0 / (std::max(c, 1) * double(1 << Bits));
    for (int i = 0; i < count; ++i)
    {
        const int64_t centre = static_cast<int64_t>(i + 1) * s;
        int64_t vertical = 0, horizontal = 0;
        for (int j = 0; j < c; ++j)
        {
            vertical += int64_t(above[centre + j]) - below[centre + j];
            horizontal += int64_t(row[centre + s + j]) - row[centre - s + j];
        }
        const double g = std::sqrt(double(vertical * vertical + horizontal * horizontal)) * norm;
        const double strength = std::floor(640 * std::pow(g / settings.multiply, settings.exponent) + 0.5);
        // Compared in double: above the integer range (or NaN) counts as full.
        const int64_t k = (strength >= 0 && strength <= 16384) ? static_cast<int64_t>(strength) : 16384;
        // At full opacity, with multiply and exponent both 1.0, g = 10 gives k = 6400 and a factor
        // of 9984, so an 8-bit sample of 200 becomes 121.
        const int64_t factor = 16384 - settings.opacity * k / 16384;
        T* q = destination + static_cast<int64_t>(i) * s;
        const T* p = row + centre;
        for (int j = 0; j < c; ++j)
            q[j] = static_cast<T>((p[j] * factor) >> 14);
        // Samples after the colours, such as alpha, are not darkened.
        for (int j = c; j < s; ++j)
            q[j] = p[j];
    }
}

} // namespace

void SketchEdgeLine8(const SketchEdgeSettings& settings, int s, int c, const uint8_t* above, const uint8_t* row,
                     const uint8_t* below, uint8_t* destination, int count)
{
    SketchLine<uint8_t, 8>(settings, s, c, above, row, below, destination, count);
}

void SketchEdgeLine16(const SketchEdgeSettings& settings, int s, int c, const uint16_t* above,
                      const uint16_t* row, const uint16_t* below, uint16_t* destination, int count)
{
    SketchLine<uint16_t, 16>(settings, s, c, above, row, below, destination, count);
}
