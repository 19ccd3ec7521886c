// The anti-aliasing search over 32 samples at once (this file is compiled
// with -mavx2): a byte test per pattern finds the samples where it can match
// at all, and only for those blocks the exact test runs.
#include "KRibbonAntiAlias.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>

namespace
{

inline __m256i Load(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// a > b for unsigned bytes, as lane bits.
inline uint32_t Above(__m256i a, __m256i b)
{
    return ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(a, b), b)));
}

// The samples (bits of 32) where every positive cell of the pattern lies
// above every negative cell, or every one below: a match needs one of both.
inline uint32_t Candidates(const KRibbonAntiAliaser::Pattern& p, const uint8_t* at)
{
    __m256i v = Load(at + p.positive[0]);
    __m256i minP = v, maxP = v;
    for (size_t k = 1; k < p.positive.size(); ++k)
    {
        v = Load(at + p.positive[k]);
        minP = _mm256_min_epu8(minP, v);
        maxP = _mm256_max_epu8(maxP, v);
    }
    v = Load(at + p.negative[0]);
    __m256i minN = v, maxN = v;
    for (size_t k = 1; k < p.negative.size(); ++k)
    {
        v = Load(at + p.negative[k]);
        minN = _mm256_min_epu8(minN, v);
        maxN = _mm256_max_epu8(maxN, v);
    }
    return Above(minP, maxN) | Above(minN, maxP);
}

// floor(sum / count) for sums of at most 24 bytes: a multiplication by
// ceil(2^(16 + k) / count) with 2^k < count errs by less than 1/count.
struct MeanDivisor
{
    uint16_t multiplier;
    int shift;
};

MeanDivisor DivisorFor(int count)
{
    int k = 0;
    while ((2 << k) < count)
        ++k;
    return {uint16_t(((1u << (16 + k)) + count - 1) / count), k};
}

// The exact test of Matches on every sample of the block: the positive cells
// all above (max + mean) / 2 and the negative ones all below (min + mean) / 2
// of the pattern's bytes, or the other way round.
inline uint32_t Matches(const KRibbonAntiAliaser::Pattern& p, const uint8_t* at)
{
    __m256i lo = _mm256_set1_epi8(-1), hi = _mm256_setzero_si256();
    __m256i sumLow = _mm256_setzero_si256(), sumHigh = _mm256_setzero_si256();
    for (const KRibbonAntiAliaser::Cell& c : p.cells)
    {
        const __m256i v = Load(at + c.offset);
        lo = _mm256_min_epu8(lo, v);
        hi = _mm256_max_epu8(hi, v);
        sumLow = _mm256_add_epi16(sumLow, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
        sumHigh = _mm256_add_epi16(sumHigh, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
    }
    const MeanDivisor d = DivisorFor(int(p.cells.size()));
    const __m256i multiplier = _mm256_set1_epi16(int16_t(d.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(d.shift);
    const __m256i meanLow = _mm256_srl_epi16(_mm256_mulhi_epu16(sumLow, multiplier), shift);
    const __m256i meanHigh = _mm256_srl_epi16(_mm256_mulhi_epu16(sumHigh, multiplier), shift);
    // (extreme + mean) / 2 for the two halves, packed back to bytes in order
    auto half = [&](__m256i extreme)
    {
        const __m256i low = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(extreme));
        const __m256i high = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(extreme, 1));
        const __m256i a = _mm256_srli_epi16(_mm256_add_epi16(low, meanLow), 1);
        const __m256i b = _mm256_srli_epi16(_mm256_add_epi16(high, meanHigh), 1);
        return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    };
    const __m256i darkBelow = half(lo), brightAbove = half(hi);
    __m256i minP = _mm256_set1_epi8(-1), maxP = _mm256_setzero_si256();
    for (int64_t offset : p.positive)
    {
        const __m256i v = Load(at + offset);
        minP = _mm256_min_epu8(minP, v);
        maxP = _mm256_max_epu8(maxP, v);
    }
    __m256i minN = _mm256_set1_epi8(-1), maxN = _mm256_setzero_si256();
    for (int64_t offset : p.negative)
    {
        const __m256i v = Load(at + offset);
        minN = _mm256_min_epu8(minN, v);
        maxN = _mm256_max_epu8(maxN, v);
    }
    return (Above(minP, brightAbove) & Above(darkBelow, maxN)) |
           (Above(darkBelow, maxP) & Above(minN, brightAbove));
}

} // namespace

void KRibbonAntiAliasRowAvx2(const KRibbonAntiAliaser& aliaser, const uint8_t* in, uint8_t* edge,
                             uint8_t* out, int channels)
{
    const int width = aliaser.Width();
    const auto& sets = aliaser.Sets();
    uint32_t channelLanes = 0;
    for (int lane = 0; lane < 32; ++lane)
        if ((lane & 3) < channels)
            channelLanes |= 1u << lane;
    const __m256i sixteen = _mm256_set1_epi8(16);
    int32_t best[32];
    int bestIndex[32];
    for (int x0 = 0; x0 < width; x0 += 8)
    {
        const int64_t i0 = int64_t(x0) * 4;
        const int pixels = std::min(8, width - x0);
        std::copy(in + i0, in + i0 + pixels * 4, out + i0);
        const uint32_t inRow = pixels == 8 ? ~0u : (1u << (pixels * 4)) - 1;
        uint32_t open = Above(Load(edge + i0), sixteen) & channelLanes & inRow;
        for (int s = int(sets.size()) - 1; s >= 0 && open; --s)
        {
            const KRibbonAntiAliaser::Set& set = sets[size_t(s)];
            uint32_t matched = 0;
            for (size_t k = 0; k < set.detection.size(); ++k)
            {
                const KRibbonAntiAliaser::Pattern& p = set.detection[k];
                uint32_t m = Candidates(p, in + i0) & open;
                if (m)
                    m &= Matches(p, in + i0);
                for (; m; m &= m - 1)
                {
                    const int lane = __builtin_ctz(m);
                    const uint8_t* at = in + i0 + lane;
                    if (!aliaser.Fits(p, x0 + lane / 4))
                        continue;
                    // the first pattern with the largest response
                    const int32_t r = std::abs(KRibbonAntiAliaser::Response(p, at));
                    const uint32_t bit = 1u << lane;
                    if (!(matched & bit) || r > best[lane])
                    {
                        best[lane] = r;
                        bestIndex[lane] = int(k);
                    }
                    matched |= bit;
                }
            }
            for (uint32_t m = matched; m; m &= m - 1)
            {
                const int lane = __builtin_ctz(m);
                const int v = aliaser.Decide(set, bestIndex[lane], best[lane], in + i0 + lane, x0 + lane / 4);
                if (v >= 0)
                {
                    out[i0 + lane] = uint8_t(v);
                    edge[i0 + lane] = 255;
                }
            }
            // the search stops at the first set with a match
            open &= ~matched;
        }
    }
}
