/*
 * Checks how a selection rectangle follows its image through quarter turns and mirroring, whether
 * it is held in pixels or in fractions of the image. Each test builds an area, passes it through
 * Transformed with the size the image has before the turn, and compares the rectangle, the mode
 * and the set flag. The mode and the flag have to survive a transformation, and areas or images
 * without a size come back as they were.
 */
#include "wxts/SelectionArea.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{

SelectionArea PixelArea(float x, float y, float w, float h)
{
    SelectionArea area;
    area.SetPixelRect(FloatRect(x, y, w, h));
    return area;
}

// Turns are clockwise quarter turns and may be negative or above 3. Mirroring is left to right and
// comes after the turn.
struct TurnCase
{
    int turns;
    bool mirror;
    FloatRect expected;
};

void PrintTo(const TurnCase& c, std::ostream* os)
{
    *os << c.turns << (c.mirror ? " mirrored" : "");
}

// The pixel area (10, 5, 20, 8) of a 100 x 50 image.
class SelectionTransform : public ::testing::TestWithParam<TurnCase>
{
};

} // namespace

TEST_P(SelectionTransform, MapsBothCorners)
{
    const TurnCase& c = GetParam();
    // One turn maps (x, y, w, h) to (50 - y - h, x, h, w), here (37, 10, 8, 20). Mirroring that in
    // the turned width of 50 gives x = 50 - 37 - 8 = 5.
    const SelectionArea result = PixelArea(10, 5, 20, 8).Transformed(100, 50, c.turns, c.mirror);
    EXPECT_EQ(result.GetRect(), c.expected);
    EXPECT_TRUE(result.set);
    EXPECT_TRUE(result.IsPixels());
}

// The last two cases wrap around: -1 must equal 3 turns and 5 must equal 1.
INSTANTIATE_TEST_SUITE_P(
    AllTurns, SelectionTransform,
    ::testing::Values(TurnCase{0, false, {10, 5, 20, 8}}, TurnCase{1, false, {37, 10, 8, 20}},
                      TurnCase{2, false, {70, 37, 20, 8}}, TurnCase{3, false, {5, 70, 8, 20}},
                      TurnCase{0, true, {70, 5, 20, 8}}, TurnCase{1, true, {5, 10, 8, 20}},
                      TurnCase{2, true, {10, 37, 20, 8}}, TurnCase{3, true, {37, 70, 8, 20}},
                      TurnCase{-1, false, {5, 70, 8, 20}}, TurnCase{5, false, {37, 10, 8, 20}}));

TEST(SelectionAreaTest, OneQuarterTurnOfACornerArea)
{
    EXPECT_EQ(PixelArea(0, 0, 10, 20).Transformed(100, 50, 1, false).GetRect(), FloatRect(30, 0, 20, 10));
}

TEST(SelectionAreaTest, FourTurnsAndTwoMirrorsGiveTheAreaBack)
{
    SelectionArea area = PixelArea(3, 4, 17, 9);
    int width = 64, height = 40;
    for (int i = 0; i < 4; ++i)
    {
        area = area.Transformed(width, height, 1, false);
        // A quarter turn exchanges the image's sides, so the next call needs the new size. The
        // first turn gives (27, 3, 9, 17) in a 40 x 64 image; without the swap the second would be
        // measured against the wrong height.
        std::swap(width, height);
    }
    EXPECT_EQ(area, PixelArea(3, 4, 17, 9));
    EXPECT_EQ(area.Transformed(64, 40, 0, true).Transformed(64, 40, 0, true), area);
}

TEST(SelectionAreaTest, FractionsStayFractionsOfTheTurnedImage)
{
    SelectionArea area;
    area.SetFractionRect(FloatRect(0.1f, 0.1f, 0.2f, 0.4f));
    const SelectionArea turned = area.Transformed(100, 50, 1, false);
    EXPECT_FALSE(turned.IsPixels());
    EXPECT_TRUE(turned.set);
    // In pixels (10, 5, 20, 20) becomes (25, 10, 20, 20) of the 50 x 100 turned image.
    EXPECT_FLOAT_EQ(turned.x, 0.5f);
    // Each result is a share of the turned image's own side: y is 10 / 100 and the width is 20 /
    // 50.
    EXPECT_FLOAT_EQ(turned.y, 0.1f);
    EXPECT_FLOAT_EQ(turned.width, 0.4f);
    EXPECT_FLOAT_EQ(turned.height, 0.2f);
    SelectionArea copy;
    copy.CopyTransformed(area, 100, 50, 1, false);
    EXPECT_EQ(copy, turned);
}

TEST(SelectionAreaTest, AreasAndImagesWithoutSizeComeBackUnchanged)
{
    SelectionArea empty;
    empty.InitPixels();
    EXPECT_EQ(empty.Transformed(100, 50, 1, true), empty);
    SelectionArea fractions;
    fractions.SetFractionRect(FloatRect(0.1f, 0.1f, 0.5f, 0.5f));
    EXPECT_EQ(fractions.Transformed(0, 50, 1, false), fractions) << "no division by a zero size";
    // One side that is zero or negative is enough to leave the area alone, even with a turn and a
    // mirror requested.
    EXPECT_EQ(fractions.Transformed(100, -1, 3, true), fractions);
}

TEST(SelectionAreaTest, Initialisers)
{
    SelectionArea area = PixelArea(1, 2, 3, 4);
    // Starting from a set pixel area makes the change of rectangle, mode and flag visible.
    area.InitFractions();
    EXPECT_EQ(area.GetRect(), FloatRect(0, 0, -1, -1));
    EXPECT_FALSE(area.IsPixels());
    EXPECT_FALSE(area.set);
    area.SetRect(FloatRect(1, 2, 3, 4));
    EXPECT_FALSE(area.IsPixels()) << "SetRect keeps the mode";
    EXPECT_TRUE(area.set);
    area.InitPixels();
    EXPECT_TRUE(area.IsPixels());
    EXPECT_FALSE(area.set);
}
