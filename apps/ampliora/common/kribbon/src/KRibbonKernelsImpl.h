// The row loops of the K-Ribbon engine, compiled once per instruction set:
// include this inside the namespace of one build (kribbon_ref, kribbon_avx2)
// after KRibbonKernels.h. The analysis passes work on the band's bytes one by
// one (a pixel's four samples are four independent bytes), so that the
// compiler vectorises them; the interpolations of the pixel loop have a
// hand-written AVX2 form. All sums are exact integers: both builds agree.

namespace
{

constexpr int kOne = kKRibbonOne;

inline int32_t ByteOf(uint32_t pixel, int channel)
{
    return int32_t((pixel >> (8 * channel)) & 0xFF);
}

// The interpolation's rounding: clamped so that the result stays 0 .. 255.
inline int32_t RoundSum(int32_t sum)
{
    return (std::clamp(sum, -8192, 4169728) + 8192) >> 14;
}

void EdgesRow(const uint32_t* input, uint32_t* edges, int stride, int width, int32_t laplaceW,
              int32_t gradientW)
{
    const int32_t e = int32_t(0.7f * float(laplaceW));
    const int32_t f = int32_t(0.7f * float(gradientW));
    const uint8_t* in = reinterpret_cast<const uint8_t*>(input);
    uint8_t* out = reinterpret_cast<uint8_t*>(edges);
    const int64_t up = -int64_t(stride) * 4, down = int64_t(stride) * 4;
    for (int64_t i = 4; i < int64_t(width - 1) * 4; ++i)
    {
        const int32_t c = in[i];
        const int32_t t = in[i + up], b = in[i + down], l = in[i - 4], r = in[i + 4];
        const int32_t tl = in[i + up - 4], tr = in[i + up + 4], bl = in[i + down - 4], br = in[i + down + 4];
        const int32_t lap = laplaceW * (t + b + l + r) + e * (tl + tr + bl + br) - 4 * (laplaceW + e) * c;
        const int32_t grad =
            gradientW * (std::abs(t - b) + std::abs(l - r)) + f * (std::abs(tl - br) + std::abs(tr - bl));
        out[i] = uint8_t(std::min(std::max(std::abs(lap), grad), 255 * kOne) >> 14);
    }
}

// h = b x 16384 + (v - b) x w = b (16384 - w) + v w grows with v for every
// weight w >= 0, so over the cells of one distance (one weight) the lowest and
// highest h come from the lowest and highest neighbour: the pass takes byte
// minima and maxima per distance, then two products per distance.
void EnvelopesRow(const uint32_t* current, uint32_t* minimum, uint32_t* maximum, int stride, int width,
                  const int32_t* radial)
{
    const uint8_t* in = reinterpret_cast<const uint8_t*>(current);
    uint8_t* lo8 = reinterpret_cast<uint8_t*>(minimum);
    uint8_t* hi8 = reinterpret_cast<uint8_t*>(maximum);
    // the neighbours by distance: 1, sqrt 2, 2, sqrt 5, sqrt 8
    static constexpr int kCells[5][8][2] = {
        {{0, -1}, {0, 1}, {-1, 0}, {1, 0}},
        {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}},
        {{0, -2}, {0, 2}, {-2, 0}, {2, 0}},
        {{-1, -2}, {-1, 2}, {1, -2}, {1, 2}, {-2, -1}, {-2, 1}, {2, -1}, {2, 1}},
        {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}},
    };
    static constexpr int kCellCount[5] = {4, 4, 4, 8, 4};
    static constexpr int kRadialIndex[5] = {13, 18, 14, 19,
                                            24}; // (r, c) = (0, 1), (1, 1), (0, 2), (1, 2), (2, 2)
    // whole blocks are computed (the band buffers have room behind them) and
    // the bytes of the row stored
    constexpr int kBlock = 64;
    const int64_t end = int64_t(width - 2) * 4;
    for (int64_t i0 = 8; i0 < end; i0 += kBlock)
    {
        const int n = int(std::min<int64_t>(kBlock, end - i0));
        const uint8_t* b = in + i0;
        int32_t lo[kBlock], hi[kBlock];
        for (int j = 0; j < kBlock; ++j)
            lo[j] = hi[j] = int32_t(b[j]) * kOne;
        for (int d = 0; d < 5; ++d)
        {
            const int32_t w = radial[kRadialIndex[d]];
            if (w == 0)
                continue;
            uint8_t mn[kBlock], mx[kBlock];
            for (int c = 0; c < kCellCount[d]; ++c)
            {
                const uint8_t* v = b + (int64_t(kCells[d][c][0]) * stride + kCells[d][c][1]) * 4;
                for (int j = 0; j < kBlock; ++j)
                {
                    const uint8_t x = v[j];
                    mn[j] = c ? std::min(mn[j], x) : x;
                    mx[j] = c ? std::max(mx[j], x) : x;
                }
            }
            const int32_t keep = kOne - w;
            for (int j = 0; j < kBlock; ++j)
            {
                const int32_t base = int32_t(b[j]) * keep;
                lo[j] = std::min(lo[j], base + int32_t(mn[j]) * w);
                hi[j] = std::max(hi[j], base + int32_t(mx[j]) * w);
            }
        }
        for (int j = 0; j < n; ++j)
        {
            lo8[i0 + j] = uint8_t(lo[j] >> 14);
            hi8[i0 + j] = uint8_t(hi[j] >> 14);
        }
    }
}

// A coarse row from the 2 x 2 blocks of two fine rows: each byte becomes
// op(the four fine bytes below it, its own value).
template <class Op>
void CoarseRow(const uint32_t* fine0, const uint32_t* fine1, uint32_t* coarse, int coarseWidth, Op op)
{
    const uint8_t* a = reinterpret_cast<const uint8_t*>(fine0);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(fine1);
    uint8_t* out = reinterpret_cast<uint8_t*>(coarse);
    for (int64_t i = 0; i < int64_t(coarseWidth) * 4; ++i)
    {
        const int64_t j = (i >> 2) * 8 + (i & 3);
        out[i] =
            uint8_t(op(int32_t(a[j]), int32_t(a[j + 4]), int32_t(b[j]), int32_t(b[j + 4]), int32_t(out[i])));
    }
}

void HalfRow(const uint32_t* fine0, const uint32_t* fine1, uint32_t* coarse, int coarseWidth)
{
    CoarseRow(fine0, fine1, coarse, coarseWidth,
              [](int32_t p, int32_t q, int32_t r, int32_t s, int32_t) { return (p + q + r + s) >> 2; });
}

void DetailRow(const uint32_t* fine0, const uint32_t* fine1, uint32_t* coarse, int coarseWidth)
{
    CoarseRow(fine0, fine1, coarse, coarseWidth,
              [](int32_t p, int32_t q, int32_t r, int32_t s, int32_t m)
              {
                  const int32_t sum = std::abs(p - m) + std::abs(q - m) + std::abs(r - m) + std::abs(s - m);
                  // very strong differences are edges, not detail
                  return sum < 64 ? 4 * sum : 0;
              });
}

// The S-curve inside the envelope lo .. hi, applied o / 16384 times, the
// last time with its fractional share.
inline int32_t Contrast(int32_t v, int32_t lo, int32_t hi, int32_t e, const KRibbonPhaseTables& t)
{
    // crossed ends meet in the middle: an empty range, like equal ends
    if (lo >= hi || v < lo || v > hi)
        return v;
    const int32_t o = KRibbonContrastStrength(e);
    const int shift = 14 - t.phaseBits;
    int32_t previous = int32_t(KRibbonDivide(uint32_t(v - lo) << 14, uint32_t(hi - lo)));
    int32_t f = t.ramp[previous >> shift];
    for (int k = (o + kOne - 1) >> 14; k > 1; --k)
    {
        previous = f;
        f = t.ramp[f >> shift];
    }
    f = previous + (((f - previous) * (o - ((o - 1) & ~(kOne - 1)))) >> 14);
    return std::clamp(lo + (((hi - lo) * f) >> 14), 0, 255);
}

// What one destination row reads of the detail levels and the noise.
struct DetailRowState
{
    const uint32_t* rowTop[3];
    const int32_t* rowWeights[3];
    uint32_t hashY[3];
    int32_t fracY[3];
    int32_t rampY[3];
};

DetailRowState DetailRowFor(const KRibbonRowContext& cx, int64_t y)
{
    const KRibbonPhaseTables& t = *cx.tables;
    DetailRowState s;
    const int64_t relY = y - (cx.regionY + cx.bandFirst) * t.phases;
    const int64_t ny = (cx.noiseScaleY * y) * (int64_t(1) << (14 - t.phaseBits));
    for (int l = 0; l < 3; ++l)
    {
        // the level's share of the band height, as a shift: band heights are
        // multiples of 8
        const int64_t ay = relY >> (l + 1);
        s.rowTop[l] = cx.level[l] + ((ay >> t.phaseBits) - 1) * cx.levelStride[l];
        s.rowWeights[l] = &t.bspline[size_t(ay & t.phaseMask) * 4];
        const int64_t b = ny >> l;
        s.hashY[l] = uint32_t(b >> 14) * 14633u;
        s.fracY[l] = int32_t(b & (kOne - 1));
        s.rampY[l] = t.ramp[s.fracY[l] >> (14 - t.phaseBits)];
    }
    return s;
}

// The local detail of one level at a pixel: the sum of the level's
// interpolated samples (sums of the B-spline taps), scaled.
inline int32_t DetailWeight(const KRibbonRowContext& cx, const int32_t* sums)
{
    int32_t weight = 0;
    for (int k = 0; k < cx.channels; ++k)
        weight += RoundSum(sums[k]) * 64;
    return weight >> 2;
}

// The noise of level l at column i, scaled by the level's local detail.
inline int32_t ScaledNoise(const KRibbonRowContext& cx, const DetailRowState& s, int l, int i, int32_t weight)
{
    const int32_t noise = KRibbonGradientNoise(cx.directions, cx.noiseHashX[l][i], cx.noiseFracX[l][i],
                                               cx.noiseRampX[l][i], s.hashY[l], s.fracY[l], s.rampY[l]);
    return int32_t((int64_t(weight) * 2 * noise) >> 14);
}

inline void AddDetail(const KRibbonRowContext& cx, int32_t acc, int32_t* value)
{
    for (int k = 0; k < cx.channels; ++k)
        value[k] = std::clamp((value[k] * kOne + acc * cx.detail) >> 14, 0, 255);
}

inline uint32_t PackPixel(const int32_t* value)
{
    return uint32_t(value[0]) | uint32_t(value[1]) << 8 | uint32_t(value[2]) << 16 | uint32_t(value[3]) << 24;
}

#ifdef __AVX2__

// Four taps of one row as pairs of neighbouring pixels per channel: int16
// lanes p0c0 p1c0 p0c1 p1c1 .. p0c3 p1c3 | p2c0 p3c0 .. p2c3 p3c3.
inline __m256i PixelPairs4(const uint32_t* p)
{
    const __m128i pairs = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    return _mm256_cvtepu8_epi16(
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), pairs));
}

inline __m128i PixelPairs2(const uint32_t* p)
{
    const __m128i pairs = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    return _mm_cvtepu8_epi16(_mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), pairs));
}

inline __m256i Broadcast2(int32_t a, int32_t b)
{
    return _mm256_setr_epi32(a, a, a, a, b, b, b, b);
}

// The vertical weights of a destination row, spread for the products.
struct FourTapRow
{
    __m256i wy01, wy23; // wy0 x 4 | wy1 x 4, wy2 x 4 | wy3 x 4
};

inline FourTapRow MakeFourTapRow(const int32_t* wy)
{
    return {Broadcast2(wy[0], wy[1]), Broadcast2(wy[2], wy[3])};
}

struct SixTapRow
{
    FourTapRow first; // rows 0..3
    __m256i wy45;
    __m256i pairs0123, pairs45; // wy0 wy0 wy1 wy1 wy2 wy2 wy3 wy3; wy4 wy4 wy5 wy5 (twice)
};

inline SixTapRow MakeSixTapRow(const int32_t* wy)
{
    return {MakeFourTapRow(wy), Broadcast2(wy[4], wy[5]),
            _mm256_setr_epi32(wy[0], wy[0], wy[1], wy[1], wy[2], wy[2], wy[3], wy[3]),
            _mm256_setr_epi32(wy[4], wy[4], wy[5], wy[5], wy[4], wy[4], wy[5], wy[5])};
}

// The 2-D weights (wy[r] * wx[c]) >> 14 of rows r = 0..3 as int16 pairs
// (w_r0 w_r1) x 4 | (w_r2 w_r3) x 4, for PixelPairs4 of row r.
inline void FourTapWeights(const FourTapRow& row, const int32_t* wx, __m256i* w)
{
    const __m256i x = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wx)));
    const __m256i a = _mm256_srai_epi32(_mm256_mullo_epi32(row.wy01, x), 14);
    const __m256i b = _mm256_srai_epi32(_mm256_mullo_epi32(row.wy23, x), 14);
    // int32 lanes: (r0 c01) (r0 c23) (r2 c01) (r2 c23) | (r1 c01) (r1 c23) (r3 c01) (r3 c23)
    const __m256i p = _mm256_packs_epi32(a, b);
    w[0] = _mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
    w[1] = _mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5));
    w[2] = _mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3));
    w[3] = _mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7));
}

// The same for six taps: columns 0..3 in w, columns 4 and 5 in w45.
inline void SixTapWeights(const SixTapRow& row, const int32_t* wx, __m256i* w, __m128i* w45)
{
    FourTapWeights(row.first, wx, w);
    const __m256i x = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wx)));
    const __m256i a45 = _mm256_srai_epi32(_mm256_mullo_epi32(row.wy45, x), 14);
    const __m256i q = _mm256_packs_epi32(a45, a45);
    w[4] = _mm256_permutevar8x32_epi32(q, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
    w[5] = _mm256_permutevar8x32_epi32(q, _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5));
    const __m256i x45 = _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wx + 4)));
    // int32 lanes: (r0 c45) (r1 c45) (r4 c45) (r5 c45) | (r2 c45) (r3 c45) (r4 c45) (r5 c45)
    const __m256i r = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(row.pairs0123, x45), 14),
                                         _mm256_srai_epi32(_mm256_mullo_epi32(row.pairs45, x45), 14));
    const __m128i lo = _mm256_castsi256_si128(r), hi = _mm256_extracti128_si256(r, 1);
    w45[0] = _mm_shuffle_epi32(lo, 0x00);
    w45[1] = _mm_shuffle_epi32(lo, 0x55);
    w45[2] = _mm_shuffle_epi32(hi, 0x00);
    w45[3] = _mm_shuffle_epi32(hi, 0x55);
    w45[4] = _mm_shuffle_epi32(lo, 0xAA);
    w45[5] = _mm_shuffle_epi32(lo, 0xFF);
}

inline __m128i FoldSums(__m256i acc)
{
    return _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
}

inline __m128i FourTapSums(const uint32_t* top, int64_t stride, const __m256i* w)
{
    __m256i acc = _mm256_madd_epi16(PixelPairs4(top), w[0]);
    for (int r = 1; r < 4; ++r)
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(PixelPairs4(top + r * stride), w[r]));
    return FoldSums(acc);
}

inline __m128i RoundSums(__m128i s)
{
    const __m128i clamped = _mm_min_epi32(_mm_max_epi32(s, _mm_set1_epi32(-8192)), _mm_set1_epi32(4169728));
    return _mm_srai_epi32(_mm_add_epi32(clamped, _mm_set1_epi32(8192)), 14);
}

// The contrast curve on two pixels' channels at once, the ramp taken from
// the table of its powers.
inline __m256i ContrastVector(__m256i v, __m256i lo, __m256i hi, __m256i e, const KRibbonPhaseTables& t)
{
    const __m256i inRange = _mm256_andnot_si256(
        _mm256_or_si256(_mm256_cmpgt_epi32(lo, v), _mm256_cmpgt_epi32(v, hi)), _mm256_cmpgt_epi32(hi, lo));
    if (_mm256_testz_si256(inRange, inRange))
        return v;
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i range = _mm256_max_epi32(_mm256_sub_epi32(hi, lo), one);
    // (v - lo) << 14 over the range, truncated: exact in single precision,
    // the quotient (at most 16384) being at least 1/255 from the next integer
    const __m256i numerator =
        _mm256_slli_epi32(_mm256_max_epi32(_mm256_sub_epi32(v, lo), _mm256_setzero_si256()), 14);
    __m256i f0 = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(numerator), _mm256_cvtepi32_ps(range)));
    f0 = _mm256_min_epi32(f0, _mm256_set1_epi32(kOne));
    const __m256i m = _mm256_slli_epi32(e, 6);
    const __m256i o = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_add_epi32(m, _mm256_set1_epi32(32768)),
                                                           _mm256_add_epi32(m, _mm256_set1_epi32(1638))),
                                        14);
    const __m256i k = _mm256_srai_epi32(_mm256_add_epi32(o, _mm256_set1_epi32(kOne - 1)), 14);
    const __m256i index =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(k, one), _mm256_set1_epi32(t.phases + 1)),
                         _mm256_srl_epi32(f0, _mm_cvtsi32_si128(14 - t.phaseBits)));
    // eight loads beat a gather here
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    const auto* powers = reinterpret_cast<const int64_t*>(t.rampPowers.data());
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    // previous | current of pixel 0 and of pixel 1
    const __m256i p0 = _mm256_permutevar8x32_epi32(
        _mm256_setr_epi64x(powers[at[0]], powers[at[1]], powers[at[2]], powers[at[3]]), split);
    const __m256i p1 = _mm256_permutevar8x32_epi32(
        _mm256_setr_epi64x(powers[at[4]], powers[at[5]], powers[at[6]], powers[at[7]]), split);
    const __m256i previous =
        _mm256_blendv_epi8(_mm256_permute2x128_si256(p0, p1, 0x20), f0, _mm256_cmpeq_epi32(k, one));
    const __m256i current = _mm256_permute2x128_si256(p0, p1, 0x31);
    const __m256i share =
        _mm256_sub_epi32(o, _mm256_and_si256(_mm256_sub_epi32(o, one), _mm256_set1_epi32(~(kOne - 1))));
    const __m256i f = _mm256_add_epi32(
        previous, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(current, previous), share), 14));
    __m256i result =
        _mm256_add_epi32(lo, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(hi, lo), f), 14));
    result = _mm256_min_epi32(_mm256_max_epi32(result, _mm256_setzero_si256()), _mm256_set1_epi32(255));
    return _mm256_blendv_epi8(v, result, inRange);
}

// h modulo 4051 for signed 32-bit lanes, made positive: the quotient from
// double precision is off by at most one, which the two corrections undo.
inline __m256i DirectionIndexVector(__m256i h)
{
    const __m256d inverse = _mm256_set1_pd(1.0 / kKRibbonDirectionCount);
    const __m256d qlo =
        _mm256_floor_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(h)), inverse));
    const __m256d qhi =
        _mm256_floor_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(h, 1)), inverse));
    const __m256i q = _mm256_set_m128i(_mm256_cvtpd_epi32(qhi), _mm256_cvtpd_epi32(qlo));
    const __m256i count = _mm256_set1_epi32(kKRibbonDirectionCount);
    __m256i r = _mm256_sub_epi32(h, _mm256_mullo_epi32(q, count));
    r = _mm256_add_epi32(r, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), r), count));
    return _mm256_sub_epi32(r, _mm256_andnot_si256(_mm256_cmpgt_epi32(count, r), count));
}

// The corner term of a lattice corner: its direction dotted with the offset.
inline __m256i CornerTerm(const KRibbonDirection* directions, __m256i index, __m256i dx, __m256i dy)
{
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    const auto* pairs = reinterpret_cast<const int64_t*>(directions);
    // the (x, y) pairs of the eight corners, then x and y apart
    const __m256i p0 = _mm256_setr_epi64x(pairs[at[0]], pairs[at[1]], pairs[at[2]], pairs[at[3]]);
    const __m256i p1 = _mm256_setr_epi64x(pairs[at[4]], pairs[at[5]], pairs[at[6]], pairs[at[7]]);
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i q0 = _mm256_permutevar8x32_epi32(p0, split), q1 = _mm256_permutevar8x32_epi32(p1, split);
    const __m256i gx = _mm256_permute2x128_si256(q0, q1, 0x20);
    const __m256i gy = _mm256_permute2x128_si256(q0, q1, 0x31);
    return _mm256_add_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(gx, dx), 14),
                            _mm256_srai_epi32(_mm256_mullo_epi32(gy, dy), 14));
}

inline __m256i Product14(__m256i a, __m256i b)
{
    return _mm256_srai_epi32(_mm256_mullo_epi32(a, b), 14);
}

// KRibbonGradientNoise of level l at eight columns from i, times the local
// detail weight: (weight x 2 x noise) >> 14 as (weight x noise) >> 13, which
// stays in 32 bits.
inline __m256i ScaledNoiseVector(const KRibbonRowContext& cx, const DetailRowState& s, int l, int i,
                                 __m256i weight)
{
    const __m256i h =
        _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cx.noiseHashX[l] + i)),
                         _mm256_set1_epi32(int32_t(s.hashY[l])));
    const __m256i one = _mm256_set1_epi32(kOne);
    const __m256i fx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cx.noiseFracX[l] + i));
    const __m256i sx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cx.noiseRampX[l] + i));
    const __m256i fy = _mm256_set1_epi32(s.fracY[l]), sy = _mm256_set1_epi32(s.rampY[l]);
    const __m256i fx1 = _mm256_sub_epi32(fx, one), fy1 = _mm256_sub_epi32(fy, one);
    const __m256i n00 = CornerTerm(cx.directions, DirectionIndexVector(h), fx, fy);
    const __m256i n10 = CornerTerm(
        cx.directions, DirectionIndexVector(_mm256_add_epi32(h, _mm256_set1_epi32(14629))), fx1, fy);
    const __m256i n01 = CornerTerm(
        cx.directions, DirectionIndexVector(_mm256_add_epi32(h, _mm256_set1_epi32(14633))), fx, fy1);
    const __m256i n11 = CornerTerm(
        cx.directions, DirectionIndexVector(_mm256_add_epi32(h, _mm256_set1_epi32(29262))), fx1, fy1);
    const __m256i rx = _mm256_sub_epi32(one, fx), ry = _mm256_sub_epi32(one, fy);
    const __m256i noise = _mm256_add_epi32(
        _mm256_add_epi32(Product14(n00, Product14(rx, ry)), Product14(n10, Product14(sx, ry))),
        _mm256_add_epi32(Product14(n01, Product14(rx, sy)), Product14(n11, Product14(sx, sy))));
    return _mm256_srai_epi32(_mm256_mullo_epi32(weight, noise), 13);
}

// Pixels per block: each stage runs over a block before the next, so that
// the processor overlaps the independent pixels of a stage.
constexpr int kPixelBlock = 32;

void PixelRow(const KRibbonRowContext& cx, int64_t y, int x0, int x1, uint32_t* out)
{
    const KRibbonPhaseTables& t = *cx.tables;
    const int64_t by = (y >> t.phaseBits) - cx.regionY - cx.bandFirst;
    const int py = int(y & t.phaseMask);
    const int64_t stride = cx.stride;
    const int64_t row1 = (by - 1) * stride, row2 = (by - 2) * stride;
    const FourTapRow bsplineRow = MakeFourTapRow(&t.bspline[size_t(py) * 4]);
    const FourTapRow cubicRow = MakeFourTapRow(&t.cubic[size_t(py) * 4]);
    const SixTapRow lanczosRow = MakeSixTapRow(&t.lanczos[size_t(py) * 6]);
    DetailRowState detail{};
    FourTapRow levelRows[3];
    if (cx.detail)
    {
        detail = DetailRowFor(cx, y);
        for (int l = 0; l < 3; ++l)
            levelRows[l] = MakeFourTapRow(detail.rowWeights[l]);
    }
    const __m128i keep = _mm_setr_epi32(cx.channels > 0 ? -1 : 0, cx.channels > 1 ? -1 : 0,
                                        cx.channels > 2 ? -1 : 0, cx.channels > 3 ? -1 : 0);
    // the value, the envelope and the edge strength of each pixel of a block
    // (one more than a block, so that pairs never run past the end)
    alignas(32) __m128i value[kPixelBlock + 1], low[kPixelBlock + 1], high[kPixelBlock + 1],
        edge[kPixelBlock + 1];
    for (int b0 = x0; b0 < x1; b0 += kPixelBlock)
    {
        const int n = std::min(kPixelBlock, x1 - b0);
        __m256i w[6];
        for (int j = 0; j < n; ++j)
        {
            const int i = b0 + j;
            const int64_t bx = cx.column[i];
            const int px = cx.columnPhase[i];
            if (cx.reduction)
            {
                FourTapWeights(cubicRow, &t.cubic[size_t(px) * 4], w);
                value[j] = RoundSums(FourTapSums(cx.current + row1 + bx - 1, stride, w));
                continue;
            }
            FourTapWeights(bsplineRow, &t.bspline[size_t(px) * 4], w);
            const int64_t at = row1 + bx - 1;
            high[j] = RoundSums(FourTapSums(cx.maximum + at, stride, w));
            low[j] = RoundSums(FourTapSums(cx.minimum + at, stride, w));
            const __m128i e = RoundSums(FourTapSums(cx.edges + at, stride, w));
            const __m128i s = RoundSums(FourTapSums(cx.current + at, stride, w));
            __m128i w45[6];
            SixTapWeights(lanczosRow, &t.lanczos[size_t(px) * 6], w, w45);
            const uint32_t* top = cx.current + row2 + bx - 2;
            __m256i acc = _mm256_setzero_si256();
            __m128i acc45 = _mm_setzero_si128();
            for (int r = 0; r < 6; ++r)
            {
                acc = _mm256_add_epi32(acc, _mm256_madd_epi16(PixelPairs4(top + r * stride), w[r]));
                acc45 = _mm_add_epi32(acc45, _mm_madd_epi16(PixelPairs2(top + r * stride + 4), w45[r]));
            }
            const __m128i l = RoundSums(_mm_add_epi32(FoldSums(acc), acc45));
            // sharp Lanczos where there is no edge, toward the smooth B-spline as it grows
            value[j] = _mm_srai_epi32(
                _mm_add_epi32(_mm_slli_epi32(l, 8), _mm_mullo_epi32(e, _mm_sub_epi32(s, l))), 8);
            edge[j] = e;
        }
        if (!cx.reduction)
        {
            value[n] = low[n] = high[n] = edge[n] = _mm_setzero_si128();
            for (int j = 0; j < n; j += 2)
            {
                const __m256i v =
                    ContrastVector(_mm256_load_si256(reinterpret_cast<const __m256i*>(&value[j])),
                                   _mm256_load_si256(reinterpret_cast<const __m256i*>(&low[j])),
                                   _mm256_load_si256(reinterpret_cast<const __m256i*>(&high[j])),
                                   _mm256_load_si256(reinterpret_cast<const __m256i*>(&edge[j])), t);
                _mm256_store_si256(reinterpret_cast<__m256i*>(&value[j]), v);
            }
        }
        // artificial detail: the local detail of every level, then the noise
        // of each level, then the sum of both into the samples
        alignas(32) int32_t noiseSum[kPixelBlock + 8] = {};
        if (cx.detail)
        {
            alignas(32) int32_t levelWeight[3][kPixelBlock + 8] = {};
            for (int j = 0; j < n; ++j)
                for (int l = 0; l < 3; ++l)
                {
                    const int i = b0 + j;
                    FourTapWeights(levelRows[l], &t.bspline[size_t(cx.levelPhase[l][i]) * 4], w);
                    // the channels' rounded samples added up, times 64 >> 2
                    __m128i d = _mm_and_si128(
                        RoundSums(FourTapSums(detail.rowTop[l] + cx.levelColumn[l][i], cx.levelStride[l], w)),
                        keep);
                    d = _mm_hadd_epi32(d, d);
                    levelWeight[l][j] = (_mm_cvtsi128_si32(_mm_hadd_epi32(d, d)) * 64) >> 2;
                }
            // eight columns at a time; the last group only while columns remain
            for (int j = 0; j + 8 <= n; j += 8)
            {
                __m256i sum = _mm256_setzero_si256();
                for (int l = 0; l < 3; ++l)
                    sum = _mm256_add_epi32(
                        sum, ScaledNoiseVector(
                                 cx, detail, l, b0 + j,
                                 _mm256_load_si256(reinterpret_cast<const __m256i*>(&levelWeight[l][j]))));
                _mm256_store_si256(reinterpret_cast<__m256i*>(&noiseSum[j]), sum);
            }
            for (int j = n & ~7; j < n; ++j)
                for (int l = 0; l < 3; ++l)
                    noiseSum[j] += ScaledNoise(cx, detail, l, b0 + j, levelWeight[l][j]);
        }
        for (int j = 0; j < n; ++j)
        {
            alignas(16) int32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_and_si128(value[j], keep));
            if (cx.detail)
                AddDetail(cx, noiseSum[j], lanes);
            out[b0 + j] = PackPixel(lanes);
        }
    }
}

#else

template <int N>
inline void Sums(const uint32_t* top, int64_t stride, const int32_t* wx, const int32_t* wy, int32_t* sums)
{
    sums[0] = sums[1] = sums[2] = sums[3] = 0;
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c)
        {
            const int32_t w = (wy[r] * wx[c]) >> 14;
            const uint32_t pixel = top[r * stride + c];
            for (int k = 0; k < 4; ++k)
                sums[k] += ByteOf(pixel, k) * w;
        }
}

void PixelRow(const KRibbonRowContext& cx, int64_t y, int x0, int x1, uint32_t* out)
{
    const KRibbonPhaseTables& t = *cx.tables;
    const int64_t by = (y >> t.phaseBits) - cx.regionY - cx.bandFirst;
    const int py = int(y & t.phaseMask);
    const int64_t stride = cx.stride;
    const int32_t* wyB = &t.bspline[size_t(py) * 4];
    const int32_t* wyL = &t.lanczos[size_t(py) * 6];
    const int32_t* wyC = &t.cubic[size_t(py) * 4];
    const int64_t row1 = (by - 1) * stride, row2 = (by - 2) * stride;
    DetailRowState detail{};
    if (cx.detail)
        detail = DetailRowFor(cx, y);
    for (int i = x0; i < x1; ++i)
    {
        const int64_t bx = cx.column[i];
        const int px = cx.columnPhase[i];
        int32_t value[4] = {0, 0, 0, 0};
        int32_t sums[5][4];
        if (cx.reduction)
        {
            Sums<4>(cx.current + row1 + bx - 1, stride, &t.cubic[size_t(px) * 4], wyC, sums[0]);
            for (int k = 0; k < cx.channels; ++k)
                value[k] = RoundSum(sums[0][k]);
        }
        else
        {
            // maximum, minimum, edges, current with the B-spline; current with Lanczos
            const int64_t at = row1 + bx - 1;
            const int32_t* wx = &t.bspline[size_t(px) * 4];
            Sums<4>(cx.maximum + at, stride, wx, wyB, sums[0]);
            Sums<4>(cx.minimum + at, stride, wx, wyB, sums[1]);
            Sums<4>(cx.edges + at, stride, wx, wyB, sums[2]);
            Sums<4>(cx.current + at, stride, wx, wyB, sums[3]);
            Sums<6>(cx.current + row2 + bx - 2, stride, &t.lanczos[size_t(px) * 6], wyL, sums[4]);
            for (int k = 0; k < cx.channels; ++k)
            {
                const int32_t hi = RoundSum(sums[0][k]), lo = RoundSum(sums[1][k]);
                const int32_t e = RoundSum(sums[2][k]), s = RoundSum(sums[3][k]);
                const int32_t l = RoundSum(sums[4][k]);
                // sharp Lanczos where there is no edge, toward the smooth B-spline as it grows
                const int32_t v = (256 * l + e * (s - l)) >> 8;
                value[k] = Contrast(v, lo, hi, e, t);
            }
        }
        if (cx.detail)
        {
            int32_t acc = 0;
            for (int l = 0; l < 3; ++l)
            {
                Sums<4>(detail.rowTop[l] + cx.levelColumn[l][i], cx.levelStride[l],
                        &t.bspline[size_t(cx.levelPhase[l][i]) * 4], detail.rowWeights[l], sums[0]);
                acc += ScaledNoise(cx, detail, l, i, DetailWeight(cx, sums[0]));
            }
            AddDetail(cx, acc, value);
        }
        out[i] = PackPixel(value);
    }
}

#endif

} // namespace

KRibbonKernels Select()
{
    KRibbonKernels k;
    k.edgesRow = EdgesRow;
    k.envelopesRow = EnvelopesRow;
    k.halfRow = HalfRow;
    k.detailRow = DetailRow;
    k.pixelRow = PixelRow;
    return k;
}
