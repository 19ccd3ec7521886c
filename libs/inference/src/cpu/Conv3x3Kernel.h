// The 3x3 kernel body, compiled once per instruction set. A block holds
// OCR output channels x PX vectors of pixels in registers for the whole sum
// over input channels and taps: per tap, PX input vectors are loaded and
// each of the OCR weights is broadcast once. V supplies the vector type.
#pragma once

#include "Conv3x3.h"

namespace inference::cpu
{

// One row of taps: three shifted loads of PX vectors each, every weight
// broadcast once. Addresses are the row pointer plus constants.
template <class V, int OCR, int PX>
inline void Conv3x3TapRow(const float* row, const float* weights, typename V::T (&acc)[OCR][PX])
{
    using T = typename V::T;
#pragma GCC unroll 3
    for (int kx = 0; kx < 3; ++kx)
    {
        T in[PX];
#pragma GCC unroll 8
        for (int p = 0; p < PX; ++p)
            in[p] = V::Load(row + kx + p * V::kLanes);
#pragma GCC unroll 16
        for (int o = 0; o < OCR; ++o)
        {
            const T w = V::Set1(weights[kx * OCR + o]);
#pragma GCC unroll 8
            for (int p = 0; p < PX; ++p)
                acc[o][p] = V::Fma(in[p], w, acc[o][p]);
        }
    }
}

constexpr int kPrefetchAhead = 3;

template <class V, int OCR, int PX>
inline void Conv3x3Block(const Conv3x3Args& a, int y, int x0, int lastLanes)
{
    using T = typename V::T;
    T acc[OCR][PX];
#pragma GCC unroll 16
    for (int o = 0; o < OCR; ++o)
    {
        const T b = V::Set1(a.bias[o]);
#pragma GCC unroll 8
        for (int p = 0; p < PX; ++p)
            acc[o][p] = b;
    }
    const ptrdiff_t s = a.rowStride;
    const ptrdiff_t origin = (y - 1) * s + x0 - 1; // tap (0, 0) of the block's first pixel
    const float* wk = a.weights;
    const float* const* plane = a.in;
    for (int ic = a.inChannels; ic > 0; --ic, wk += 9 * OCR, ++plane)
    {
        const float* r0 = *plane + origin;
        if (ic > kPrefetchAhead)
        {
            // Planes lie far apart, beyond what the hardware prefetchers follow:
            // the rows of a plane a few channels on are asked for now.
            const float* ahead = plane[kPrefetchAhead] + origin + 1;
#pragma GCC unroll 3
            for (int ky = 0; ky < 3; ++ky)
#pragma GCC unroll 8
                for (int p = 0; p <= PX * V::kLanes; p += 16)
                    __builtin_prefetch(ahead + ky * s + p);
        }
        Conv3x3TapRow<V, OCR, PX>(r0, wk, acc);
        Conv3x3TapRow<V, OCR, PX>(r0 + s, wk + 3 * OCR, acc);
        Conv3x3TapRow<V, OCR, PX>(r0 + 2 * s, wk + 6 * OCR, acc);
    }
    const T p0 = V::Set1(a.param0), p1 = V::Set1(a.param1);
#pragma GCC unroll 16
    for (int o = 0; o < OCR; ++o)
    {
        float* out = a.out[o];
        if (!out)
            continue;
        out += y * s + x0;
#pragma GCC unroll 8
        for (int p = 0; p < PX; ++p)
        {
            T v = acc[o][p];
            if (a.slopes)
                v = V::Leaky(v, V::Set1(a.slopes[o]));
            switch (a.activation)
            {
            case Activation::ReLU:
                v = V::Max(v, V::Zero());
                break;
            case Activation::LeakyReLU:
                v = V::Leaky(v, p0);
                break;
            case Activation::Clip:
                v = V::Min(V::Max(v, p0), p1);
                break;
            default:
                break;
            }
            if (p == PX - 1 && lastLanes < V::kLanes)
                V::StoreN(out + p * V::kLanes, v, lastLanes);
            else
                V::Store(out + p * V::kLanes, v);
        }
    }
}

// The rightmost 1 .. PX vectors of a row.
template <class V, int OCR, int PX>
inline void Conv3x3Tail(const Conv3x3Args& a, int y, int x0, int vectors, int lastLanes)
{
    if constexpr (PX > 0)
    {
        if (vectors == PX)
            return Conv3x3Block<V, OCR, PX>(a, y, x0, lastLanes);
        Conv3x3Tail<V, OCR, PX - 1>(a, y, x0, vectors, lastLanes);
    }
}

template <class V, int OCR, int PX> void Conv3x3RowOf(const Conv3x3Args& a, int y)
{
    constexpr int L = V::kLanes;
    const int vectors = (a.w + L - 1) / L;
    const int lastLanes = a.w - (vectors - 1) * L;
    int v = 0;
    for (; v + PX < vectors; v += PX)
        Conv3x3Block<V, OCR, PX>(a, y, v * L, L);
    Conv3x3Tail<V, OCR, PX>(a, y, v * L, vectors - v, lastLanes);
}

} // namespace inference::cpu
