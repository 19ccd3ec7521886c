// Image accessor line reads: a filter's sliding window of source rows moving
// down one line per output line, through the copying (cached) path and the
// zero-copy path, against copying the same rows with memcpy.
#include "gfxlib/IxaImageAccessor.h"

#include "tessary/IxaImage.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr int kWidth = 4000;
constexpr int kHeight = 600;

std::unique_ptr<IxaImage> MakeImage(PixelFormat format)
{
    auto image = std::make_unique<IxaImage>(kWidth, kHeight, format);
    for (int64_t i = 0; i < image->GetByteSize(); ++i)
        image->GetData()[i] = static_cast<uint8_t>(i * 131 + 7);
    return image;
}

// Rows per window; state.range(1): 1 reads through the window's edge (the
// copying path), 0 stays strictly inside (zero copy).
void BM_SlidingWindow(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    const bool copying = state.range(1) != 0;
    auto image = MakeImage(PixelFormat(PF_ARGB64));
    IxaImageAccessor accessor(image.get(), 0);
    const int reader = 0;
    const int x = copying ? -2 : 2;
    const int width = kWidth - 4;
    int64_t lines = 0;
    for (auto _ : state)
    {
        accessor.BeginRead(IntRect(x, 0, width, kHeight), &reader);
        for (int y = 0; y + rows < kHeight - 1; ++y)
        {
            const uint8_t* const* window = accessor.GetLines(IntRect(x, y, width, rows), &reader);
            benchmark::DoNotOptimize(window[rows - 1][8]);
            ++lines;
        }
        accessor.EndRead(&reader);
    }
    state.SetItemsProcessed(lines); // output lines
    state.SetLabel(copying ? "cached copies" : "zero copy");
}
BENCHMARK(BM_SlidingWindow)->ArgsProduct({{1, 7, 121}, {0, 1}})->Unit(benchmark::kMillisecond);

// The floor of the copying path: one new row per line, copied with memcpy.
void BM_MemcpyOneRowPerLine(benchmark::State& state)
{
    auto image = MakeImage(PixelFormat(PF_ARGB64));
    std::vector<uint8_t> row(int64_t(kWidth) * 8);
    int64_t lines = 0;
    for (auto _ : state)
    {
        for (int y = 0; y < kHeight; ++y)
        {
            std::memcpy(row.data(), image->GetRow(y), row.size());
            benchmark::DoNotOptimize(row[8]);
            ++lines;
        }
    }
    state.SetItemsProcessed(lines);
}
BENCHMARK(BM_MemcpyOneRowPerLine)->Unit(benchmark::kMillisecond);

// A row read with the edge rules, 2 pixels outside on both sides.
void BM_ReadLineWrapped(benchmark::State& state)
{
    auto image = MakeImage(PixelFormat(PF_ARGB32));
    IxaImageAccessor accessor(image.get(), 0);
    accessor.SetEdgeModes(static_cast<int>(state.range(0)), kEdgeClamp);
    std::vector<uint8_t> row(int64_t(kWidth + 4) * 4);
    int64_t lines = 0;
    for (auto _ : state)
    {
        for (int y = 0; y < kHeight; ++y)
        {
            accessor.ReadLineWrapped(-2, y, kWidth + 4, row.data(), nullptr);
            ++lines;
        }
        benchmark::DoNotOptimize(row[4]);
    }
    state.SetItemsProcessed(lines);
}
BENCHMARK(BM_ReadLineWrapped)
    ->Arg(kEdgeMirror)
    ->Arg(kEdgeClamp)
    ->Arg(kEdgeWrap)
    ->Unit(benchmark::kMillisecond);

} // namespace

AMPLIORA_BENCHMARK_MAIN()
