// The vibrance table: four fixed rows, the rest derived.
//
// Rows 0, 1, 6 and 23 are fixed tuning rows. Their pivots are given per hue
// column; their strengths as the value at red (column 0) and the value over
// the other hues (columns 4 to 20), joined across columns 1-3 and 21-23 by a
// smoothstep in the hue distance from red, so every fixed row is symmetric
// about red (column c equals column 24 - c) except where the tuning itself
// is not (the pivots of row 23 at columns 22 and 23). Every other row is a
// shape-preserving cubic (monotone Hermite, Fritsch-Carlson) through the
// fixed rows, column by column: the table is smooth along the brightness
// axis, keeps the symmetry of its neighbours and never leaves the range of
// the two fixed rows around it.
#include "filters/VibranceKernel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kAnchorCount = 4;
constexpr std::array<int, kAnchorCount> kAnchorRows = {0, 1, 6, 23};

using Column = std::array<int32_t, kVibranceColumns>;

Column Expand(std::initializer_list<std::pair<int, int32_t>> runs)
{
    // runs: (last column of the run, value), ascending.
    Column c{};
    int first = 0;
    for (const auto& [last, value] : runs)
    {
        for (int i = first; i <= last; ++i)
            c[static_cast<std::size_t>(i)] = value;
        first = last + 1;
    }
    return c;
}

const std::array<Column, kAnchorCount> kAnchorPivots = {
    Expand({{23, 32768}}),
    Expand({{23, 16844}}),
    Expand({{2, 41058}, {3, 33162}, {20, 25003}, {21, 33162}, {23, 41058}}),
    Expand({{2, 42374}, {3, 38163}, {20, 37900}, {22, 38163}, {23, 40005}}),
};

struct StrengthAnchor
{
    int32_t atRed;
    int32_t elsewhere;
};
constexpr std::array<StrengthAnchor, kAnchorCount> kAnchorStrengths = {
    {{0, 0}, {1543, 1589}, {12952, 21000}, {9544, 11793}}};

// 0 at red, rising smoothly to 1 four columns (60 degrees) away on either side.
double HueWeight(int column)
{
    const int d = std::min(column, kVibranceColumns - column);
    if (d >= 4)
        return 1.0;
    const double x = d / 4.0;
    return x * x * (3 - 2 * x);
}

// Monotone cubic Hermite interpolation through (xs[k], ys[k]) at x.
double MonotoneCubic(const std::array<int, kAnchorCount>& xs, const std::array<double, kAnchorCount>& ys, double x)
{
    std::array<double, kAnchorCount - 1> delta{};
    for (int k = 0; k + 1 < kAnchorCount; ++k)
        delta[static_cast<std::size_t>(k)] = (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]);
    std::array<double, kAnchorCount> m{};
    m[0] = delta[0];
    m[kAnchorCount - 1] = delta[kAnchorCount - 2];
    for (int k = 1; k + 1 < kAnchorCount; ++k)
    {
        const double d0 = delta[static_cast<std::size_t>(k - 1)], d1 = delta[static_cast<std::size_t>(k)];
        if (d0 * d1 <= 0)
            continue; // a turning point or a flat side: zero slope
        const double h0 = xs[k] - xs[k - 1], h1 = xs[k + 1] - xs[k];
        const double w0 = 2 * h1 + h0, w1 = h1 + 2 * h0;
        m[static_cast<std::size_t>(k)] = (w0 + w1) / (w0 / d0 + w1 / d1);
    }
    // Slopes beyond three times a neighbouring secant would overshoot.
    for (int k = 0; k + 1 < kAnchorCount; ++k)
    {
        const double d = delta[static_cast<std::size_t>(k)];
        for (int j : {k, k + 1})
        {
            double& mj = m[static_cast<std::size_t>(j)];
            if (d == 0)
                mj = 0;
            else if (mj / d > 3)
                mj = 3 * d;
        }
    }
    int k = 0;
    while (k + 2 < kAnchorCount && x > xs[k + 1])
        ++k;
    const double h = xs[k + 1] - xs[k];
    const double t = (x - xs[k]) / h;
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * ys[k] + (t3 - 2 * t2 + t) * h * m[k] + (-2 * t3 + 3 * t2) * ys[k + 1] +
           (t3 - t2) * h * m[k + 1];
}

std::array<VibranceEntry, kVibranceRows * kVibranceColumns> BuildTable()
{
    std::array<VibranceEntry, kVibranceRows * kVibranceColumns> table{};
    for (int c = 0; c < kVibranceColumns; ++c)
    {
        std::array<double, kAnchorCount> pivots{}, strengths{};
        for (int k = 0; k < kAnchorCount; ++k)
        {
            const auto ks = static_cast<std::size_t>(k);
            pivots[ks] = kAnchorPivots[ks][static_cast<std::size_t>(c)];
            const StrengthAnchor& s = kAnchorStrengths[ks];
            strengths[ks] = std::round(s.atRed + (s.elsewhere - s.atRed) * HueWeight(c));
        }
        for (int r = 0; r < kVibranceRows; ++r)
        {
            VibranceEntry& e = table[static_cast<std::size_t>(r * kVibranceColumns + c)];
            e.pivot = static_cast<int32_t>(std::lround(MonotoneCubic(kAnchorRows, pivots, r)));
            e.strength = static_cast<int32_t>(std::lround(MonotoneCubic(kAnchorRows, strengths, r)));
        }
    }
    return table;
}

} // namespace

const VibranceEntry* VibranceTable()
{
    static const auto kTable = BuildTable();
    return kTable.data();
}
