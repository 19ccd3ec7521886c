// Templates of the row loops, compiled once per instruction set: include this
// inside the namespace of one build (rowpass_ref, rowpass_avx2) after
// RowPasses.h. Written so that the compiler vectorises them: the tap loop
// outside, a block of contiguous samples inside, no branches per sample.
//
// Fixed point: weights have 14 fraction bits. The first pass (samples to
// int32_t) keeps its sums at 16-bit scale (8-bit samples times 256), rounded
// and unclamped; the second (int32_t to samples) rounds back to the sample
// range and clamps. With a kernel whose positive weights sum to P and
// negative ones to Q (at most 1.28 and 0.28 here), the second sum stays below
// (P^2 + Q^2) * 65535 * 16384 < 2^31.

// Shift and range of a pass from InT to OutT.
template <class InT, class OutT> struct Stage;
template <> struct Stage<uint16_t, int32_t>
{
    static constexpr int kShift = 14;
    static int32_t Store(int32_t v) { return v; }
};
template <> struct Stage<uint8_t, int32_t>
{
    static constexpr int kShift = 6; // 14 weight bits less the 8 bits of the 16-bit scale
    static int32_t Store(int32_t v) { return v; }
};
template <> struct Stage<int32_t, uint16_t>
{
    static constexpr int kShift = 14;
    static uint16_t Store(int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }
};
template <> struct Stage<int32_t, uint8_t>
{
    static constexpr int kShift = 22;
    static uint8_t Store(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
};

// Fixed taps and samples per pixel: the inner loops unroll completely.
template <class InT, class OutT, int N, int S>
void HorizontalFixed(const void* windowRow, const int32_t* firstTap, int32_t tapOffset, const int16_t* weights,
                     int destWidth, int, int, void* outRow)
{
    using St = Stage<InT, OutT>;
    constexpr int32_t kHalf = 1 << (St::kShift - 1);
    const InT* row = static_cast<const InT*>(windowRow);
    OutT* out = static_cast<OutT*>(outRow);
    for (int c = 0; c < destWidth; ++c)
    {
        const InT* p = row + int64_t(firstTap[c] - tapOffset) * S;
        const int16_t* w = weights + int64_t(c) * N;
        int32_t acc[S];
        for (int k = 0; k < S; ++k)
            acc[k] = kHalf;
        for (int j = 0; j < N; ++j)
            for (int k = 0; k < S; ++k)
                acc[k] += int32_t(w[j]) * int32_t(p[j * S + k]);
        for (int k = 0; k < S; ++k)
            out[int64_t(c) * S + k] = St::Store(acc[k] >> St::kShift);
    }
}

// Any taps and samples per pixel.
template <class InT, class OutT>
void HorizontalAny(const void* windowRow, const int32_t* firstTap, int32_t tapOffset, const int16_t* weights,
                   int destWidth, int taps, int samples, void* outRow)
{
    using St = Stage<InT, OutT>;
    constexpr int32_t kHalf = 1 << (St::kShift - 1);
    const InT* row = static_cast<const InT*>(windowRow);
    OutT* out = static_cast<OutT*>(outRow);
    for (int c = 0; c < destWidth; ++c)
    {
        const InT* p = row + int64_t(firstTap[c] - tapOffset) * samples;
        const int16_t* w = weights + int64_t(c) * taps;
        for (int k = 0; k < samples; ++k)
        {
            int32_t acc = kHalf;
            for (int j = 0; j < taps; ++j)
                acc += int32_t(w[j]) * int32_t(p[j * samples + k]);
            out[int64_t(c) * samples + k] = St::Store(acc >> St::kShift);
        }
    }
}

template <class InT, class OutT>
void Vertical(const void* const* rows, const int16_t* weights, int taps, int64_t count, void* outRow)
{
    using St = Stage<InT, OutT>;
    constexpr int32_t kHalf = 1 << (St::kShift - 1);
    constexpr int kBlock = 512;
    OutT* out = static_cast<OutT*>(outRow);
    alignas(32) int32_t acc[kBlock];
    for (int64_t base = 0; base < count; base += kBlock)
    {
        const int n = static_cast<int>(count - base < kBlock ? count - base : kBlock);
        {
            const int32_t w = weights[0];
            const InT* r = static_cast<const InT*>(rows[0]) + base;
            for (int i = 0; i < n; ++i)
                acc[i] = kHalf + w * int32_t(r[i]);
        }
        for (int j = 1; j < taps; ++j)
        {
            const int32_t w = weights[j];
            const InT* r = static_cast<const InT*>(rows[j]) + base;
            for (int i = 0; i < n; ++i)
                acc[i] += w * int32_t(r[i]);
        }
        for (int i = 0; i < n; ++i)
            out[base + i] = St::Store(acc[i] >> St::kShift);
    }
}

template <class InT, class OutT, int N> HorizontalPassFn HorizontalForSamples(int samples)
{
    switch (samples)
    {
    case 1:
        return &HorizontalFixed<InT, OutT, N, 1>;
    case 2:
        return &HorizontalFixed<InT, OutT, N, 2>;
    case 3:
        return &HorizontalFixed<InT, OutT, N, 3>;
    case 4:
        return &HorizontalFixed<InT, OutT, N, 4>;
    default:
        return &HorizontalAny<InT, OutT>;
    }
}

template <class InT, class OutT> HorizontalPassFn SelectHorizontal(int samples, int taps)
{
    switch (taps)
    {
    case 2:
        return HorizontalForSamples<InT, OutT, 2>(samples);
    case 4:
        return HorizontalForSamples<InT, OutT, 4>(samples);
    case 6:
        return HorizontalForSamples<InT, OutT, 6>(samples);
    default:
        return &HorizontalAny<InT, OutT>;
    }
}

template <class T> RowPasses PassesFor(int samples, int taps)
{
    RowPasses passes;
    passes.horizontalFirst = SelectHorizontal<T, int32_t>(samples, taps);
    passes.verticalSecond = &Vertical<int32_t, T>;
    passes.verticalFirst = &Vertical<T, int32_t>;
    passes.horizontalSecond = SelectHorizontal<int32_t, T>(samples, taps);
    return passes;
}

inline RowPasses SelectFor(int bitsPerSample, int samples, int taps)
{
    if (bitsPerSample == 8)
        return PassesFor<uint8_t>(samples, taps);
    if (bitsPerSample == 16)
        return PassesFor<uint16_t>(samples, taps);
    return {};
}

template <class T>
void UnsharpLine(const void* const* window, int e, const int32_t* gauss, int32_t amount, int width, int s,
                 int32_t* scratch, void* outLine)
{
    constexpr int32_t kMax = sizeof(T) == 1 ? 255 : 65535;
    const int n = 2 * e + 1;
    const int paddedWidth = width + 2 * e;
    const int64_t padded = int64_t(paddedWidth) * s;
    const int64_t count = int64_t(width) * s;
    int32_t* blurV = scratch;       // vertical Gaussian of the padded line
    int32_t* loV = blurV + padded;  // vertical minimum and maximum over five rows
    int32_t* hiV = loV + padded;
    int32_t* acc = hiV + padded;    // horizontal Gaussian
    int32_t* lo = acc + count;      // the 5 x 5 minimum and maximum
    int32_t* hi = lo + count;

    for (int64_t i = 0; i < padded; ++i)
        blurV[i] = 1 << 13;
    for (int u = 0; u < n; ++u)
    {
        const int32_t w = gauss[u];
        const T* line = static_cast<const T*>(window[u]);
        for (int64_t i = 0; i < padded; ++i)
            blurV[i] += w * int32_t(line[i]);
    }
    for (int64_t i = 0; i < padded; ++i)
        blurV[i] >>= 14;

    // the five rows around the centre, cut to the window
    const int u0 = e - 2 < 0 ? 0 : e - 2, u1 = e + 2 > n - 1 ? n - 1 : e + 2;
    {
        const T* line = static_cast<const T*>(window[u0]);
        for (int64_t i = 0; i < padded; ++i)
            loV[i] = hiV[i] = line[i];
    }
    for (int u = u0 + 1; u <= u1; ++u)
    {
        const T* line = static_cast<const T*>(window[u]);
        for (int64_t i = 0; i < padded; ++i)
        {
            const int32_t v = line[i];
            loV[i] = v < loV[i] ? v : loV[i];
            hiV[i] = v > hiV[i] ? v : hiV[i];
        }
    }

    for (int64_t i = 0; i < count; ++i)
    {
        acc[i] = 1 << 13;
        lo[i] = kMax;
        hi[i] = 0;
    }
    for (int k = 0; k < n; ++k)
    {
        const int32_t w = gauss[k];
        const int32_t* p = blurV + int64_t(k) * s;
        for (int64_t i = 0; i < count; ++i)
            acc[i] += w * p[i];
    }
    // the five columns around the centre, cut to the padded line
    for (int k = e - 2; k <= e + 2; ++k)
    {
        const int m0 = k < 0 ? -k : 0;
        const int m1 = paddedWidth - k < width ? paddedWidth - k : width;
        const int32_t* pl = loV + int64_t(k) * s;
        const int32_t* ph = hiV + int64_t(k) * s;
        for (int64_t i = int64_t(m0) * s; i < int64_t(m1) * s; ++i)
        {
            lo[i] = pl[i] < lo[i] ? pl[i] : lo[i];
            hi[i] = ph[i] > hi[i] ? ph[i] : hi[i];
        }
    }

    const T* centre = static_cast<const T*>(window[e]) + int64_t(e) * s;
    T* out = static_cast<T*>(outLine);
    for (int64_t i = 0; i < count; ++i)
    {
        const int32_t c = centre[i];
        const int32_t v = c + ((amount * (c - (acc[i] >> 14)) + 2048) >> 12);
        const int32_t lower = (3276 * lo[i]) >> 12;
        const int32_t upper = (3276 * hi[i] + 820 * kMax) >> 12;
        out[i] = static_cast<T>(v < lower ? lower : (v > upper ? upper : v));
    }
}

inline UnsharpLineFn UnsharpFor(int bitsPerSample)
{
    return bitsPerSample == 8 ? &UnsharpLine<uint8_t> : bitsPerSample == 16 ? &UnsharpLine<uint16_t> : nullptr;
}
