// String appends and list deletion against the standard containers.
#include "tessary/DynArray.h"
#include "tessary/PtrList.h"
#include "tessary/String.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <memory>
#include <string>
#include <vector>

// The length is found by scanning for the NUL, so appending costs the text's length.
static void BM_StringAppendChunks(benchmark::State& state)
{
    // Both string cases append the same 64 characters; 4096 chunks make a text of 262144 bytes.
    const std::string chunk(64, 'x');
    for (auto _ : state)
    {
        String s;
        for (int64_t i = 0; i < state.range(0); ++i)
            s += chunk.c_str();
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * 64);
}
BENCHMARK(BM_StringAppendChunks)->Arg(64)->Arg(1024)->Arg(4096);

// The counterpart: std::string stores its length, so an append goes straight to the end and copies
// only the chunk, apart from occasional growth.
static void BM_StdStringAppendChunks(benchmark::State& state)
{
    const std::string chunk(64, 'x');
    for (auto _ : state)
    {
        std::string s;
        for (int64_t i = 0; i < state.range(0); ++i)
            s += chunk;
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * 64);
}
BENCHMARK(BM_StdStringAppendChunks)->Arg(64)->Arg(1024)->Arg(4096);

// Holds a single int, so allocation and list handling outweigh the payload.
struct Item
{
    int value;
};

static void BM_DynListAddDeleteAll(benchmark::State& state)
{
    for (auto _ : state)
    {
        DynList<Item> list;
        for (int64_t i = 0; i < state.range(0); ++i)
            list.Add(new Item{int(i)});
        // The list was filled with plain new, so the items have to be deleted explicitly; an
        // item's cost here covers its creation and its deletion.
        list.DeleteAll();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DynListAddDeleteAll)->Arg(1000)->Arg(100000);

// Growth is linear in steps of 256 entries, so filling costs O(n^2 / 256) copies.
static void BM_PtrListAdd(benchmark::State& state)
{
    // One address is stored again and again, so no entry needs an allocation and the growth of the
    // list itself is measured. In steps of 256, 100000 entries take 391 enlargements, about 19.5
    // million pointer copies if each one moves the list.
    int dummy = 0;
    for (auto _ : state)
    {
        PtrList list;
        for (int64_t i = 0; i < state.range(0); ++i)
            list.Add(&dummy);
        benchmark::DoNotOptimize(list.Item(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PtrListAdd)->Arg(1000)->Arg(100000);

static void BM_VectorUniquePtr(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Goes out of scope inside the loop, so freeing the items is timed here as DeleteAll is
        // above.
        std::vector<std::unique_ptr<Item>> list;
        for (int64_t i = 0; i < state.range(0); ++i)
            list.push_back(std::make_unique<Item>(Item{int(i)}));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_VectorUniquePtr)->Arg(1000)->Arg(100000);

static void BM_DynArrayAppend(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Starts empty in each iteration with no space reserved, so the cost of growing is part of
        // the result.
        DynArray<double> a;
        for (int64_t i = 0; i < state.range(0); ++i)
            a.Add(double(i));
        benchmark::DoNotOptimize(a.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DynArrayAppend)->Arg(1 << 16);

static void BM_VectorAppend(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<double> a;
        // The vector grows geometrically, which keeps the copies per element constant on average.
        for (int64_t i = 0; i < state.range(0); ++i)
            a.push_back(double(i));
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_VectorAppend)->Arg(1 << 16);

// Runs the cases with repetitions and closes with their medians, unlike the library's own main.
AMPLIORA_BENCHMARK_MAIN()
