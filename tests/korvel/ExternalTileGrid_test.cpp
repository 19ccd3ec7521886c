// The AI enlargement's tile grid: edge, overlap and step, the row and column
// rule, the tile keys, the source spans of jobs and the preload budget.
#include "korvel/ExternalScalerIIC.h"
#include "korvel/ExternalTileGrid.h"

#include <gtest/gtest.h>

TEST(ExternalTileGrid, EdgeOverlapAndStepFollowTheParameters)
{
    struct Case
    {
        int scale, tilesize, overlap, edge, v, step;
    };
    for (const Case& c :
         {Case{4, 100, 25, 400, 100, 300}, Case{4, 200, 25, 800, 100, 700}, Case{4, 32, 16, 128, 64, 64},
          Case{4, 64, 25, 256, 100, 156}, Case{2, 100, 20, 200, 40, 160}, Case{4, 49, 24, 196, 96, 100},
          Case{3, 100, 20, 300, 60, 240}})
    {
        const ExternalTileGrid g = ExternalTileGrid::Make(c.scale, c.tilesize, c.overlap);
        EXPECT_EQ(g.edge, c.edge) << c.scale << " " << c.tilesize;
        EXPECT_EQ(g.overlap, c.v) << c.scale << " " << c.tilesize;
        EXPECT_EQ(g.step, c.step) << c.scale << " " << c.tilesize;
        EXPECT_EQ(g.step % g.scale, 0);
        EXPECT_EQ(g.overlap % g.scale, 0);
    }
}

TEST(ExternalTileGrid, LinesInAnOverlapBelongToTheUpperTileWithABlend)
{
    const ExternalTileGrid g = ExternalTileGrid::Make(4, 100, 25); // S 300, V 100
    struct Case
    {
        int v, tile;
        bool blend;
    };
    for (const Case& c : {Case{0, 0, false}, Case{299, 0, false}, Case{300, 0, true}, Case{350, 0, true},
                          Case{399, 0, true}, Case{400, 1, false}, Case{450, 1, false}, Case{600, 1, true}})
    {
        bool blend = !c.blend;
        EXPECT_EQ(g.TileOf(c.v, blend), c.tile) << c.v;
        EXPECT_EQ(blend, c.blend) << c.v;
    }
    int first = 0, last = 0;
    g.TilesOf(310, 320, first, last); // inside the overlap of tiles 0 and 1
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 1);
    g.TilesOf(0, 300, first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    g.TilesOf(450, 900, first, last); // 899 lies in tile 2 alone
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
}

TEST(ExternalTileGrid, KeysNameEveryPropertyOfATile)
{
    ExternalTileParams p;
    p.scale = 4;
    p.step = 300;
    p.overlap = 100;
    p.model = 1;
    p.format = 19;
    EXPECT_EQ(MakeExternalTileKey(p, 2, 0), "4-2-0-300-100-1-p-0-19");
    p.save = true;
    EXPECT_EQ(MakeExternalTileKey(p, 2, 0), "4-2-0-300-100-1-s-0-19");
    p.generation = 7;
    EXPECT_EQ(MakeExternalTileKey(p, 2, 0), "4-2-0-300-100-1-s-7-19");
}

TEST(ExternalTileGrid, JobSpansHoldTheirTilesAndStopAtTheSource)
{
    const ExternalTileGrid g = ExternalTileGrid::Make(4, 200, 25); // source step 175, overlap 25
    struct Case
    {
        int first, count, size, start, length, extend;
    };
    for (const Case& c : {
             Case{0, 6, 1000, 0, 1000, 0},  // the whole width: the last tile stops at the edge
             Case{0, 2, 1000, 0, 350, 25},  // more tiles follow: the last one holds its overlap
             Case{4, 2, 1000, 700, 300, 0}, // the rest of the source
             Case{0, 5, 890, 0, 875, 15},   // the overlap reaches past the edge
             Case{4, 2, 890, 700, 190, 10}, // a last tile of 15 is widened to the overlap
         })
    {
        const ExternalTileSpan s = MakeExternalTileSpan(g, c.first, c.count, c.size);
        EXPECT_EQ(s.start, c.start) << c.first << " " << c.count << " " << c.size;
        EXPECT_EQ(s.length, c.length) << c.first << " " << c.count << " " << c.size;
        EXPECT_EQ(s.extend, c.extend) << c.first << " " << c.count << " " << c.size;
    }
}

TEST(ExternalTileGrid, PreloadBudgetIsTenMillionOutputPixels)
{
    EXPECT_EQ(ExternalScalerIIC::PreloadBudget(4, 200), 15);
    EXPECT_EQ(ExternalScalerIIC::PreloadBudget(4, 100), 62);
    EXPECT_EQ(ExternalScalerIIC::PreloadBudget(4, 32), 610);
    EXPECT_EQ(ExternalScalerIIC::PreloadBudget(4, 4000), 1);
}
