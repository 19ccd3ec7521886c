// A small seedable pseudo-random generator: seven 32-bit congruential lanes
// whose states are combined by rotation and XOR. Equal seeds give equal
// sequences in every run and on every platform. Not cryptographic; one
// generator must not be shared between threads.
#pragma once

#include <cstdint>

class RandomGen
{
public:
    static constexpr int kLanes = 7;

    // Seeded with seed: lane i = seed XOR a fixed per-lane constant.
    explicit RandomGen(int seed);
    // Seeded from the clock; generators made one after another differ.
    RandomGen();

    void Seed(uint32_t seed);
    // Seeds from a process-wide value that starts at the clock and advances on
    // every call, so two calls never give the same seed. Thread-safe.
    void SeedFromClock();

    uint32_t Next();
    // Next() modulo n; 0 when n is 0.
    uint32_t NextBelow(uint32_t n);
    // A value in [lo, hi) when hi > lo, in (hi, lo] when lo > hi, lo when equal.
    int32_t NextBetween(int32_t lo, int32_t hi);
    // A value in [a, b) (for a < b), with 31 bits of resolution.
    double NextDouble(double a, double b);

private:
    uint32_t m_lane[kLanes];
};
