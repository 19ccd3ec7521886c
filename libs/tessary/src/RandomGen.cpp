// RandomGen: seven full-period linear congruential lanes modulo 2^32.
#include "tessary/RandomGen.h"

#include "tessary/StopWatch.h"

#include <atomic>
#include <bit>
#include <cmath>

namespace {

// Each multiplier is 1 mod 4 and each addend odd: every lane has period 2^32.
constexpr uint32_t kMul[RandomGen::kLanes] = {1664525u,   22695477u, 1103515245u, 134775813u,
                                              214013u,    69069u,    2891336453u};
constexpr uint32_t kAdd[RandomGen::kLanes] = {1013904223u, 2531011u,   12345u,     907633515u,
                                              1u,          3037000493u, 2654435769u};
constexpr uint32_t kSeedMask[RandomGen::kLanes] = {0x243F6A88u, 0x85A308D3u, 0x13198A2Eu, 0x03707344u,
                                                   0xA4093822u, 0x299F31D0u, 0x082EFA98u};
// The process-wide clock-seed recurrence.
constexpr uint32_t kSeedMul = 747796405u;
constexpr uint32_t kSeedAdd = 2891336453u;

uint32_t NextClockSeed()
{
    static std::atomic<uint32_t> s_seed{ClockSeed()};
    uint32_t x = s_seed.load(std::memory_order_relaxed);
    uint32_t next;
    do
        next = std::rotr(x, static_cast<int>((x & 7) + 6)) * kSeedMul + kSeedAdd;
    while (!s_seed.compare_exchange_weak(x, next, std::memory_order_relaxed));
    return next;
}

} // namespace

RandomGen::RandomGen(int seed) { Seed(static_cast<uint32_t>(seed)); }

RandomGen::RandomGen() { SeedFromClock(); }

void RandomGen::Seed(uint32_t seed)
{
    for (int i = 0; i < kLanes; ++i)
        m_lane[i] = seed ^ kSeedMask[i];
}

void RandomGen::SeedFromClock() { Seed(NextClockSeed()); }

uint32_t RandomGen::Next()
{
    uint32_t r = 0;
    for (int i = 0; i < kLanes; ++i)
    {
        m_lane[i] = m_lane[i] * kMul[i] + kAdd[i];
        r ^= std::rotr(m_lane[i], 11 * i);
    }
    return r;
}

uint32_t RandomGen::NextBelow(uint32_t n) { return n ? Next() % n : 0; }

int32_t RandomGen::NextBetween(int32_t lo, int32_t hi)
{
    // Differences are taken unsigned so that the full int range cannot overflow.
    const auto ulo = static_cast<uint32_t>(lo), uhi = static_cast<uint32_t>(hi);
    if (hi > lo)
        return static_cast<int32_t>(ulo + Next() % (uhi - ulo));
    if (lo > hi)
        return static_cast<int32_t>(ulo - Next() % (ulo - uhi));
    return lo;
}

double RandomGen::NextDouble(double a, double b)
{
    const double r = a + (Next() & 0x7FFFFFFFu) * 0x1p-31 * (b - a);
    // Rounding can land on b itself when b - a is tiny next to a.
    return (a < b && r >= b) ? std::nextafter(b, a) : r;
}
