// The Real-ESRGAN runner end to end: 256 x 256 and 512 x 512 crops of the
// 16-Mpixel test photograph through RunRealEsrganInMemory with
// realesrgan-x4plus and realesrgan-x4fast from the build's model archive, on
// every processor, with the argument list the tile generator builds (tiles
// of the probed size, overlap 25). Reported: microseconds per source pixel
// and the share of the run spent outside the network (reading and writing
// the images, tile preparation and placement, threads and queues), which
// should stay below 5 %.
#include "BenchPeers.h"

#include "gfxlib/IxaImageAccessor.h"
#include "renv/EsrganDevice.h"
#include "renv/RealEsrganRunner.h"
#include "tessary/IxaImage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace
{

const bench::Photo* Photo()
{
    static const std::unique_ptr<bench::Photo> photo = []
    {
        auto p = std::make_unique<bench::Photo>();
        return bench::LoadLargePhotoRGB8(*p) ? std::move(p) : nullptr;
    }();
    return photo.get();
}

struct Share
{
    double total = 0, inference = 0, pixels = 0; // seconds, source pixels
};
std::map<std::string, Share> g_shares;

void Runner(benchmark::State& state, const char* model)
{
    const int side = int(state.range(0));
    const bench::Photo* photo = Photo();
    const std::string data = AMPLIORA_BUILD_DATA_DIR;
    if (!photo || photo->width < side || photo->height < side)
    {
        state.SkipWithError("the test photograph is not available");
        return;
    }
    IxaImage source(side, side, PixelFormat(PF_RGB24));
    const int x0 = (photo->width - side) / 2, y0 = (photo->height - side) / 2;
    for (int y = 0; y < side; ++y)
        std::memcpy(source.GetRow(y), photo->data.data() + (size_t(y0 + y) * photo->width + x0) * 3,
                    size_t(side) * 3);

    // The generator's list for the probed tile size g: tiles of g (200 at
    // most) with overlap 25, or g / 2 below 50.
    const int g = std::min(GetEsrganGpuTileSize(), 200);
    const int overlap = g < 50 ? g / 2 : 25;
    const RealEsrganArgs args{
        "-m", data, "-n", model, "-t", std::to_string(g), "-s", "4", "-O", std::to_string(overlap)};
    EsrganTiling tiling;
    tiling.tileSize = g;
    tiling.overlap = overlap;
    int w = 0, h = 0;
    GetEsrganOutputSize(side, side, tiling, w, h);
    IxaImage target(w, h, PixelFormat(PF_RGB24));
    IxaImageAccessor in(&source, 0), out(&target, 1);

    Share share;
    for (auto _ : state)
    {
        RealEsrganRunContext context;
        context.rectangle = source.GetRect();
        context.source = &in;
        context.target = &out;
        context.reader = &context;
        const auto start = std::chrono::steady_clock::now();
        if (!RunRealEsrganInMemory(args, context, nullptr, nullptr))
        {
            state.SkipWithError(context.error.c_str());
            return;
        }
        share.total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        share.inference += context.inferenceSeconds;
    }
    share.pixels = double(side) * side * double(state.iterations());
    state.counters["us_per_source_pixel"] = share.total / share.pixels * 1e6;
    state.counters["outside_inference_pct"] = 100.0 * (1.0 - share.inference / share.total);
    state.counters["tile"] = g;
    g_shares[std::string(model) + "/" + std::to_string(side)] = share;
}

BENCHMARK_CAPTURE(Runner, x4fast, "realesrgan-x4fast")
    ->Arg(256)
    ->Arg(512)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Runner, x4plus, "realesrgan-x4plus")
    ->Arg(256)
    ->Arg(512)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("device: %s\n", GetEsrganDevice().note.c_str());
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-34s %14s %12s %10s\n", "run", "us/src pixel", "outside %", "goal < 5");
    for (const auto& [name, s] : g_shares)
    {
        const double outside = 100.0 * (1.0 - s.inference / s.total);
        std::printf("%-34s %14.3f %12.2f %10s\n", name.c_str(), s.total / s.pixels * 1e6, outside,
                    outside < 5 ? "met" : "NOT MET");
    }
    benchmark::Shutdown();
    return 0;
}
