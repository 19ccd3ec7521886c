// Bicubic resampling with the layer's coefficients: positions
// (d + 0.5) x in/out - 0.5, the cubic with A = -0.75, taps folded back at the
// edges in the same order of steps as the layer does it, so the sums round
// alike. Taps are clamped as well, which only matters for planes narrower
// than the four taps.
#include "inference/Resize.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace inference
{

namespace
{

struct Taps
{
    int first = 0; // index of the first of four samples, before clamping
    float weight[4] = {};
};

void CubicWeights(float f, float* w)
{
    constexpr float A = -0.75f;
    const float f0 = f + 1, f1 = f, f2 = 1 - f;
    w[0] = A * f0 * f0 * f0 - 5 * A * f0 * f0 + 8 * A * f0 - 4 * A;
    w[1] = (A + 2) * f1 * f1 * f1 - (A + 3) * f1 * f1 + 1;
    w[2] = (A + 2) * f2 * f2 * f2 - (A + 3) * f2 * f2 + 1;
    w[3] = 1.f - w[0] - w[1] - w[2];
}

std::vector<Taps> MakeTaps(int in, int out)
{
    std::vector<Taps> taps(static_cast<size_t>(out));
    const double scale = double(in) / out;
    for (int d = 0; d < out; ++d)
    {
        float f = float((d + 0.5) * scale - 0.5);
        int s = int(std::floor(f));
        f -= float(s);
        float* w = taps[size_t(d)].weight;
        CubicWeights(f, w);
        if (s <= -1)
        {
            s = 1;
            w[0] = 1.f - w[3];
            w[1] = w[3];
            w[2] = w[3] = 0.f;
        }
        if (s == 0)
        {
            s = 1;
            w[0] = w[0] + w[1];
            w[1] = w[2];
            w[2] = w[3];
            w[3] = 0.f;
        }
        if (s == in - 2)
        {
            s = in - 3;
            w[3] = w[2] + w[3];
            w[2] = w[1];
            w[1] = w[0];
            w[0] = 0.f;
        }
        if (s >= in - 1)
        {
            s = in - 3;
            w[3] = 1.f - w[0];
            w[2] = w[0];
            w[1] = w[0] = 0.f;
        }
        taps[size_t(d)].first = s - 1;
    }
    return taps;
}

} // namespace

void ResizeBicubic(const float* in, int w, int h, ptrdiff_t inStride, float* out, int outW, int outH,
                   ptrdiff_t outStride)
{
    if (w <= 0 || h <= 0 || outW <= 0 || outH <= 0)
        return;
    const std::vector<Taps> across = MakeTaps(w, outW), down = MakeTaps(h, outH);
    std::vector<int> columns(size_t(outW) * 4);
    for (int d = 0; d < outW; ++d)
        for (int k = 0; k < 4; ++k)
            columns[size_t(d) * 4 + size_t(k)] = std::clamp(across[size_t(d)].first + k, 0, w - 1);

    // Rows resampled across, kept while the next output rows need them.
    std::vector<float> rows(size_t(outW) * 4);
    int held[4] = {-1, -1, -1, -1};
    const auto horizontal = [&](int source, float* dst)
    {
        const float* src = in + ptrdiff_t(source) * inStride;
        for (int d = 0; d < outW; ++d)
        {
            const int* c = &columns[size_t(d) * 4];
            const float* a = across[size_t(d)].weight;
            dst[d] = src[c[0]] * a[0] + src[c[1]] * a[1] + src[c[2]] * a[2] + src[c[3]] * a[3];
        }
    };
    for (int dy = 0; dy < outH; ++dy)
    {
        const Taps& t = down[size_t(dy)];
        const float* r[4];
        for (int k = 0; k < 4; ++k)
        {
            const int source = std::clamp(t.first + k, 0, h - 1);
            float* slot = &rows[size_t(source % 4) * size_t(outW)];
            if (held[source % 4] != source)
            {
                horizontal(source, slot);
                held[source % 4] = source;
            }
            r[k] = slot;
        }
        const float* b = t.weight;
        float* dst = out + ptrdiff_t(dy) * outStride;
        for (int d = 0; d < outW; ++d)
            dst[d] = r[0][d] * b[0] + r[1][d] * b[1] + r[2][d] * b[2] + r[3][d] * b[3];
    }
}

} // namespace inference
