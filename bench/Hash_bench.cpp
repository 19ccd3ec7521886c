// HashBuffer, Base64 decoding and RandomGen against standard-library peers.
#include "tessary/Base64.h"
#include "tessary/Hash.h"
#include "tessary/RandomGen.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Gives the same bytes for the same n, so both hashes read identical input. The 256-byte cycle
// shifts by one every 128 bytes: byte 128 is 16768 + 1, which truncates to 129.
std::vector<unsigned char> Bytes(size_t n)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>(i * 131 + (i >> 7));
    return v;
}

} // namespace

static void BM_HashBuffer(benchmark::State& state)
{
    // The input is built before the loop, so only hashing is timed.
    const auto data = Bytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(HashBuffer(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_HashBuffer)->Arg(64)->Arg(4096)->Arg(1 << 20);

// Peer: the standard library's string hash.
static void BM_StdHash(benchmark::State& state)
{
    const auto data = Bytes(static_cast<size_t>(state.range(0)));
    // The view borrows data's bytes without copying them, so data must stay alive through the
    // loop.
    const std::string_view view(reinterpret_cast<const char*>(data.data()), data.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(std::hash<std::string_view>{}(view));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StdHash)->Arg(64)->Arg(4096)->Arg(1 << 20);

static void BM_Base64Decode(benchmark::State& state)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Since 7 is odd, the index visits all 64 characters before repeating. Both registered lengths
    // are multiples of 4, so the text needs no padding.
    for (int64_t i = 0; i < state.range(0); ++i)
        text += alphabet[(i * 7) & 63];
    // Four characters decode to three bytes, so this is more than enough room: 4096 characters
    // give 3072 bytes.
    std::vector<uint8_t> out(text.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(Base64DecodeTo(text.c_str(), out.data(), out.size()));
    // The rate counts encoded characters read, not decoded bytes written.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64Decode)->Arg(4096)->Arg(1 << 20);

static void BM_RandomGenNext(benchmark::State& state)
{
    // One generator runs through all iterations, so seeding is not timed and each call continues
    // the sequence.
    RandomGen r(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(r.Next());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RandomGenNext);

// Peer: the Mersenne twister most C++ code reaches for.
static void BM_Mt19937(benchmark::State& state)
{
    std::mt19937 r(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(r());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Mt19937);

AMPLIORA_BENCHMARK_MAIN()
