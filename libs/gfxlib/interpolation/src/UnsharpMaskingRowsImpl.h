// The unsharp-masking rows, included once per build (reference and AVX2;
// see UnsharpMaskingRows.h) inside the build's namespace.
//
// The sums are exact at every intensity the descriptor allows: 16-bit
// samples enter the off-centre taps less 32768, which keeps that sum within
// 32 bits (the off-centre weights add up to at most about 50,000 in
// magnitude), and the centre tap and the offset are added in 64 bits.

namespace
{

// Output samples summed at once, in one register of the AVX2 build (two in
// the reference build): the same integer sums either way.
constexpr int kLanes = 8;
typedef int32_t Lanes __attribute__((vector_size(kLanes * sizeof(int32_t))));

// The off-centre sum of the kernel, which mirrors across both axes: rows at
// the same distance above and below the centre are added first, then the
// columns at the same distance left and right, so that each weight
// multiplies once per four samples. The samples enter less bias. Output
// samples are taken in blocks that keep the paired rows in the first-level
// cache, and eight at a time through every tap in registers.
template <typename T> void SymmetricSums(const UsmRowsJob& job, int32_t bias, UsmRowsScratch& s)
{
    constexpr int64_t kBlock = 512;
    const int n = job.size, half = n / 2, spp = job.samples;
    const int64_t count = job.count, margin = int64_t(half) * spp;
    const int64_t span = kBlock + 2 * margin + 2 * kLanes;
    // the pair rows, then one row of zeros
    s.pairs.resize(size_t(half + 2) * size_t(span));
    std::fill(s.pairs.begin() + int64_t(half + 1) * span, s.pairs.end(), 0);

    // the taps: weight, and the offsets of the samples it multiplies in the pairs
    s.taps.clear();
    for (int d = 0; d <= half; ++d)
        for (int e = 0; e <= half; ++e)
        {
            const int32_t w = job.kernel[int64_t(half + d) * n + half + e];
            // a tap on the centre column multiplies one sample: its second
            // reads the row of zeros
            if (w != 0 && (d != 0 || e != 0))
                s.taps.push_back(
                    {w, int64_t(d) * span + margin - int64_t(e) * spp,
                     e == 0 ? int64_t(half + 1) * span : int64_t(d) * span + margin + int64_t(e) * spp});
        }

    int32_t* sums = s.sums.data();
    for (int64_t start = 0; start < count; start += kBlock)
    {
        const int64_t length = std::min(kBlock, count - start);
        const int64_t width = length + 2 * margin;
        // pairs[0]: the centre row; pairs[d]: rows half - d and half + d
        for (int d = 0; d <= half; ++d)
        {
            int32_t* pair = s.pairs.data() + int64_t(d) * span;
            const T* above = reinterpret_cast<const T*>(job.rows[half - d]) + start;
            const T* below = reinterpret_cast<const T*>(job.rows[half + d]) + start;
            if (d == 0)
                for (int64_t p = 0; p < width; ++p)
                    pair[p] = int32_t(above[p]) - bias;
            else
                for (int64_t p = 0; p < width; ++p)
                    pair[p] = (int32_t(above[p]) - bias) + (int32_t(below[p]) - bias);
            std::fill(pair + width, pair + span, 0);
        }
        const int32_t* pairs = s.pairs.data();
        // two registers at a time, so that each tap is read once for both
        for (int64_t p = 0; p < length; p += 2 * kLanes)
        {
            Lanes acc0 = {}, acc1 = {};
            for (const UsmRowsScratch::Tap& t : s.taps)
            {
                Lanes a0, a1, b0, b1;
                const int32_t* left = pairs + t.left + p;
                const int32_t* right = pairs + t.right + p;
                std::memcpy(&a0, left, sizeof a0);
                std::memcpy(&a1, left + kLanes, sizeof a1);
                std::memcpy(&b0, right, sizeof b0);
                std::memcpy(&b1, right + kLanes, sizeof b1);
                acc0 += t.weight * (a0 + b0);
                acc1 += t.weight * (a1 + b1);
            }
            const int64_t lanes = std::min<int64_t>(2 * kLanes, length - p);
            int32_t both[2 * kLanes];
            std::memcpy(both, &acc0, sizeof acc0);
            std::memcpy(both + kLanes, &acc1, sizeof acc1);
            std::memcpy(sums + start + p, both, size_t(lanes) * sizeof(int32_t));
        }
    }
}

template <typename T> void Sharpen(const UsmRowsJob& job, UsmRowsScratch& s)
{
    constexpr bool kWide = sizeof(T) == 2;
    constexpr int32_t kBias = kWide ? 32768 : 0;
    constexpr int32_t kMax = kWide ? 65535 : 255;
    const int n = job.size, half = n / 2, spp = job.samples;
    const int64_t count = job.count;
    const size_t size = static_cast<size_t>(count);
    s.sums.resize(size);
    s.low.resize(size);
    s.high.resize(size);
    s.down.resize(size + size_t(4 * spp) + 8);

    int64_t offTotal = 0;
    const int centre = half * n + half;
    for (int i = 0; i < n * n; ++i)
        if (i != centre)
            offTotal += job.kernel[i];
    int32_t* sums = s.sums.data();
    SymmetricSums<T>(job, kBias, s);

    // The 5 x 5 extremes around the centre, cut to the window: down the
    // rows, then across the pixels.
    const int r0 = std::max(half - 2, 0), r1 = std::min(half + 2, n - 1);
    const int64_t across = int64_t(r1 - r0 + 1);
    const int64_t span = count + (across - 1) * spp; // samples the across pass reads
    int32_t* down = s.down.data();
    int32_t* low = s.low.data();
    int32_t* high = s.high.data();
    const int64_t first = int64_t(r0) * spp; // first window column of output sample 0
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool isMin = pass == 0;
        {
            const T* row = reinterpret_cast<const T*>(job.rows[r0]) + first;
            for (int64_t p = 0; p < span; ++p)
                down[p] = row[p];
        }
        for (int i = r0 + 1; i <= r1; ++i)
        {
            const T* row = reinterpret_cast<const T*>(job.rows[i]) + first;
            if (isMin)
                for (int64_t p = 0; p < span; ++p)
                    down[p] = std::min(down[p], int32_t(row[p]));
            else
                for (int64_t p = 0; p < span; ++p)
                    down[p] = std::max(down[p], int32_t(row[p]));
        }
        int32_t* target = isMin ? low : high;
        for (int64_t p = 0; p < count; ++p)
            target[p] = down[p];
        for (int64_t c = 1; c < across; ++c)
        {
            const int32_t* src = down + c * spp;
            if (isMin)
                for (int64_t p = 0; p < count; ++p)
                    target[p] = std::min(target[p], src[p]);
            else
                for (int64_t p = 0; p < count; ++p)
                    target[p] = std::max(target[p], src[p]);
        }
    }

    const int64_t offset = int64_t(kBias) * offTotal;
    const int64_t centreWeight = job.kernel[centre];
    const T* centreRow = reinterpret_cast<const T*>(job.rows[half]) + int64_t(half) * spp;
    T* out = static_cast<T*>(job.out);
    for (int64_t p = 0; p < count; ++p)
    {
        const int64_t acc = int64_t(sums[p]) + offset + centreWeight * centreRow[p];
        const int64_t v = acc >> 12;
        const int64_t lower = (int64_t(low[p]) * 3276) >> 12;
        const int64_t upper = (int64_t(kMax) * 820 + int64_t(high[p]) * 3276) >> 12;
        out[p] = static_cast<T>(v < lower ? lower : v > upper ? upper : v);
    }
}

} // namespace

void SharpenRows(const UsmRowsJob& job, UsmRowsScratch& scratch)
{
    if (job.bits == 8)
        Sharpen<uint8_t>(job, scratch);
    else
        Sharpen<uint16_t>(job, scratch);
}
