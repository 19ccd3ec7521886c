// Curve-to-table conversion, table mapping and the two built-in curves.
#include "filters/CurveTable.h"

#include <algorithm>
#include <cmath>

// Turns a list of curve points, nominally 0 to 1, into a table with one entry per sample level,
// and maps rows of samples through such a table. The two curve builders return point lists, which
// have to pass through BuildCurveTable before the mappers can use them. The mappers check no
// index, so an 8-bit row needs 256 entries and a 16-bit row 65536. A null or empty curve gives the
// identity table.
void BuildCurveTable(const double* curve, int points, int bits, bool interpolate, std::vector<uint16_t>& table)
{
    const int l = std::clamp(bits, 1, 16);
    const int n = 1 << l;
    const int r = n - 1;
    table.resize(static_cast<std::size_t>(n));
    if (!curve || points < 1)
    {
        for (int i = 0; i < n; ++i)
            table[static_cast<std::size_t>(i)] = static_cast<uint16_t>(i);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        double v;
        if (points == n)
            v = curve[i];
        else
        {
            // Spreads the points evenly over the levels. With 255 points at 8 bits, level 128
            // gives w = 128 * 254 / 255 = 127.498, so the entry lies about halfway between points
            // 127 and 128.
            const double w = static_cast<double>(i) * (points - 1) / r;
            const int k = std::min(static_cast<int>(w), points - 1);
            const double f = w - k;
            v = curve[k];
            if (interpolate && f > 0.00001 && k + 1 < points)
                v += f * (curve[k + 1] - v);
        }
        const double scaled = v * r + 0.5;
        // Compared in double first: a wild curve value must not overflow the int.
        const int entry = scaled <= 0 ? 0 : scaled >= r ? r : static_cast<int>(scaled);
        table[static_cast<std::size_t>(i)] = static_cast<uint16_t>(entry);
    }
}

void MapSamples8(const uint16_t* table, const uint8_t* src, uint8_t* destination, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        destination[i] = static_cast<uint8_t>(table[src[i]]);
}

void MapSamples16(const uint16_t* table, const uint16_t* src, uint16_t* destination, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        destination[i] = table[src[i]];
}

std::vector<double> StretchContrastCurve(double blackPoint, double whitePoint)
{
    // The factor 255.9 lets truncation reach the top: 1.0 gives 255 and 0.5 gives 127.
    const int b = static_cast<int>(std::clamp(blackPoint, 0.0, 1.0) * 255.9);
    const int w = static_cast<int>(std::clamp(whitePoint, 0.0, 1.0) * 255.9);
    // 255 points, not 256: the table maps the top level to one below full scale.
    std::vector<double> curve(255);
    for (int i = 0; i < 255; ++i)
    {
        double v;
        // With b above w the ramp is inverted, falling from 1 at w to 0 at b. When both are equal
        // this branch makes a step and never reaches the division by zero.
        if (w >= b)
            v = i <= b ? 0.0 : i >= w ? 1.0 : static_cast<double>(i - b) / (w - b);
        else
            v = i <= w ? 1.0 : i >= b ? 0.0 : 1.0 - static_cast<double>(i - w) / (b - w);
        curve[static_cast<std::size_t>(i)] = v;
    }
    return curve;
}

std::vector<double> FixExposureCurve(int brighten, int darken)
{
    const double b = std::clamp(brighten, 0, 100) * 0.5 / 100;
    const double d = std::clamp(darken, 0, 100) * 0.5 / 100;
    std::vector<double> curve(256);
    for (int i = 0; i < 256; ++i)
    {
        // t is 1 at both ends and 0 at 127 and 128. Full brighten lifts point 0 to 0.5 + 0.5 = 1,
        // full darken drops point 255 to 0, and two zeros give a flat 0.5.
        const double t = i <= 127 ? (127 - i) / 127.0 : (i - 128) / 127.0;
        curve[static_cast<std::size_t>(i)] = i <= 127 ? 0.5 + b * t * t : 0.5 - d * t * t;
    }
    return curve;
}
