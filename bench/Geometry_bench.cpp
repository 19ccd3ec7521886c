/*
 * Times intersecting a fixed rectangle with one whose masked position changes each iteration,
 * sometimes beyond the fixed one's edge.
 */
#include "tessary/Geometry.h"

#include <benchmark/benchmark.h>

static void BM_IntRectIntersect(benchmark::State& state)
{
    IntRect a(0, 0, 1000, 1000);
    int i = 0;
    for (auto _ : state)
    {
        IntRect b(i & 1023, (i * 7) & 1023, 300, 300);
        benchmark::DoNotOptimize(a & b);
        ++i;
    }
}
BENCHMARK(BM_IntRectIntersect);

BENCHMARK_MAIN();
