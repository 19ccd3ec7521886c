// Pattern matching of the anti-aliasing pass.
#include "KRibbonAntiAlias.h"

#include "kribbon/KRibbonTables.h"

#include <algorithm>
#include <cstdlib>

KRibbonAntiAliaser::KRibbonAntiAliaser(int stride, int width, bool simd)
    : m_width(width), m_simd(simd && __builtin_cpu_supports("avx2"))
{
    const KRibbonPatternSet* sets = GetKRibbonPatternSets();
    auto compile = [stride](const KRibbonPattern& p)
    {
        Pattern c;
        c.left = -p.anchorX;
        c.right = p.width - 1 - p.anchorX;
        int notchRow = 0, notchCol = 0;
        for (int row = 0; row < p.height; ++row)
            for (int col = 0; col < p.width; ++col)
                if (p.At(row, col) == -1)
                    notchRow = row, notchCol = col;
        struct Placed
        {
            int distance;
            Cell cell;
        };
        std::vector<Placed> cells;
        for (int row = 0; row < p.height; ++row)
            for (int col = 0; col < p.width; ++col)
            {
                const int32_t w = p.At(row, col);
                const int distance = std::abs(row - notchRow) + std::abs(col - notchCol);
                cells.push_back({w ? distance : 1 << 20,
                                 {(int64_t(row - p.anchorY) * stride + (col - p.anchorX)) * 4, w}});
            }
        std::stable_sort(cells.begin(), cells.end(),
                         [](const Placed& a, const Placed& b) { return a.distance < b.distance; });
        for (const Placed& placed : cells)
        {
            c.cells.push_back(placed.cell);
            c.weighted += placed.cell.weight != 0;
            if (placed.cell.weight > 0)
                c.positive.push_back(placed.cell.offset);
            else if (placed.cell.weight < 0)
                c.negative.push_back(placed.cell.offset);
        }
        return c;
    };
    for (int i = 0; i < kKRibbonPatternSetCount; ++i)
    {
        Set set;
        set.target = sets[i].target;
        for (const KRibbonPattern& p : sets[i].detection)
            set.detection.push_back(compile(p));
        for (const KRibbonPattern& p : sets[i].filter)
        {
            Pattern f = compile(p);
            f.cells.resize(size_t(f.weighted)); // only the weighted taps matter for a response
            set.filter.push_back(std::move(f));
        }
        m_sets.push_back(std::move(set));
    }
}

// The bytes under the pattern are mapped to 0 below (minimum + mean) / 2, to
// 255 above (maximum + mean) / 2 and to 128 between; the pattern matches when
// the weighted sum of the mapped values is exactly +-target. The target is
// 255 times the sum of the positive weights (and of the negative ones), so
// that holds only when every weighted cell takes its extreme: the positive
// cells all on one side, the negative cells all on the other. That is tested
// first, from the cells that tell a stair from a straight edge, and the level
// statistics are computed only for the few places that pass.
bool KRibbonAntiAliaser::Matches(const Pattern& p, const uint8_t* at)
{
    const Cell* cells = p.cells.data();
    const int32_t notch = at[cells[0].offset];
    const int32_t next = at[cells[1].offset];
    if (notch == next)
        return false;
    // the notch and its neighbour weigh with opposite signs: the larger of
    // the two tells the side of its sign
    const bool positiveBright = (next > notch) == (cells[1].weight > 0);
    int32_t minBright = 255, maxDark = 0;
    for (int k = 0; k < p.weighted; ++k)
    {
        const int32_t v = at[cells[k].offset];
        if ((cells[k].weight > 0) == positiveBright)
            minBright = std::min(minBright, v);
        else
            maxDark = std::max(maxDark, v);
        if (minBright <= maxDark)
            return false;
    }
    int32_t sum = 0, lo = 255, hi = 0;
    for (const Cell& c : p.cells)
    {
        const int32_t v = at[c.offset];
        sum += v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const int32_t mean = sum / int32_t(p.cells.size());
    return maxDark < (lo + mean) / 2 && minBright > (hi + mean) / 2;
}

int32_t KRibbonAntiAliaser::Response(const Pattern& p, const uint8_t* at)
{
    int32_t sum = 0;
    for (int k = 0; k < p.weighted; ++k)
        sum += p.cells[k].weight * at[p.cells[k].offset];
    return sum;
}

int KRibbonAntiAliaser::Decide(const Set& set, int index, int32_t best, const uint8_t* at, int x) const
{
    if (best <= set.target >> 4)
        return -1;
    const Pattern& f = set.filter[size_t(index)];
    // a filter that does not fit answers -1, which divides to 0
    if (!Fits(f, x))
        return 0;
    return Response(f, at) / 512;
}

int KRibbonAntiAliaser::Smooth(const uint8_t* at, int x) const
{
    for (int s = int(m_sets.size()) - 1; s >= 0; --s)
    {
        const Set& set = m_sets[size_t(s)];
        int32_t best = -1;
        int bestIndex = -1;
        for (size_t k = 0; k < set.detection.size(); ++k)
        {
            const Pattern& p = set.detection[k];
            if (!Fits(p, x) || !Matches(p, at))
                continue;
            const int32_t r = std::abs(Response(p, at));
            if (r > best)
                best = r, bestIndex = int(k);
        }
        if (bestIndex >= 0)
            return Decide(set, bestIndex, best, at, x);
    }
    return -1;
}

void KRibbonAntiAliaser::RowScalar(const uint8_t* in, uint8_t* edge, uint8_t* out, int channels) const
{
    for (int x = 0; x < m_width; ++x)
        for (int j = 0; j < 4; ++j)
        {
            const int64_t i = int64_t(x) * 4 + j;
            const int smoothed = j < channels && edge[i] > 16 ? Smooth(in + i, x) : -1;
            if (smoothed < 0)
                out[i] = in[i];
            else
            {
                out[i] = uint8_t(smoothed);
                edge[i] = 255;
            }
        }
}

void KRibbonAntiAliaser::Row(const uint32_t* input, uint32_t* edges, uint32_t* antiAliased,
                             int channels) const
{
    const auto* in = reinterpret_cast<const uint8_t*>(input);
    auto* edge = reinterpret_cast<uint8_t*>(edges);
    auto* out = reinterpret_cast<uint8_t*>(antiAliased);
    if (m_simd)
        KRibbonAntiAliasRowAvx2(*this, in, edge, out, channels);
    else
        RowScalar(in, edge, out, channels);
}
