// The per-mode channel formulas as templates, so that line loops pick a mode
// once per line and run without a branch per sample.
#pragma once

#include "filters/BlendArithmetic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace blend {

// Scale constants of one sample size. 64-bit throughout: the 16-bit Soft Light
// and Medium Light products reach 2^49.
struct Depth8
{
    static constexpr int64_t kFull = 255;
    static constexpr int64_t kHalf = 128;
    static constexpr int64_t kFullSquared = 65025;
    static constexpr int kLog2N = 8; // N = 256, the Medium Light scale
};

struct Depth16
{
    static constexpr int64_t kFull = 65535;
    static constexpr int64_t kHalf = 32768;
    static constexpr int64_t kFullSquared = 4294836225LL;
    static constexpr int kLog2N = 16;
};

template <typename D> inline double GammaResult(int64_t a, int64_t b)
{
    if constexpr (D::kFull == 255)
        return std::pow(a / 255.0, std::exp((128 - b) * 0.02)) * 255.4;
    else // the 16-bit curve equals the 8-bit one at b = 256 x the 8-bit value
        return std::pow(a / 65535.0, std::exp((32768 - b) * 0.02 / 256)) * 65535.4;
}

// The 8-bit Gamma results of every (a, b) pair, computed once by the same
// formula: a table look-up instead of pow and exp per sample.
inline const uint8_t* Gamma8Table()
{
    static const std::array<uint8_t, 256 * 256> kTable = [] {
        std::array<uint8_t, 256 * 256> t{};
        for (int b = 0; b < 256; ++b)
            for (int a = 0; a < 256; ++a)
                t[static_cast<size_t>(b * 256 + a)] =
                    static_cast<uint8_t>(std::clamp<int64_t>(static_cast<int64_t>(GammaResult<Depth8>(a, b)), 0, 255));
        return t;
    }();
    return kTable.data();
}

// Channel blend of mode M for base a and blend b, clamped to 0..full.
template <int M, typename D> inline int64_t Channel(int64_t a, int64_t b)
{
    constexpr int64_t F = D::kFull;
    constexpr int64_t H = D::kHalf;
    int64_t r;
    if constexpr (M == kBlendNormal)
        r = b;
    else if constexpr (M == kBlendDarken)
        r = std::min(a, b);
    else if constexpr (M == kBlendLighten)
        r = std::max(a, b);
    else if constexpr (M == kBlendAdd)
        r = a + b;
    else if constexpr (M == kBlendSubtract)
        r = a - b;
    else if constexpr (M == kBlendMultiply)
        r = a * b / F;
    else if constexpr (M == kBlendScreen)
        r = F - (F - a) * (F - b) / F;
    else if constexpr (M == kBlendExclusion)
        r = a + b - 2 * a * b / F;
    else if constexpr (M == kBlendDifference)
        r = a > b ? a - b : b - a;
    else if constexpr (M == kBlendNegative)
    {
        const int64_t d = F - a - b;
        r = F - (d < 0 ? -d : d);
    }
    else if constexpr (M == kBlendColorDodge)
        r = (b == F || F - b < a) ? F : a * F / (F - b);
    else if constexpr (M == kBlendColorBurn)
        r = (b == 0 || F - a > b) ? 0 : F - (F - a) * F / b;
    else if constexpr (M == kBlendOverlay)
        r = a < H ? 2 * a * b / F : F - (F - b) * (2 * F - 2 * a) / F;
    else if constexpr (M == kBlendSoftLight)
        r = a * (a + 2 * b) / F - 2 * a * a * b / D::kFullSquared;
    else if constexpr (M == kBlendMediumLight)
    {
        constexpr int L = D::kLog2N;
        constexpr int64_t N = int64_t(1) << L;
        constexpr int64_t h = N / 2;
        if (b >= h)
            r = (((N * N - (N - a) * (N - a)) * (b - h) + (N - b) * a * 2 * N) >> (2 * L)) + (b - h);
        else
            r = (a * b * N + (h - b) * ((a * a * (b + h)) >> L)) >> (2 * L - 1);
    }
    else if constexpr (M == kBlendHardLight)
        r = b < H ? 2 * a * b / F : F - (F - b) * (2 * F - 2 * a) / F;
    else if constexpr (M == kBlendGamma && D::kFull == 255)
        r = Gamma8Table()[b * 256 + a];
    else if constexpr (M == kBlendGamma)
        r = static_cast<int64_t>(GammaResult<D>(a, b));
    else
        r = 0;
    return std::clamp<int64_t>(r, 0, F);
}

} // namespace blend
