// The tables of the K-Ribbon engine: the process-wide pattern sets of the
// anti-aliasing pass and the random directions of the gradient noise (built
// once, read-only, shared by every run), and the per-run phase tables.
// Fixed point throughout: 16384 stands for 1.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

inline constexpr int kKRibbonOne = 16384;
inline constexpr int kKRibbonOneBits = 14;

// v + 0.5 (v - 0.5 when negative) in v's own precision, truncated toward zero.
template <class T> int64_t KRibbonNearest(T v)
{
    return static_cast<int64_t>(v < 0 ? v - T(0.5) : v + T(0.5));
}

// A pattern placed on pixel (x, row) covers columns x - anchorX .. x - anchorX
// + width - 1 and rows row - anchorY .. row - anchorY + height - 1.
struct KRibbonPattern
{
    int width = 0, height = 0;
    int anchorX = 0, anchorY = 0;
    std::vector<int32_t> weights; // width x height, row by row

    int32_t At(int row, int col) const { return weights[size_t(row) * width + col]; }
    bool operator==(const KRibbonPattern&) const = default;
};

// The pattern turned a quarter: the old height becomes the width, cell
// (row, col) is the old cell (col, old width - 1 - row).
KRibbonPattern KRibbonTurnPattern(const KRibbonPattern& pattern);
// Columns reversed.
KRibbonPattern KRibbonMirrorPattern(const KRibbonPattern& pattern);

// Set i recognises horizontal edges whose lower side steps back by one pixel
// after i + 2 pixels, in all eight orientations: orientationCount detection
// patterns, their mirror images, then three quarter turns of that group.
// filter[k] smooths the pixel where detection[k] matched.
struct KRibbonPatternSet
{
    int orientationCount = 0; // 1, 2, 2, 3, 3, 4
    int target = 0;           // |weighted sum| of a clean match: 255 (2i + 5)
    std::vector<KRibbonPattern> detection;
    std::vector<KRibbonPattern> filter;
};
inline constexpr int kKRibbonPatternSetCount = 6;

// The six sets, built on first use.
const KRibbonPatternSet* GetKRibbonPatternSets();

struct KRibbonDirection
{
    int32_t x, y; // a unit vector times 16384, rounded
};
inline constexpr int kKRibbonDirectionCount = 4051;

// The random directions of the gradient noise, drawn once from a generator
// with a fixed seed: every run, preview and saved file gets the same noise.
const KRibbonDirection* GetKRibbonDirections();

// The direction of lattice hash h: h as a signed 32-bit number modulo the
// table size, made positive.
inline int32_t KRibbonDirectionIndex(uint32_t h)
{
    const int32_t r = int32_t(h) % kKRibbonDirectionCount;
    return r < 0 ? r + kKRibbonDirectionCount : r;
}

// Gradient noise in a lattice cell whose corner (0, 0) has the hash hx + hy
// (column x 14629 and row x 14633, wrapping), at fractions fx, fy (0 .. 16383)
// with the ramp values sx, sy of those fractions: 0 at lattice points. The
// corner weights mix the ramp with the plain fractions.
inline int32_t KRibbonGradientNoise(const KRibbonDirection* directions, uint32_t hx, int32_t fx, int32_t sx,
                                    uint32_t hy, int32_t fy, int32_t sy)
{
    const uint32_t h = hx + hy;
    const KRibbonDirection g00 = directions[KRibbonDirectionIndex(h)];
    const KRibbonDirection g10 = directions[KRibbonDirectionIndex(h + 14629u)];
    const KRibbonDirection g01 = directions[KRibbonDirectionIndex(h + 14633u)];
    const KRibbonDirection g11 = directions[KRibbonDirectionIndex(h + 29262u)];
    const int32_t fx1 = fx - kKRibbonOne, fy1 = fy - kKRibbonOne;
    const int32_t n00 = ((g00.x * fx) >> 14) + ((g00.y * fy) >> 14);
    const int32_t n10 = ((g10.x * fx1) >> 14) + ((g10.y * fy) >> 14);
    const int32_t n01 = ((g01.x * fx) >> 14) + ((g01.y * fy1) >> 14);
    const int32_t n11 = ((g11.x * fx1) >> 14) + ((g11.y * fy1) >> 14);
    const int32_t rx = kKRibbonOne - fx, ry = kKRibbonOne - fy;
    return ((n00 * ((rx * ry) >> 14)) >> 14) + ((n10 * ((sx * ry) >> 14)) >> 14) +
           ((n01 * ((rx * sy) >> 14)) >> 14) + ((n11 * ((sx * sy) >> 14)) >> 14);
}

// The contrast strength of an edge byte e (0 .. 255): 3276 without an edge,
// 53803 for the strongest; it counts the applications of the ramp in 1/16384.
constexpr int32_t KRibbonContrastStrength(int32_t e)
{
    const int32_t m = e * 64;
    return static_cast<int32_t>((int64_t(m + 32768) * (m + 1638)) >> 14);
}

// Weights per phase for one run: u = 2^phaseBits phases of 1/u source pixel.
struct KRibbonPhaseTables
{
    int phaseBits = 0;
    int phases = 0;
    int phaseMask = 0;
    std::vector<int32_t> bspline; // 4 per phase, cubic B-spline
    std::vector<int32_t> cubic;   // 4 per phase, four-point Lagrange cubic
    std::vector<int32_t> lanczos; // 6 per phase, Lanczos-3 rescaled to sum about 16384
    std::vector<int32_t> ramp;    // u + 1 entries, a half sine from 0 to 16384
    // The ramp applied k - 1 and k times (k = 1 .. 4) to a value f whose
    // index is f >> (14 - phaseBits): pair (k - 1) x (u + 1) + index holds
    // both, so that the contrast curve needs one look-up for any count; the
    // first member of the k = 1 pairs is unused (no application is f itself).
    std::vector<int32_t> rampPowers;
    int32_t radial[25] = {}; // 5 x 5, 16384 - falloff x distance, at least 0
};

KRibbonPhaseTables BuildKRibbonPhaseTables(int phaseBits, int64_t falloff);

// KRibbonGradientNoise at a position in 1/16384 lattice units.
int32_t KRibbonNoiseAt(int64_t a, int64_t b, const KRibbonPhaseTables& tables);
