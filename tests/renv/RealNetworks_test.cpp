// realesrgan-x4fast on a real photograph: tiles with their ten pixels of
// context give nearly what one run over the whole image gives (the network
// reaches about 18 pixels, so the last pixels next to a seam differ a little),
// and a flat image shows no tile edges.
#include "EsrganTestNetworks.h"
#include "PhotoPixels.h"

#include "support/TempDir.h"
#include "support/TestPhotos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

class RealNetworks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string folder = amtest::RealEsrganModelFolder();
        if (folder.empty())
            GTEST_SKIP() << "the networks cannot be fetched";
        const std::string param = amtest::ReadFileBytes(folder + "/realesrgan-x4fast.param");
        const std::string bin = amtest::ReadFileBytes(folder + "/realesrgan-x4fast.bin");
        m_processor = std::make_unique<RealEsrganProcessor>(esrgantest::Cpu(), 0, false);
        std::string error;
        ASSERT_TRUE(m_processor->Load(param.data(), param.size(),
                                      reinterpret_cast<const uint8_t*>(bin.data()), bin.size(), &error))
            << error;
    }

    EsrganPixels Tiled(const EsrganPixels& in, int tile, int overlap)
    {
        m_processor->tiling.tileSize = tile;
        m_processor->tiling.overlap = overlap;
        int w = 0, h = 0;
        GetEsrganOutputSize(in.width, in.height, m_processor->tiling, w, h);
        EsrganPixels out(w, h, 3);
        std::string error;
        EXPECT_EQ(ProcessTiles(*m_processor, in, out, &error), 0) << error;
        return out;
    }

    std::unique_ptr<RealEsrganProcessor> m_processor;
};

struct Difference
{
    int worst = 0;
    double mean = 0;
};

Difference Compare(const EsrganPixels& a, const EsrganPixels& b)
{
    Difference d;
    double sum = 0;
    for (size_t i = 0; i < a.data.size(); ++i)
    {
        const int diff = std::abs(int(a.data[i]) - int(b.data[i]));
        d.worst = std::max(d.worst, diff);
        sum += diff;
    }
    d.mean = sum / double(a.data.size());
    return d;
}

TEST_F(RealNetworks, TilesOfAPhotographMatchTheWholeRun)
{
    const std::string path = amtest::CoffeePhotoPath();
    if (path.empty())
        GTEST_SKIP() << "the test photograph is not available";
    const EsrganPixels photo = esrgantest::ReadPngPixels(path);
    ASSERT_EQ(photo.width, 600);
    const EsrganPixels in = esrgantest::CropPixels(photo, 250, 150, 80, 48);
    const EsrganPixels whole = esrgantest::Untiled(*m_processor, in);
    for (const auto& [tile, overlap] : std::vector<std::pair<int, int>>{{32, 0}, {40, 8}})
    {
        const EsrganPixels tiled = Tiled(in, tile, overlap);
        const Difference d =
            Compare(tiled, esrgantest::Placed(whole, in.width, in.height, m_processor->tiling));
        RecordProperty("worst_" + std::to_string(tile), d.worst);
        RecordProperty("mean_" + std::to_string(tile), std::to_string(d.mean));
        EXPECT_LE(d.worst, 24) << "tile " << tile;
        EXPECT_LE(d.mean, 0.25) << "tile " << tile;
    }
}

// The network darkens a flat image a little near every border its input has,
// and the ten pixels of context do not cover all of that reach; across a
// seam the mean changes by less than half a level, as inside a tile.
TEST_F(RealNetworks, AFlatImageShowsNoTileEdges)
{
    EsrganPixels grey(96, 64, 3);
    std::fill(grey.data.begin(), grey.data.end(), uint8_t(128));
    const EsrganPixels whole = esrgantest::Untiled(*m_processor, grey);
    const EsrganPixels tiled = Tiled(grey, 32, 0);
    const Difference d = Compare(tiled, whole);
    RecordProperty("worst", d.worst);
    EXPECT_LE(d.worst, 3);
    // Mean difference of each output column and row.
    std::vector<double> columns(size_t(tiled.width)), rows(size_t(tiled.height));
    for (int y = 0; y < tiled.height; ++y)
        for (int x = 0; x < tiled.width; ++x)
            for (int c = 0; c < 3; ++c)
            {
                const double diff = double(tiled.Row(y)[x * 3 + c]) - double(whole.Row(y)[x * 3 + c]);
                columns[size_t(x)] += diff / (3.0 * tiled.height);
                rows[size_t(y)] += diff / (3.0 * tiled.width);
            }
    double seam = 0;
    for (int edge = 128; edge < tiled.width; edge += 128)
        seam = std::max(seam, std::fabs(columns[size_t(edge)] - columns[size_t(edge - 1)]));
    for (int edge = 128; edge < tiled.height; edge += 128)
        seam = std::max(seam, std::fabs(rows[size_t(edge)] - rows[size_t(edge - 1)]));
    RecordProperty("largest_seam_step", std::to_string(seam));
    EXPECT_LT(seam, 0.5);
}

} // namespace
