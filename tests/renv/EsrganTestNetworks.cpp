/*
 * Builds tiny networks in memory, loads them into processors and makes the images that tile-loop
 * results are compared with. The convolution networks share ConvThenNearest, while Affine chains
 * plain arithmetic layers; both end in an enlargement named output. MakeProcessor turns such a
 * network into a loaded processor, Untiled runs it with one tile over the whole image, and Placed
 * rearranges that result into the layout of a tiled run, so that CountDifferences can compare the
 * two. AddNetwork and WriteArchive put the same networks into an archive on disk for tests that
 * start from files.
 */
#include "EsrganTestNetworks.h"

#include "DataPack.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace esrgantest
{

namespace
{

// The padding of kernel / 2 keeps width and height for odd kernels (1 pads 0, 3 pads 1), so the
// output is exactly scale times the input. The weights must number 3 x 3 x kernel x kernel, and
// their count goes into the layer's text.
inftest::NetworkFiles ConvThenNearest(const std::vector<float>& weights, int kernel, int scale = 4)
{
    inftest::NetworkFiles files;
    files.Layer("Input", "in", {}, {"data"})
        .Layer("Convolution", "conv", {"data"}, {"mixed"},
               "0=3 1=" + std::to_string(kernel) + " 4=" + std::to_string(kernel / 2) +
                   " 6=" + std::to_string(weights.size()))
        .Floats(weights)
        .Layer("Interp", "up", {"mixed"}, {"output"},
               "0=1 1=" + std::to_string(scale) + ".0 2=" + std::to_string(scale) + ".0");
    return files;
}

} // namespace

inftest::NetworkFiles IdentityX4()
{
    return ConvThenNearest({1, 0, 0, 0, 1, 0, 0, 0, 1}, 1);
}

inftest::NetworkFiles ShiftX4()
{
    // The 81 weights run by output channel, then input channel, then the nine taps row by row. A
    // colour's own block starts at (c * 3 + c) * 9, that is 0, 36 and 72, and its first tap is the
    // upper left one.
    std::vector<float> weights(3 * 3 * 9, 0.f);
    for (int c = 0; c < 3; ++c)
        weights[size_t(c * 3 + c) * 9] = 1.f; // tap (-1, -1)
    return ConvThenNearest(weights, 3);
}

inftest::NetworkFiles BoxX4()
{
    // Nine taps of 1/9 sum to 1, so flat areas keep their value; the blocks between different
    // colours stay 0, so colours don't mix.
    std::vector<float> weights(3 * 3 * 9, 0.f);
    for (int c = 0; c < 3; ++c)
        std::fill_n(weights.begin() + (c * 3 + c) * 9, 9, 1.f / 9.f);
    return ConvThenNearest(weights, 3);
}

inftest::NetworkFiles Affine(float multiply, float add, int scale)
{
    inftest::NetworkFiles files;
    // The order matters: 2 and -0.5 give 2v - 0.5, not 2(v - 0.5). std::to_string writes six
    // decimals, so finer factors are rounded.
    files.Layer("Input", "in", {}, {"data"})
        .Layer("BinaryOp", "mul", {"data"}, {"scaled"}, "0=2 1=1 2=" + std::to_string(multiply))
        .Layer("BinaryOp", "add", {"scaled"}, {"moved"}, "0=0 1=1 2=" + std::to_string(add))
        .Layer("Interp", "up", {"moved"}, {"output"},
               "0=1 1=" + std::to_string(scale) + ".0 2=" + std::to_string(scale) + ".0");
    return files;
}

inftest::NetworkFiles DropBlueX4()
{
    return ConvThenNearest({1, 0, 0, 0, 1, 0, 0, 0, 0}, 1);
}

inference::Backend& Cpu()
{
    // Created at the first call and kept until the program ends; C++ makes this initialization
    // happen once even when threads race to it.
    static const std::unique_ptr<inference::Backend> backend = inference::CreateCpuBackend();
    return *backend;
}

std::unique_ptr<RealEsrganProcessor> MakeProcessor(const inftest::NetworkFiles& files,
                                                   const EsrganTiling& tiling, bool testTimeAugmentation,
                                                   inference::Backend* backend)
{
    inference::Backend& on = backend ? *backend : Cpu();
    auto processor = std::make_unique<RealEsrganProcessor>(on, on.GetDefaultDevice(), testTimeAugmentation);
    const std::string param = files.Param();
    std::string error;
    if (!processor->Load(param.data(), param.size(), files.Bin().data(), files.Bin().size(), &error))
    {
        // ADD_FAILURE marks the test as failed but doesn't leave it, so callers must check the
        // pointer before they use it.
        ADD_FAILURE() << "network refused: " << error;
        return nullptr;
    }
    processor->tiling = tiling;
    return processor;
}

EsrganTiling Tiling(int tileSize, int overlap, int scale)
{
    EsrganTiling t;
    t.scale = scale;
    t.tileSize = tileSize;
    t.overlap = overlap;
    return t;
}

EsrganPixels Output(const EsrganPixels& input, const EsrganTiling& tiling)
{
    int w = 0, h = 0;
    GetEsrganOutputSize(input.width, input.height, tiling, w, h);
    return EsrganPixels(w, h, input.samples);
}

EsrganPixels Pattern(int width, int height, int samples, int seed)
{
    EsrganPixels p(width, height, samples);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < samples; ++c)
            {
                // Both remainders lie in 0..254, so adding 1 gives 1..255. With seed 0, x = 12, y
                // = 2 and c = 1 the ramp is 536 % 255 = 26, the block term adds 100, and the
                // sample is 127.
                const int ramp = (x * 37 + y * 11 + c * 70 + seed * 29) % 255;
                const int edge = ((x / 3 + y / 4 + c) % 2) * 100;
                p.Row(y)[size_t(x * samples + c)] = uint8_t(1 + (ramp + edge) % 255);
            }
    return p;
}

EsrganPixels Placed(const EsrganPixels& whole, int inWidth, int inHeight, const EsrganTiling& t)
{
    int w = 0, h = 0;
    GetEsrganOutputSize(inWidth, inHeight, t, w, h);
    EsrganPixels out(w, h, whole.samples);
    // Tiles lie a whole tile apart in the output but a step apart in the image. With tile 100,
    // overlap 25 and scale 4, pitch is 400 and step 300, so output column 450 shows column 300 +
    // 50 = 350 of whole.
    const int pitch = t.tileSize * t.scale, step = t.Step() * t.scale;
    for (int y = 0; y < h; ++y)
    {
        const int sy = y / pitch * step + y % pitch;
        for (int x = 0; x < w; ++x)
        {
            const int sx = x / pitch * step + x % pitch;
            std::copy_n(whole.Row(sy) + size_t(sx * whole.samples), whole.samples,
                        out.Row(y) + size_t(x * whole.samples));
        }
    }
    return out;
}

EsrganPixels Untiled(RealEsrganProcessor& processor, const EsrganPixels& input)
{
    // The longer side as tile size makes a single tile hold the input. The caller's tiling is put
    // back even after a failed run, because EXPECT_EQ doesn't return.
    const EsrganTiling kept = processor.tiling;
    processor.tiling.tileSize = std::max(input.width, input.height);
    processor.tiling.overlap = 0;
    EsrganPixels out(input.width * kept.scale, input.height * kept.scale, input.samples);
    std::string error;
    EXPECT_EQ(ProcessTiles(processor, input, out, &error), 0) << error;
    processor.tiling = kept;
    return out;
}

long long CountDifferences(const EsrganPixels& a, const EsrganPixels& b, int tolerance)
{
    // Compared first, so that the loop can index both buffers by a's size; -1 also fails a
    // comparison with 0.
    if (a.width != b.width || a.height != b.height || a.samples != b.samples)
        return -1;
    long long n = 0;
    for (size_t i = 0; i < a.data.size(); ++i)
        n += std::abs(int(a.data[i]) - int(b.data[i])) > tolerance;
    return n;
}

void AddNetwork(ArchiveEntries& entries, const std::string& name, const inftest::NetworkFiles& files)
{
    // The weights come last, so a caller can drop them with one pop_back.
    entries.emplace_back(name + ".param", files.Param());
    entries.emplace_back(name + ".bin", std::string(files.Bin().begin(), files.Bin().end()));
}

std::filesystem::path WriteArchive(const std::filesystem::path& folder, const ArchiveEntries& entries)
{
    // The entries are written to a folder of their own, apart from the archive's, so that the
    // packed folder holds nothing else.
    amtest::TempDir files;
    for (const auto& [name, bytes] : entries)
        files.WriteFile(name, bytes);
    std::filesystem::create_directories(folder);
    const auto archive = folder / "models.dat";
    std::string error;
    EXPECT_GE(datapack::PackFolder(files.Path().string(), archive.string(), error), 0) << error;
    return archive;
}

} // namespace esrgantest
