// The unsharp-masking rows, included once per build (reference and AVX2;
// see UnsharpMaskingRows.h) inside the build's namespace.
//
// The sums are exact at every intensity the descriptor allows: 16-bit
// samples enter the off-centre taps less 32768, which keeps that sum within
// 32 bits (the off-centre weights add up to at most about 50,000 in
// magnitude), and the centre tap and the offset are added in 64 bits.

namespace
{

template <typename T> void Sharpen(const UsmRowsJob& job, UsmRowsScratch& s)
{
    constexpr bool kWide = sizeof(T) == 2;
    constexpr int32_t kBias = kWide ? 32768 : 0;
    constexpr int32_t kMax = kWide ? 65535 : 255;
    const int n = job.size, half = n / 2, spp = job.samples;
    const int64_t count = job.count;
    const size_t size = static_cast<size_t>(count);
    s.sums.assign(size, 0);
    s.low.resize(size);
    s.high.resize(size);
    s.down.resize(size + size_t(4 * spp) + 8);

    int64_t offTotal = 0;
    const int centre = half * n + half;
    int32_t* sums = s.sums.data();
    for (int i = 0; i < n; ++i)
    {
        const T* row = reinterpret_cast<const T*>(job.rows[i]);
        for (int j = 0; j < n; ++j)
        {
            const int32_t w = job.kernel[i * n + j];
            if (w == 0 || i * n + j == centre)
                continue;
            offTotal += w;
            const T* src = row + int64_t(j) * spp;
            for (int64_t p = 0; p < count; ++p)
                sums[p] += w * (int32_t(src[p]) - kBias);
        }
    }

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
