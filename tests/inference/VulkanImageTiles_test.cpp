// The tile processing of 8-bit images on the Vulkan device against the same
// tiles converted on the processor and run by the processor back end: every
// tile read with its mirrored context, placed at a pitch of the tile size
// (with or without overlap; in overlap mode every tile but the last of a row
// or column is whole and the last holds at least the overlap, so the tiles
// cover the output), alpha enlarged over the tile and its context inside
// the image.
#include "NetworkFiles.h"
#include "VulkanHelpers.h"
#include "inference/Resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

using inference::Tensor;
using inftest::NetworkFiles;
using inftest::Storage;

// kPad is in input pixels, so a network's result carries a border of kPad * kScale = 40 output
// pixels on each side, which is cut off when a tile is placed.
constexpr int kScale = 4, kPad = 10;

// Interleaved 8-bit samples in rows without gaps, so a whole run of rows can be uploaded from one
// pointer. At does no bounds check: callers mirror or clip their coordinates first.
struct Image
{
    int w = 0, h = 0, samples = 3;
    std::vector<uint8_t> px;
    uint8_t* At(int x, int y) { return px.data() + (size_t(y) * size_t(w) + size_t(x)) * size_t(samples); }
    const uint8_t* At(int x, int y) const
    {
        return px.data() + (size_t(y) * size_t(w) + size_t(x)) * size_t(samples);
    }
};

// A repeatable pattern: a slope in x and y, 70 levels between samples so that swapped channels
// show, and a checker of 5x3 cells for hard edges. It wraps at 256: x = 5, y = 0, s = 1 gives 185
// + 70 + 90 = 345, stored as 89.
Image Photo(int w, int h, int samples)
{
    Image image{w, h, samples, std::vector<uint8_t>(size_t(w) * size_t(h) * size_t(samples))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int s = 0; s < samples; ++s)
                image.At(x, y)[s] = uint8_t((x * 37 + y * 11 + s * 70 + ((x / 5 + y / 3) % 2) * 90) % 256);
    return image;
}

// Reflects an index into 0..n-1 without repeating the edge pixel, folding as often as needed when
// the context is wider than the image. For n = 6 the period is 10: -1 gives 1, 6 gives 4, and -10
// gives 0. One pixel has period 0, which must return before the modulo.
int Mirror(int i, int n)
{
    const int period = 2 * (n - 1);
    if (period == 0)
        return 0;
    i = std::abs(i) % period;
    return i < n ? i : period - i;
}

// Rounds to the nearest level and clamps. The range is tested before the cast because converting a
// float outside the byte's range is undefined; a NaN fails both tests and becomes 0.
uint8_t ToByte(float v)
{
    const float f = v * 255.f + 0.5f;
    return f >= 255.f ? uint8_t(255) : f > 0.f ? uint8_t(f) : uint8_t(0);
}

// Tiles are read every Step() pixels but written every tile pixels, so each overlap appears twice
// in the output. Size 40 with {16, 4} has step 12 and (40 + 11) / 12 = 4 tiles; the last starts at
// 36 and is 4 wide, and the output is (3 * 4 + 40) * 4 = 208 wide. The overlap must stay below the
// tile size, or Step() would be zero or negative and Count would break.
struct Grid
{
    int tile, overlap;
    int Step() const { return tile - overlap; }
    int Count(int size) const { return (size + Step() - 1) / Step(); }
    int OutSize(int size) const { return ((Count(size) - 1) * overlap + size) * kScale; }
};

// The tiles converted here and run by the processor back end.
Image ReferenceTiles(inference::Session& session, const Image& in, const Grid& g)
{
    Image out{g.OutSize(in.w), g.OutSize(in.h), in.samples, {}};
    out.px.assign(size_t(out.w) * size_t(out.h) * size_t(out.samples), 0);
    for (int yi = 0; yi < g.Count(in.h); ++yi)
        for (int xi = 0; xi < g.Count(in.w); ++xi)
        {
            const int x = xi * g.Step(), y = yi * g.Step();
            const int tw = std::min(x + g.tile, in.w) - x, th = std::min(y + g.tile, in.h) - y;
            // Only the three colours go through the network; alpha takes its own path below.
            // Coordinates here may lie outside the image on both sides, hence the Mirror on every
            // read.
            Tensor planes(tw + 2 * kPad, th + 2 * kPad, 3);
            for (int c = 0; c < 3; ++c)
                for (int py = 0; py < planes.h; ++py)
                    for (int px = 0; px < planes.w; ++px)
                        planes.At(c, py, px) =
                            float(in.At(Mirror(x + px - kPad, in.w), Mirror(y + py - kPad, in.h))[c]) / 255.f;
            const Tensor result = inftest::Run(session, planes);
            // Unlike the colours, alpha's context is clipped at the image's edges and not
            // mirrored, so its margin varies: x = 0 leaves none on the left, x = 12 leaves 10.
            const int ax0 = std::max(0, x - kPad), ax1 = std::min(in.w, x + tw + kPad);
            const int ay0 = std::max(0, y - kPad), ay1 = std::min(in.h, y + th + kPad);
            Tensor context(ax1 - ax0, ay1 - ay0, 1), alpha(context.w * kScale, context.h * kScale, 1);
            if (in.samples == 4)
            {
                for (int py = 0; py < context.h; ++py)
                    for (int px = 0; px < context.w; ++px)
                        context.At(0, py, px) = float(in.At(ax0 + px, ay0 + py)[3]) / 255.f;
                // Enlarging the context along with the tile lets the bicubic filter see the
                // neighbouring pixels, so alpha does not change at the seams between tiles.
                inference::ResizeBicubic(context.Plane(0), context.w, context.h, context.w, alpha.Plane(0),
                                         alpha.w, alpha.h, alpha.w);
            }
            for (int oy = 0; oy < th * kScale && yi * g.tile * kScale + oy < out.h; ++oy)
                for (int ox = 0; ox < tw * kScale && xi * g.tile * kScale + ox < out.w; ++ox)
                {
                    // The output position uses the tile size as pitch, while x and y above used
                    // the step.
                    uint8_t* p = out.At(xi * g.tile * kScale + ox, yi * g.tile * kScale + oy);
                    for (int c = 0; c < 3; ++c)
                        p[c] = ToByte(result.At(c, oy + kPad * kScale, ox + kPad * kScale));
                    // The offset into alpha is the margin really present, (x - ax0) * 4, where the
                    // colours above have a constant 40.
                    if (in.samples == 4)
                        p[3] = ToByte(alpha.At(0, oy + (y - ay0) * kScale, ox + (x - ax0) * kScale));
                }
        }
    return out;
}

// The same tiles through the device's tile processing, one upload and one
// band per tile row.
Image DeviceTiles(inference::Session& session, const Image& in, const Grid& g)
{
    Image out{g.OutSize(in.w), g.OutSize(in.h), in.samples, {}};
    out.px.assign(size_t(out.w) * size_t(out.h) * size_t(out.samples), 0);
    auto runner = session.CreateImageTileRunner(kScale);
    if (!runner)
    {
        // The blank image returned here has the expected size, so the caller can still compare it;
        // the failure is already recorded.
        ADD_FAILURE() << "no tile processing on the device";
        return out;
    }
    std::string error;
    const size_t outRow = size_t(out.w) * size_t(out.samples);
    for (int yi = 0; yi < g.Count(in.h); ++yi)
    {
        const int y = yi * g.Step(), th = std::min(y + g.tile, in.h) - y;
        // The upload holds the tile row and its context, clipped to the image. That also covers
        // the mirrored rows: the context leaves the upload only where the upload ends at the
        // image's edge, and 10 rows past the last one reflect to at most 10 rows above it, which
        // r0 includes.
        const int r0 = std::max(0, y - kPad), r1 = std::min(in.h, y + g.tile + kPad);
        const int bandH = std::min(th * kScale, out.h - yi * g.tile * kScale);
        std::vector<uint8_t> band(outRow * size_t(bandH));
        EXPECT_TRUE(runner->BeginRow(in.At(0, r0), in.w, r1 - r0, in.samples, out.w, bandH, &error)) << error;
        for (int xi = 0; xi < g.Count(in.w); ++xi)
        {
            inference::ImageTile t;
            t.x = xi * g.Step();
            // Rows count from the start of the upload, columns from the image's left edge since
            // whole rows are uploaded. With {16, 0} the second row has y = 16 and r0 = 6, so t.y
            // is 10.
            t.y = y - r0;
            t.width = std::min(t.x + g.tile, in.w) - t.x;
            t.height = th;
            t.pad = kPad;
            t.bandX = xi * g.tile * kScale;
            t.columns = std::min(t.width * kScale, out.w - t.bandX);
            t.alphaX = std::max(0, t.x - kPad);
            // The alpha rectangle is the same clipped one as in ReferenceTiles, moved into the
            // upload's rows; the two must agree for the alpha samples to match.
            t.alphaY = std::max(0, y - kPad) - r0;
            t.alphaWidth = std::min(in.w, t.x + t.width + kPad) - t.alphaX;
            t.alphaHeight = std::min(in.h, y + th + kPad) - r0 - t.alphaY;
            // The flag alternates along the row, so a row of two or more tiles runs with both
            // values.
            EXPECT_TRUE(runner->RunTile(t, xi % 2 == 1, &error)) << error;
        }
        EXPECT_TRUE(runner->FinishRow(band.data(), &error)) << error;
        // Bands follow each other at the tile pitch, as the rows of tiles do in ReferenceTiles.
        std::copy(band.begin(), band.end(),
                  out.px.begin() + ptrdiff_t(size_t(yi * g.tile * kScale) * outRow));
    }
    return out;
}

// Largest difference of any sample. 256 for differing sizes is more than two bytes can differ by,
// so it fails every bound used here.
int WorstLevels(const Image& a, const Image& b)
{
    if (a.px.size() != b.px.size())
        return 256;
    int worst = 0;
    for (size_t i = 0; i < a.px.size(); ++i)
        worst = std::max(worst, std::abs(int(a.px[i]) - int(b.px[i])));
    return worst;
}

// Nearest enlargement alone, without weights: each pixel becomes a 4x4 block, so a tile that is
// read or placed one pixel off shows directly.
NetworkFiles IdentityTimesFour()
{
    NetworkFiles files;
    files.Layer("Input", "in", {}, {"data"}).Layer("Interp", "up", {"data"}, {"output"}, "0=1 1=4.0 2=4.0");
    return files;
}

// A 3x3 box blur (ninths) and a nearest x4: context errors show as wrong
// edge pixels.
NetworkFiles BlurTimesFour()
{
    // Nine 3x3 kernels, one for each pair of output and input channel. Only the pairs of equal
    // channels are filled, at offsets 0, 36 and 72, so the colours do not mix. The padding of 1
    // keeps the size, and its effect stays in the outermost context pixel, which is cut off.
    std::vector<float> weights(81, 0.f);
    for (int c = 0; c < 3; ++c)
        std::fill_n(weights.begin() + (c * 3 + c) * 9, 9, 1.f / 9);
    NetworkFiles files;
    files.Layer("Input", "in", {}, {"data"})
        .Layer("Convolution", "blur", {"data"}, {"b"}, "0=3 1=3 4=1 6=81")
        .Floats(weights)
        .Layer("Interp", "up", {"b"}, {"output"}, "0=1 1=4.0 2=4.0");
    return files;
}

struct Case
{
    const char* name;
    NetworkFiles files;
    int w, h, samples;
    Grid grid;
    int levels; // largest difference allowed
};

class VulkanImageTiles : public ::testing::TestWithParam<Case>
{
};

// Both sessions are prepared from one network and get the same image and grid, so a difference
// comes from the device's tile processing or its arithmetic.
TEST_P(VulkanImageTiles, MatchTheProcessorsTiles)
{
    const Case& c = GetParam();
    INFTEST_VULKAN_OR_SKIP(Storage::Fp16, backend);
    inference::Network network;
    ASSERT_TRUE(inftest::Load(network, c.files.Param(), c.files.Bin()));
    auto gpu = inftest::PrepareOn(*backend, network);
    auto cpu = inftest::Prepare(network);
    ASSERT_TRUE(gpu && cpu);
    const Image in = Photo(c.w, c.h, c.samples);
    const Image expected = ReferenceTiles(*cpu, in, c.grid), got = DeviceTiles(*gpu, in, c.grid);
    EXPECT_LE(WorstLevels(got, expected), c.levels);
}

// Half floats hold k / 255 closely enough that x 255 + 0.5 gives k back, so
// the identity is exact; the blur's ninths and the bicubic alpha may round
// the other way by a level.
INSTANTIATE_TEST_SUITE_P(
    Inference, VulkanImageTiles,
    ::testing::Values(Case{"IdentityStitched", IdentityTimesFour(), 37, 23, 3, {16, 0}, 0},
                      Case{"IdentityOverlapRgba", IdentityTimesFour(), 40, 28, 4, {16, 4}, 1},
                      Case{"BlurStitchedRgba", BlurTimesFour(), 41, 30, 4, {32, 0}, 1},
                      Case{"BlurOverlap", BlurTimesFour(), 26, 19, 3, {12, 5}, 1},
                      Case{"SmallerThanContext", BlurTimesFour(), 6, 5, 4, {32, 0}, 1}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Walks one runner through a tile before any row, a tile outside the band and then a valid one,
// which also shows that a refusal leaves the runner and its open row usable.
TEST(VulkanImageTiles, RefusesTilesOutsideTheirRow)
{
    INFTEST_VULKAN_OR_SKIP(Storage::Fp16, backend);
    auto session = inftest::PrepareOn(*backend, IdentityTimesFour());
    ASSERT_TRUE(session);
    auto runner = session->CreateImageTileRunner(kScale);
    ASSERT_TRUE(runner);
    std::string error;
    inference::ImageTile t;
    t.width = t.height = 8;
    t.columns = 32;
    EXPECT_FALSE(runner->RunTile(t, true, &error)); // no row
    const Image in = Photo(8, 8, 3);
    ASSERT_TRUE(runner->BeginRow(in.px.data(), 8, 8, 3, 32, 32, &error)) << error;
    // 8 + 32 columns would end at 40 in a band 32 wide.
    t.bandX = 8; // past the band's right edge
    EXPECT_FALSE(runner->RunTile(t, true, &error));
    t.bandX = 0;
    EXPECT_TRUE(runner->RunTile(t, true, &error)) << error;
    std::vector<uint8_t> band(32 * 32 * 3);
    EXPECT_TRUE(runner->FinishRow(band.data(), &error)) << error;
    // Nearest x4 takes output pixel 31 from input pixel 31 / 4 = 7, so the last corner of the band
    // must equal the last corner of the image.
    EXPECT_EQ(band[(31 * 32 + 31) * 3], in.px[(7 * 8 + 7) * 3]);
}

} // namespace
