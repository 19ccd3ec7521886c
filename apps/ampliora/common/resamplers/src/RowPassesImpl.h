// Templates of the row loops, compiled once per instruction set: include this
// inside the namespace of one build (rowpass_ref, rowpass_avx2) after
// RowPasses.h. Written so that the compiler vectorises them: the tap loop
// outside, a block of contiguous samples inside, no branches per sample.
//
// Fixed point: weights have 14 fraction bits. The first pass keeps its sums
// at 16-bit scale (8-bit samples times 256) in 32 bits, rounded; the second
// rounds back to the sample range and clamps. With a kernel whose positive
// weights sum to P and negative ones to Q (at most 1.28 and 0.28 here), the
// second sum stays below (P^2 + Q^2) * 65535 * 16384 < 2^31.

template <class InT> struct FirstStage;
template <> struct FirstStage<uint16_t>
{
    static constexpr int kShift = 14;
};
template <> struct FirstStage<uint8_t>
{
    static constexpr int kShift = 6; // 14 weight bits less the 8 bits of the 16-bit scale
};

template <class OutT> struct SecondStage;
template <> struct SecondStage<uint16_t>
{
    static constexpr int kShift = 14;
    static constexpr int32_t kMax = 65535;
};
template <> struct SecondStage<uint8_t>
{
    static constexpr int kShift = 22;
    static constexpr int32_t kMax = 255;
};

// Fixed taps and samples per pixel: the inner loops unroll completely.
template <class InT, int N, int S>
void HorizontalFixed(const void* windowRow, const int32_t* firstTap, const int16_t* weights, int destWidth, int,
                     int, int32_t* out)
{
    constexpr int kShift = FirstStage<InT>::kShift;
    constexpr int32_t kHalf = 1 << (kShift - 1);
    const InT* row = static_cast<const InT*>(windowRow);
    for (int c = 0; c < destWidth; ++c)
    {
        const InT* p = row + int64_t(firstTap[c]) * S;
        const int16_t* w = weights + int64_t(c) * N;
        int32_t acc[S];
        for (int k = 0; k < S; ++k)
            acc[k] = kHalf;
        for (int j = 0; j < N; ++j)
            for (int k = 0; k < S; ++k)
                acc[k] += int32_t(w[j]) * int32_t(p[j * S + k]);
        for (int k = 0; k < S; ++k)
            out[int64_t(c) * S + k] = acc[k] >> kShift;
    }
}

// Any taps and samples per pixel.
template <class InT>
void HorizontalAny(const void* windowRow, const int32_t* firstTap, const int16_t* weights, int destWidth, int taps,
                   int samples, int32_t* out)
{
    constexpr int kShift = FirstStage<InT>::kShift;
    constexpr int32_t kHalf = 1 << (kShift - 1);
    const InT* row = static_cast<const InT*>(windowRow);
    for (int c = 0; c < destWidth; ++c)
    {
        const InT* p = row + int64_t(firstTap[c]) * samples;
        const int16_t* w = weights + int64_t(c) * taps;
        for (int k = 0; k < samples; ++k)
        {
            int32_t acc = kHalf;
            for (int j = 0; j < taps; ++j)
                acc += int32_t(w[j]) * int32_t(p[j * samples + k]);
            out[int64_t(c) * samples + k] = acc >> kShift;
        }
    }
}

template <class OutT>
void Vertical(const int32_t* const* rows, const int16_t* weights, int taps, int64_t count, void* outRow)
{
    constexpr int kShift = SecondStage<OutT>::kShift;
    constexpr int32_t kHalf = 1 << (kShift - 1);
    constexpr int32_t kMax = SecondStage<OutT>::kMax;
    constexpr int kBlock = 512;
    OutT* out = static_cast<OutT*>(outRow);
    alignas(32) int32_t acc[kBlock];
    for (int64_t base = 0; base < count; base += kBlock)
    {
        const int n = static_cast<int>(count - base < kBlock ? count - base : kBlock);
        {
            const int32_t w = weights[0];
            const int32_t* r = rows[0] + base;
            for (int i = 0; i < n; ++i)
                acc[i] = kHalf + w * r[i];
        }
        for (int j = 1; j < taps; ++j)
        {
            const int32_t w = weights[j];
            const int32_t* r = rows[j] + base;
            for (int i = 0; i < n; ++i)
                acc[i] += w * r[i];
        }
        for (int i = 0; i < n; ++i)
        {
            int32_t v = acc[i] >> kShift;
            v = v < 0 ? 0 : v;
            v = v > kMax ? kMax : v;
            out[base + i] = static_cast<OutT>(v);
        }
    }
}

template <class InT, int N> HorizontalPassFn HorizontalForSamples(int samples)
{
    switch (samples)
    {
    case 1:
        return &HorizontalFixed<InT, N, 1>;
    case 2:
        return &HorizontalFixed<InT, N, 2>;
    case 3:
        return &HorizontalFixed<InT, N, 3>;
    case 4:
        return &HorizontalFixed<InT, N, 4>;
    default:
        return &HorizontalAny<InT>;
    }
}

template <class InT> HorizontalPassFn SelectHorizontal(int samples, int taps)
{
    switch (taps)
    {
    case 2:
        return HorizontalForSamples<InT, 2>(samples);
    case 4:
        return HorizontalForSamples<InT, 4>(samples);
    case 6:
        return HorizontalForSamples<InT, 6>(samples);
    default:
        return &HorizontalAny<InT>;
    }
}

inline RowPasses SelectFor(int bitsPerSample, int samples, int taps)
{
    RowPasses passes;
    if (bitsPerSample == 8)
        passes = {SelectHorizontal<uint8_t>(samples, taps), &Vertical<uint8_t>};
    else if (bitsPerSample == 16)
        passes = {SelectHorizontal<uint16_t>(samples, taps), &Vertical<uint16_t>};
    return passes;
}

template <class T>
void UnsharpLine(const void* const* window, int e, const int32_t* kernel, int width, int s, int32_t* scratch,
                 void* outLine)
{
    constexpr int kShift = 12;
    constexpr int32_t kMax = sizeof(T) == 1 ? 255 : 65535;
    const int n = 2 * e + 1;
    const int64_t count = int64_t(width) * s;
    int32_t* acc = scratch;
    int32_t* lo = scratch + count;
    int32_t* hi = scratch + 2 * count;
    for (int64_t i = 0; i < count; ++i)
    {
        acc[i] = 0;
        lo[i] = kMax;
        hi[i] = 0;
    }
    for (int u = 0; u < n; ++u)
    {
        const T* line = static_cast<const T*>(window[u]);
        for (int k = 0; k < n; ++k)
        {
            const int32_t w = kernel[u * n + k];
            if (w == 0)
                continue;
            const T* p = line + int64_t(k) * s;
            for (int64_t i = 0; i < count; ++i)
                acc[i] += w * int32_t(p[i]);
        }
    }
    // the 5 x 5 neighbourhood of the centre, cut to the window and the line
    const int paddedWidth = width + 2 * e;
    const int u0 = e - 2 < 0 ? 0 : e - 2, u1 = e + 2 > n - 1 ? n - 1 : e + 2;
    for (int u = u0; u <= u1; ++u)
    {
        const T* line = static_cast<const T*>(window[u]);
        for (int k = e - 2; k <= e + 2; ++k)
        {
            // output pixels m whose padded pixel m + k lies inside the line
            const int m0 = k < 0 ? -k : 0;
            const int m1 = paddedWidth - k < width ? paddedWidth - k : width;
            const T* p = line + int64_t(k) * s;
            for (int64_t i = int64_t(m0) * s; i < int64_t(m1) * s; ++i)
            {
                const int32_t v = p[i];
                lo[i] = v < lo[i] ? v : lo[i];
                hi[i] = v > hi[i] ? v : hi[i];
            }
        }
    }
    T* out = static_cast<T*>(outLine);
    for (int64_t i = 0; i < count; ++i)
    {
        const int32_t v = acc[i] >> kShift;
        const int32_t lower = (3276 * lo[i]) >> kShift;
        const int32_t upper = (3276 * hi[i] + 820 * kMax) >> kShift;
        out[i] = static_cast<T>(v < lower ? lower : (v > upper ? upper : v));
    }
}

inline UnsharpLineFn UnsharpFor(int bitsPerSample)
{
    return bitsPerSample == 8 ? &UnsharpLine<uint8_t> : bitsPerSample == 16 ? &UnsharpLine<uint16_t> : nullptr;
}
