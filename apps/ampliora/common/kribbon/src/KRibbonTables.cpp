// The pattern sets, the random directions and the phase tables.
#include "kribbon/KRibbonTables.h"

#include "tessary/RandomGen.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Builds the constant tables of the engine: edge patterns in eight orientations, unit directions
// for the noise, and interpolation weights per sub-pixel phase. Each pattern is made once for a
// horizontal edge, then mirrored and turned into the other orientations. The pattern sets and
// directions are built on first use and shared for the life of the process, while phase tables are
// returned by value because they depend on the run's phaseBits and falloff. The noise lookup joins
// both kinds, taking its directions from the shared table and its smooth ramp from the caller's
// tables.
KRibbonPattern KRibbonTurnPattern(const KRibbonPattern& p)
{
    KRibbonPattern t;
    t.width = p.height;
    t.height = p.width;
    t.anchorX = p.anchorY;
    t.anchorY = p.width - 1 - p.anchorX;
    t.weights.resize(p.weights.size());
    // The last column of p becomes the first row, a quarter turn anticlockwise. The anchor moves
    // the same way, so it stays on the same weight.
    for (int row = 0; row < t.height; ++row)
        for (int col = 0; col < t.width; ++col)
            t.weights[size_t(row) * t.width + col] = p.At(col, p.width - 1 - row);
    return t;
}

KRibbonPattern KRibbonMirrorPattern(const KRibbonPattern& p)
{
    KRibbonPattern m = p;
    m.anchorX = p.width - 1 - p.anchorX;
    for (int row = 0; row < p.height; ++row)
        for (int col = 0; col < p.width; ++col)
            m.weights[size_t(row) * p.width + col] = p.At(row, p.width - 1 - col);
    return m;
}

namespace
{

// A horizontal edge, dark above, whose lower side steps back at the end of a
// stair of i + 2 pixels; anchored j pixels from the step.
KRibbonPattern DetectionPattern(int i, int j)
{
    KRibbonPattern p;
    p.width = i + 3;
    p.height = 3;
    p.anchorX = i - j + 1;
    p.anchorY = 1;
    p.weights.assign(size_t(p.width) * 3, 1);
    // The weights add up to zero, so a flat area answers 0. For i = 0 the rows are -2 -2 0, 1 1 -1
    // and 1 1 1.
    for (int col = 0; col < p.width; ++col)
    {
        const bool last = col == p.width - 1;
        p.weights[col] = last ? 0 : -2;
        p.weights[size_t(p.width) + col] = last ? -1 : 1;
    }
    return p;
}

// A vertical three-tap mean that pulls the pixel toward the row below by the
// share of the stair it stands on.
KRibbonPattern FilterPattern(int n, int j)
{
    const double c = 0.5 - double(j) / n;
    const double c1 = 0.5 - double(j + 1) / n;
    const double g = c1 < 0 ? c * 0.5 + std::max(0.0, c1) : c + std::max(0.0, c1);
    const double beta = std::min(256.0, (1 - g * 0.5) * 0.9 * 256);
    KRibbonPattern p;
    p.width = p.height = 3;
    p.anchorX = p.anchorY = 1;
    p.weights.assign(9, 0);
    // Before truncation the three weights add up to 512. For n = 2, j = 0, g is 0.5 and beta
    // 172.8, giving 166 above and 172 for both the pixel and the row below.
    p.weights[1] = int32_t(2 * (256 - beta));
    p.weights[4] = p.weights[7] = int32_t(beta);
    return p;
}

// The group of count patterns and their mirrors, then three quarter turns of it.
std::vector<KRibbonPattern> AllOrientations(std::vector<KRibbonPattern> group)
{
    const size_t count = group.size();
    for (size_t k = 0; k < count; ++k)
        group.push_back(KRibbonMirrorPattern(group[k]));
    const size_t groupSize = group.size();
    // Each turn works on the entries of the turn before, so groupSize must be fixed before the
    // group grows. Two patterns become 4 with their mirrors and 16 in all.
    for (int turn = 0; turn < 3; ++turn)
        for (size_t k = 0; k < groupSize; ++k)
            group.push_back(KRibbonTurnPattern(group[turn * groupSize + k]));
    return group;
}

struct PatternSets
{
    KRibbonPatternSet sets[kKRibbonPatternSetCount];

    PatternSets()
    {
        for (int i = 0; i < kKRibbonPatternSetCount; ++i)
        {
            const int n = i + 2;
            KRibbonPatternSet& set = sets[i];
            set.orientationCount = (i & 1) + n / 2;
            // The answer of a detection pattern when its 2i + 5 positive weights lie on 255 and
            // its negative ones on 0: 5 * 255 = 1275 for i = 0.
            set.target = 1275 + 510 * i;
            std::vector<KRibbonPattern> detection, filter;
            for (int j = 0; j < set.orientationCount; ++j)
            {
                detection.push_back(DetectionPattern(i, j));
                filter.push_back(FilterPattern(n, j));
            }
            // Both lists go through the same order, so a detection pattern and its filter share an
            // index. Mirroring leaves these filters unchanged, but the copies keep the lists
            // equally long.
            set.detection = AllOrientations(std::move(detection));
            set.filter = AllOrientations(std::move(filter));
        }
    }
};

// Fixed, so that the noise never depends on the process.
constexpr int kDirectionSeed = 0x4B52;

struct Directions
{
    KRibbonDirection entries[kKRibbonDirectionCount];

    Directions()
    {
        RandomGen random(kDirectionSeed);
        for (KRibbonDirection& entry : entries)
        {
            float vx, vy, lengthSquared;
            // Points outside the unit circle are drawn again, since keeping the corners of the
            // square would favour diagonal directions.
            do
            {
                vx = float(double(random.Next() % 10000) / 5000 - 1);
                vy = float(double(random.Next() % 10000) / 5000 - 1);
                lengthSquared = vx * vx + vy * vy;
                // a zero vector has no direction
            } while (lengthSquared > 1 || lengthSquared == 0);
            const float length = std::sqrt(lengthSquared);
            entry.x = int32_t(KRibbonNearest(float(kKRibbonOne) * vx / length));
            entry.y = int32_t(KRibbonNearest(float(kKRibbonOne) * vy / length));
        }
    }
};

double Sinc(double v)
{
    // Callers pass distances, so v is not negative; near zero the limit 1 replaces 0 / 0.
    return v < 0.0001 ? 1.0 : std::sin(std::numbers::pi * v) / (std::numbers::pi * v);
}

int32_t Weight(float k)
{
    return int32_t(KRibbonNearest(float(kKRibbonOne) * k));
}

} // namespace

const KRibbonPatternSet* GetKRibbonPatternSets()
{
    static const PatternSets tables;
    return tables.sets;
}

const KRibbonDirection* GetKRibbonDirections()
{
    static const Directions tables;
    return tables.entries;
}

KRibbonPhaseTables BuildKRibbonPhaseTables(int phaseBits, int64_t falloff)
{
    KRibbonPhaseTables t;
    t.phaseBits = phaseBits;
    t.phases = 1 << phaseBits;
    t.phaseMask = t.phases - 1;
    const int u = t.phases;
    t.bspline.resize(size_t(4) * u);
    t.cubic.resize(size_t(4) * u);
    t.lanczos.resize(size_t(6) * u);
    for (int p = 0; p < u; ++p)
    {
        const float f = float(p) / float(u);
        for (int k = 0; k < 4; ++k)
        {
            const float t1 = std::fabs(float(k - 1) - f);
            float b = 0;
            if (t1 < 1)
                b = 0.5f * t1 * t1 * t1 - t1 * t1 + 0.6666666865f;
            else if (t1 < 2)
                b = (2 - t1) * (2 - t1) * (2 - t1) / 6;
            t.bspline[size_t(p) * 4 + k] = Weight(b);

            const float a = float(k - 1) - f;
            float c = 0;
            if (t1 < 1)
                c = (t1 - a * a * t1) * -0.5f + 1 - a * a;
            else if (t1 < 2)
            {
                const float r = 2 - t1;
                c = (r * r * r - r) / 6;
            }
            // At phase 0 the cubic weights are 0, 1, 0, 0 and keep the source pixel, while the
            // B-spline's 1/6, 2/3, 1/6, 0 smooth it.
            t.cubic[size_t(p) * 4 + k] = Weight(c);
        }
        int64_t w[6], sum = 0;
        for (int k = 0; k < 6; ++k)
        {
            const double d = std::fabs(double(float(k - 2) - f));
            w[k] = d < 3 ? KRibbonNearest(double(kKRibbonOne) * Sinc(d) * Sinc(d / 3)) : 0;
            sum += w[k];
        }
        // Rescales the six weights to a sum of 2^14, so that flat areas keep their level at every
        // phase; truncation may leave the sum a few units short.
        const int64_t scale = (int64_t(1) << 30) / sum;
        for (int k = 0; k < 6; ++k)
            t.lanczos[size_t(p) * 6 + k] = int32_t((w[k] * scale) >> 16);
    }
    // One entry more than the phases, because a ramp value of kKRibbonOne, used as an index again
    // below, gives u.
    t.ramp.resize(size_t(u) + 1);
    for (int i = 0; i <= u; ++i)
        t.ramp[i] = int32_t(
            KRibbonNearest(double(kKRibbonOne) * (std::sin((i - u / 2) * std::numbers::pi / u) + 1) / 2));
    const int shift = kKRibbonOneBits - phaseBits;
    t.rampPowers.assign(size_t(8) * (u + 1), 0);
    for (int i = 0; i <= u; ++i)
    {
        int32_t f = t.ramp[size_t(i)];
        for (int k = 1; k <= 4; ++k)
        {
            // The pair at level k holds the ramp applied k - 1 and k times; the first value of
            // level 1 stays 0. For i = u / 4, level 1 holds 0 and about 0.146, level 2 about 0.146
            // and 0.05, as shares of kKRibbonOne.
            int32_t* pair = &t.rampPowers[(size_t(k - 1) * (u + 1) + i) * 2];
            pair[1] = f;
            // The last level has no successor, and writing one would run past the table.
            if (k < 4)
            {
                pair[2 * (u + 1) + 0] = f;
                f = t.ramp[size_t(f >> shift)];
            }
        }
    }
    for (int r = -2; r <= 2; ++r)
        for (int c = -2; c <= 2; ++c)
            t.radial[(r + 2) * 5 + c + 2] = int32_t(std::max<int64_t>(
                0, kKRibbonOne - int64_t(double(falloff) * std::sqrt(double(r * r + c * c)))));
    return t;
}

int32_t KRibbonNoiseAt(int64_t a, int64_t b, const KRibbonPhaseTables& tables)
{
    const int shift = kKRibbonOneBits - tables.phaseBits;
    // Mask and shift both round down, so a = -1 lies at the far end of cell -1 and the noise runs
    // on smoothly across zero.
    const int32_t fx = int32_t(a & (kKRibbonOne - 1)), fy = int32_t(b & (kKRibbonOne - 1));
    return KRibbonGradientNoise(GetKRibbonDirections(), uint32_t(a >> 14) * 14629u, fx,
                                tables.ramp[size_t(fx >> shift)], uint32_t(b >> 14) * 14633u, fy,
                                tables.ramp[size_t(fy >> shift)]);
}
