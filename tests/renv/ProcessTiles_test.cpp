// The tile loop with networks whose results are known exactly: edges
// mirrored into the tiles' context, tiles stitched or placed with their
// overlaps for every tile size, alpha, saturation, test-time augmentation,
// progress and stopping, and results the loop must refuse.
#include "EsrganTestNetworks.h"

#include "gfxlib/ImageAccessor.h"
#include "inference/Resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

using esrgantest::Output;
using esrgantest::Pattern;
using esrgantest::Tiling;

// The bicubic x4 of the whole alpha plane, in 8 bits.
std::vector<uint8_t> WholeAlphaX4(const EsrganPixels& in)
{
    std::vector<float> plane(size_t(in.width) * size_t(in.height)), big(plane.size() * 16);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            plane[size_t(y * in.width + x)] = float(in.Row(y)[size_t(x * 4 + 3)]) / 255.f;
    inference::ResizeBicubic(plane.data(), in.width, in.height, in.width, big.data(), in.width * 4,
                             in.height * 4, in.width * 4);
    std::vector<uint8_t> bytes(big.size());
    for (size_t i = 0; i < big.size(); ++i)
        bytes[i] = uint8_t(std::clamp(big[i] * 255.f + 0.5f, 0.f, 255.f));
    return bytes;
}

// Untiled, the shift network gives the pixel up and to the left, mirrored
// about the edge pixel outside the image; the identity repeats each pixel;
// alpha is the bicubic enlargement of the whole plane.
TEST(ProcessTiles, UntiledResultsMirrorTheEdgesAndEnlargeAlphaBicubically)
{
    for (int samples : {3, 4})
    {
        for (bool shift : {false, true})
        {
            SCOPED_TRACE(std::string(shift ? "shift" : "identity") + ", samples " + std::to_string(samples));
            const EsrganPixels in = Pattern(19, 7, samples);
            auto p = esrgantest::MakeProcessor(shift ? esrgantest::ShiftX4() : esrgantest::IdentityX4(),
                                               Tiling(100, 0));
            ASSERT_TRUE(p);
            const EsrganPixels out = esrgantest::Untiled(*p, in);
            const auto alpha = samples == 4 ? WholeAlphaX4(in) : std::vector<uint8_t>();
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x)
                {
                    const int d = shift ? 1 : 0;
                    const int sx = MapEdgeCoordinate(x / 4 - d, in.width, kEdgeMirror);
                    const int sy = MapEdgeCoordinate(y / 4 - d, in.height, kEdgeMirror);
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(out.Row(y)[x * samples + c], in.Row(sy)[sx * samples + c])
                            << "at " << x << ", " << y;
                    if (samples == 4)
                    {
                        ASSERT_EQ(out.Row(y)[x * 4 + 3], alpha[size_t(y * out.width + x)])
                            << "at " << x << ", " << y;
                    }
                }
        }
    }
}

// Every tile size, with and without overlap, on sizes that are not multiples
// of the step: where the tiles cover the output, each one shows exactly its
// area of the whole image's enlargement; otherwise the loop refuses.
TEST(ProcessTiles, EveryTileSizePlacesExactlyTheWholeImagesResult)
{
    struct Case
    {
        const char* network;
        inftest::NetworkFiles files;
        int samples;
    };
    const Case cases[] = {{"shift", esrgantest::ShiftX4(), 3},
                          {"shift", esrgantest::ShiftX4(), 4},
                          {"box", esrgantest::BoxX4(), 3}};
    for (const Case& c : cases)
        for (int overlap : {0, 3, 8})
        {
            const EsrganPixels in = Pattern(31, 22, c.samples, overlap);
            auto p = esrgantest::MakeProcessor(c.files, Tiling(100, 0));
            ASSERT_TRUE(p);
            const EsrganPixels whole = esrgantest::Untiled(*p, in);
            int placed = 0;
            for (int tile = overlap + 1; tile <= 32; ++tile)
            {
                SCOPED_TRACE(std::string(c.network) + ", samples " + std::to_string(c.samples) + ", tile " +
                             std::to_string(tile) + ", overlap " + std::to_string(overlap));
                p->tiling = Tiling(tile, overlap);
                EsrganPixels out = Output(in, p->tiling);
                std::string error;
                const bool fits = CheckEsrganTiling(in.width, in.height, p->tiling, nullptr);
                ASSERT_EQ(ProcessTiles(*p, in, out, &error), fits ? 0 : -1) << error;
                if (!fits)
                {
                    EXPECT_NE(error.find("gaps"), std::string::npos) << error;
                    continue;
                }
                ++placed;
                ASSERT_EQ(esrgantest::CountDifferences(
                              out, esrgantest::Placed(whole, in.width, in.height, p->tiling)),
                          0);
            }
            EXPECT_GE(placed, 3); // sizes whose tiles leave no gaps
        }
}

// The overlap layout of a 250-pixel row with tiles of 100 and overlap 25:
// steps of 75, four tiles, the last one (input 225..249) at 1200..1299.
TEST(ProcessTiles, OverlapModeWritesEveryTileWholeAtThePitchOfTheTileSize)
{
    const EsrganTiling t = Tiling(100, 25);
    int w = 0, h = 0;
    GetEsrganOutputSize(250, 10, t, w, h);
    EXPECT_EQ(w, 1300);
    EXPECT_EQ(h, 40);
    GetEsrganOutputSize(250, 100, Tiling(100, 0), w, h);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 400);

    const EsrganPixels in = Pattern(250, 10, 3);
    auto p = esrgantest::MakeProcessor(esrgantest::IdentityX4(), t);
    ASSERT_TRUE(p);
    EsrganPixels out = Output(in, t);
    ASSERT_EQ(ProcessTiles(*p, in, out), 0);
    for (const auto& [outX, inX] : std::vector<std::pair<int, int>>{
             {0, 0}, {399, 99}, {400, 75}, {799, 174}, {800, 150}, {1199, 249}, {1200, 225}, {1299, 249}})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(out.Row(5)[outX * 3 + c], in.Row(1)[inX * 3 + c]) << outX;
}

// An input cut out of a larger image with a border around its own area:
// the tiles read real context from the border, and the last tiles reach into
// it for their overlap, so that every tile equals the larger image's
// enlargement without a further sliver of a tile.
TEST(ProcessTiles, ABorderGivesRealContextAndTheLastTilesTheirOverlap)
{
    const EsrganPixels image = Pattern(110, 80, 3);
    auto p = esrgantest::MakeProcessor(esrgantest::BoxX4(), Tiling(40, 10));
    ASSERT_TRUE(p);
    const EsrganPixels whole = esrgantest::Untiled(*p, image);
    const int x0 = 20, y0 = 25, own = 60, border = 20; // two steps of 30 each way
    EsrganPixels in(own + 2 * border, own / 2 + 2 * border, 3);
    for (int y = 0; y < in.height; ++y)
        std::copy_n(image.Row(y0 - border + y) + (x0 - border) * 3, in.RowBytes(), in.Row(y));
    p->tiling.border = border;
    p->tiling.extendX = 10;
    p->tiling.extendY = 10;
    EsrganPixels out = Output(EsrganPixels(own, own / 2, 3), p->tiling);
    EXPECT_EQ(out.width, 2 * 40 * 4); // two whole tiles, no third one
    EXPECT_EQ(out.height, 40 * 4);
    ASSERT_EQ(ProcessTiles(*p, in, out), 0);
    long long wrong = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
        {
            const int wx = (x0 + x / 160 * 30) * 4 + x % 160, wy = (y0 + y / 160 * 30) * 4 + y % 160;
            for (int c = 0; c < 3; ++c)
                wrong += out.Row(y)[x * 3 + c] != whole.Row(wy)[wx * 3 + c];
        }
    EXPECT_EQ(wrong, 0);

    // A border narrower than the context and the extension is refused.
    p->tiling.border = 15;
    std::string error;
    EXPECT_EQ(ProcessTiles(*p, in, out, &error), -1);
    EXPECT_NE(error.find("border"), std::string::npos) << error;
}

TEST(ProcessTiles, ResultsSaturateInsteadOfWrapping)
{
    // 2v - 0.5: black goes below 0, white above 1.
    auto p = esrgantest::MakeProcessor(esrgantest::Affine(2.f, -0.5f, 4), Tiling(32, 0));
    ASSERT_TRUE(p);
    EsrganPixels in(3, 1, 3);
    const uint8_t values[] = {0, 64, 128, 255, 191, 1, 100, 63, 200};
    std::copy(std::begin(values), std::end(values), in.data.begin());
    EsrganPixels out = Output(in, p->tiling);
    ASSERT_EQ(ProcessTiles(*p, in, out), 0);
    for (int i = 0; i < 9; ++i)
    {
        const float v = (2.f * (float(values[i]) * (1.f / 255.f)) - 0.5f) * 255.f + 0.5f;
        const int expected = v >= 255.f ? 255 : v > 0.f ? int(v) : 0;
        EXPECT_EQ(out.Row(2)[(i / 3) * 12 + i % 3 + 3], expected) << int(values[i]);
    }
    EXPECT_EQ(out.Row(0)[0], 0);
    EXPECT_EQ(out.Row(0)[3 * 4 + 0], 255);
}

// Both networks look alike in every orientation, so the average of the eight
// equals the plain result (the mean up to rounding); a shift does not, which
// shows that the turned runs happen.
TEST(ProcessTiles, TestTimeAugmentationOfSymmetricNetworksChangesNothing)
{
    for (bool box : {false, true})
        for (int samples : {3, 4})
        {
            const EsrganPixels in = Pattern(28, 20, samples);
            const auto files = box ? esrgantest::BoxX4() : esrgantest::IdentityX4();
            auto plain = esrgantest::MakeProcessor(files, Tiling(12, 4));
            auto turned = esrgantest::MakeProcessor(files, Tiling(12, 4), true);
            ASSERT_TRUE(plain && turned);
            EsrganPixels a = Output(in, plain->tiling), b = Output(in, plain->tiling);
            ASSERT_EQ(ProcessTiles(*plain, in, a), 0);
            ASSERT_EQ(ProcessTiles(*turned, in, b), 0);
            EXPECT_EQ(esrgantest::CountDifferences(a, b, box ? 1 : 0), 0) << (box ? "box" : "identity");
        }
    const EsrganPixels in = Pattern(28, 20, 3);
    auto plain = esrgantest::MakeProcessor(esrgantest::ShiftX4(), Tiling(12, 4));
    auto turned = esrgantest::MakeProcessor(esrgantest::ShiftX4(), Tiling(12, 4), true);
    ASSERT_TRUE(plain && turned);
    EsrganPixels a = Output(in, plain->tiling), b = Output(in, plain->tiling);
    ASSERT_EQ(ProcessTiles(*plain, in, a), 0);
    ASSERT_EQ(ProcessTiles(*turned, in, b), 0);
    EXPECT_GT(esrgantest::CountDifferences(a, b, 1), static_cast<long long>(a.RowBytes()) * a.height / 2);
}

struct Recorder
{
    std::vector<float> fractions;
    size_t stopAt = 0; // answer true at this call (1-based); 0: never
};

bool Record(float fraction, void* context)
{
    auto* r = static_cast<Recorder*>(context);
    r->fractions.push_back(fraction);
    return r->fractions.size() == r->stopAt;
}

TEST(ProcessTiles, ReportsEveryTileInOrderAndStopsWhenAsked)
{
    const EsrganPixels in = Pattern(40, 25, 3);
    auto p = esrgantest::MakeProcessor(esrgantest::IdentityX4(), Tiling(10, 0));
    ASSERT_TRUE(p);
    Recorder all;
    SetRealEsrganProgress(Record, &all);
    EsrganPixels out = Output(in, p->tiling);
    bool aborted = true;
    ASSERT_EQ(ProcessTiles(*p, in, out, nullptr, &aborted), 0);
    EXPECT_FALSE(aborted);
    ASSERT_EQ(all.fractions.size(), 12u); // 4 x 3 tiles
    for (size_t k = 0; k < all.fractions.size(); ++k)
        EXPECT_FLOAT_EQ(all.fractions[k], float(k) / 12.f);

    // Stopped after the sixth tile: the first row and a half are written,
    // the rest of the output is untouched.
    Recorder stop;
    stop.stopAt = 6;
    SetRealEsrganProgress(Record, &stop);
    EsrganPixels partial = Output(in, p->tiling);
    ASSERT_EQ(ProcessTiles(*p, in, partial, nullptr, &aborted), 0);
    SetRealEsrganProgress(nullptr, nullptr);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(stop.fractions.size(), 6u);
    for (int y = 0; y < partial.height; ++y)
        for (int x = 0; x < partial.width; ++x)
        {
            const int tile = (y / 40) * 4 + x / 40;
            const uint8_t v = partial.Row(y)[x * 3];
            if (tile < 6)
                ASSERT_EQ(v, out.Row(y)[x * 3]) << x << ", " << y;
            else
                ASSERT_EQ(v, 0) << x << ", " << y;
        }
}

TEST(ProcessTiles, RefusesResultsThatDoNotFit)
{
    const EsrganPixels in = Pattern(20, 20, 3);
    std::string error;
    // A network that doubles under a tiling that expects x4.
    auto twice = esrgantest::MakeProcessor(esrgantest::Affine(1.f, 0.f, 2), Tiling(16, 0));
    ASSERT_TRUE(twice);
    EsrganPixels out = Output(in, twice->tiling);
    EXPECT_EQ(ProcessTiles(*twice, in, out, &error), -1);
    EXPECT_NE(error.find("not by the scale 4"), std::string::npos) << error;

    // An output of the wrong size, an overlap as large as the tile.
    auto p = esrgantest::MakeProcessor(esrgantest::IdentityX4(), Tiling(16, 0));
    ASSERT_TRUE(p);
    EsrganPixels small(10, 10, 3);
    EXPECT_EQ(ProcessTiles(*p, in, small, &error), -1);
    p->tiling = Tiling(16, 16);
    EXPECT_EQ(ProcessTiles(*p, in, out, &error), -1);
    EXPECT_NE(error.find("overlap"), std::string::npos) << error;
}

// Several threads may run one processor at once.
TEST(ProcessTiles, ThreadsShareOneProcessor)
{
    const EsrganPixels in = Pattern(33, 21, 4);
    auto p = esrgantest::MakeProcessor(esrgantest::ShiftX4(), Tiling(16, 4));
    ASSERT_TRUE(p);
    EsrganPixels first = Output(in, p->tiling);
    ASSERT_EQ(ProcessTiles(*p, in, first), 0);
    std::vector<EsrganPixels> results(4, Output(in, p->tiling));
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&] { EXPECT_EQ(ProcessTiles(*p, in, r), 0); });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(esrgantest::CountDifferences(r, first), 0);
}

} // namespace
