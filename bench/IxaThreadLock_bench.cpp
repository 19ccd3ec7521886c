// Cost of taking an IxaThreadLock through its guard, against a plain
// std::recursive_mutex, uncontended, nested and under contention.
#include "tessary/IxaThreadLock.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <mutex>

namespace {

IxaThreadLock g_lock("bench"); // created before locks are enabled, like process-wide locks
std::recursive_mutex g_stdLock;
long g_counter = 0;

void BM_GuardDisabled(benchmark::State& state)
{
    DisableThreadLocks();
    for (auto _ : state)
    {
        IXA_LOCK_GUARD(g_lock);
        benchmark::DoNotOptimize(++g_counter);
    }
}
BENCHMARK(BM_GuardDisabled);

void BM_Guard(benchmark::State& state)
{
    EnableThreadLocks(); // every benchmark thread, before its first lock
    for (auto _ : state)
    {
        IXA_LOCK_GUARD(g_lock);
        benchmark::DoNotOptimize(++g_counter);
    }
}
BENCHMARK(BM_Guard)->ThreadRange(1, 8)->UseRealTime();

void BM_StdRecursiveMutex(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::lock_guard<std::recursive_mutex> hold(g_stdLock);
        benchmark::DoNotOptimize(++g_counter);
    }
}
BENCHMARK(BM_StdRecursiveMutex)->ThreadRange(1, 8)->UseRealTime();

void BM_GuardNested(benchmark::State& state)
{
    EnableThreadLocks();
    for (auto _ : state)
    {
        IXA_LOCK_GUARD(g_lock);
        IXA_LOCK_GUARD(g_lock);
        benchmark::DoNotOptimize(++g_counter);
    }
}
BENCHMARK(BM_GuardNested);

void BM_StdRecursiveMutexNested(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::lock_guard<std::recursive_mutex> outer(g_stdLock);
        std::lock_guard<std::recursive_mutex> inner(g_stdLock);
        benchmark::DoNotOptimize(++g_counter);
    }
}
BENCHMARK(BM_StdRecursiveMutexNested);

} // namespace

AMPLIORA_BENCHMARK_MAIN()
