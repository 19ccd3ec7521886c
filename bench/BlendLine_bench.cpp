// Blend line routines in Mpixel/s: packed 8-bit ARGB and 16-bit RGB lines of
// 4096 pixels, for the modes the filter graphs use and the costliest ones,
// at full and partial opacity and under a per-pixel mask.
#include "filters/BlendArithmetic.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Each case builds its pseudo-random input lines once, then blends the same lines over and over
// inside the timed loop, so generating the data costs nothing in the result. Mode and opacity
// reach a case as its benchmark arguments, in the order in which Modes registers them. The opacity
// scale differs between the routines: full is 256 for the packed 8-bit lines and 65536 for the
// 16-bit ones. Every case counts pixels as items, which makes items per second a pixel rate.
constexpr int kPixels = 4096;

// A linear congruential generator, so a seed gives the same line in every run; the multiplication
// wraps modulo 2^32. Each value is taken from the upper half of the state, because the low bits of
// such a generator repeat after short periods. Seed 1 steps to 1015568748, whose upper half is
// 15496.
template <typename T> std::vector<T> Line(int samples, uint32_t seed)
{
    std::vector<T> v(static_cast<size_t>(kPixels) * samples);
    for (T& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<T>(seed >> 16);
    }
    return v;
}

// The two lines have different seeds, so base and blend are not equal.
void BM_PackedArgb32(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0)), opacity = static_cast<int>(state.range(1));
    const auto base = Line<uint32_t>(1, 1), blend = Line<uint32_t>(1, 2);
    std::vector<uint32_t> out(kPixels);
    for (auto _ : state)
    {
        BlendLineOpacityARGB32(base.data(), blend.data(), out.data(), kPixels, mode, opacity);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_Rgb16(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0)), opacity = static_cast<int>(state.range(1));
    const auto base = Line<uint16_t>(3, 3), blend = Line<uint16_t>(3, 4);
    std::vector<uint16_t> out(base.size());
    for (auto _ : state)
    {
        BlendLineOpacity16(3, 3, false, base.data(), blend.data(), out.data(), kPixels, mode, opacity);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_MaskedRgba16(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    // Four samples per pixel in the images but one in the mask: 16384 samples against 4096.
    const auto base = Line<uint16_t>(4, 5), blend = Line<uint16_t>(4, 6), mask = Line<uint16_t>(1, 7);
    std::vector<uint16_t> out(base.size());
    for (auto _ : state)
    {
        BlendLineMasked16(4, 3, false, base.data(), blend.data(), out.data(), kPixels, mode, mask.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

// Six modes at two opacities make twelve cases; with full = 256 the opacities are 256 and 128.
void Modes(benchmark::internal::Benchmark* b, int full)
{
    for (int mode : {kBlendNormal, kBlendMultiply, kBlendScreen, kBlendOverlay, kBlendMediumLight, kBlendGamma})
        for (int opacity : {full, full / 2})
            b->Args({mode, opacity});
}

} // namespace

BENCHMARK(BM_PackedArgb32)->Apply([](benchmark::internal::Benchmark* b) { Modes(b, 256); });
BENCHMARK(BM_Rgb16)->Apply([](benchmark::internal::Benchmark* b) { Modes(b, 65536); });
// Only a mode is given, since the mask takes the place of the opacity argument.
BENCHMARK(BM_MaskedRgba16)->Arg(kBlendNormal)->Arg(kBlendOverlay);
BENCHMARK_MAIN();
