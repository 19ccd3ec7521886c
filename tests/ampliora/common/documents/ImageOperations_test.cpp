// Crop rounding and clamping, aspect fitting, turns and mirror, rectangle
// mapping and the command-line pieces of the image operations.
#include "documents/ImageOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

SelectionArea Fractions(float x, float y, float w, float h)
{
    SelectionArea area;
    area.SetFractionRect(FloatRect(x, y, w, h));
    return area;
}

ImageOperations Source(int width, int height)
{
    ImageOperations ops;
    ops.Reset(width, height);
    return ops;
}

TEST(ImageOperationsTest, TurnsAddModuloFourAndTheFlipToggles)
{
    ImageOperations ops = Source(10, 10);
    ops.rotation = 270;
    ops.Rotate(1, false);
    EXPECT_EQ(ops.rotation, 0);
    EXPECT_FALSE(ops.flipHorizontal);
    ops.Rotate(0, true);
    EXPECT_EQ(ops.rotation, 0);
    EXPECT_TRUE(ops.flipHorizontal);
    ops.Rotate(-1, true); // three turns
    EXPECT_EQ(ops.rotation, 270);
    EXPECT_FALSE(ops.flipHorizontal);
    EXPECT_EQ(ops.GetOrientation(), 3);
    ops.rotation = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(ops.GetQuarterTurns(), 0);
}

TEST(ImageOperationsTest, CropPixelsAlwaysLieInsideTheSource)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        int width, height;
        SelectionArea area;
        IntRect pixels;
    } cases[] = {
        {1000, 500, Fractions(0.1f, 0.2f, 0.5f, 0.5f), {100, 100, 500, 250}},
        {3, 3, Fractions(0.5f, 0.5f, 0.5f, 0.5f), {2, 2, 1, 1}}, // rounding alone would end at 4 of 3
        {3, 3, Fractions(0, 0, 0.1f, 0.1f), {0, 0, 1, 1}},       // rounds to nothing: one pixel
        {100, 50, Fractions(-0.5f, 1.5f, 4, -1), {0, 49, 100, 1}},
        {100, 50, Fractions(nan, nan, nan, nan), {0, 0, 100, 50}},
        {100, 50, Fractions(0.99f, 0, 0.5f, 1), {99, 0, 1, 50}},
        {0, 0, Fractions(0.25f, 0.25f, 0.5f, 0.5f), {0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        ImageOperations ops = Source(c.width, c.height);
        ops.SetCrop(c.area);
        EXPECT_EQ(ops.cropPixels, c.pixels) << c.width << " " << c.area.x << " " << c.area.width;
        EXPECT_EQ(ops.GetCropRect(), c.pixels);
        EXPECT_GE(ops.crop.x, 0);
        EXPECT_LE(ops.crop.x + ops.crop.width, 1.0f);
    }
    // An area in pixels is taken as pixels of the source.
    ImageOperations ops = Source(200, 100);
    SelectionArea pixels;
    pixels.SetPixelRect(FloatRect(50, 25, 100, 50));
    ops.SetCrop(pixels);
    EXPECT_FALSE(ops.crop.IsPixels());
    EXPECT_EQ(ops.cropPixels, IntRect(50, 25, 100, 50));
}

TEST(ImageOperationsTest, AspectFitsTheLargestCentredRectangle)
{
    const struct
    {
        double aspect;
        int rotation;
        DoubleRect aspectRect;
        IntRect expected;
    } cases[] = {
        {2, 0, {0, 0, 1, 1}, {0, 0, 1000, 500}},      // the crop's own aspect: the whole crop
        {1, 0, {0, 0, 1, 1}, {250, 0, 500, 500}},     // centred
        {4, 0, {0, 0, 1, 1}, {0, 125, 1000, 250}},    // wider than the crop
        {0.5, 90, {0, 0, 1, 1}, {0, 0, 1000, 500}},   // turned: a portrait output fits the landscape crop
        {2, 90, {0, 0, 1, 1}, {375, 0, 250, 500}},    // turned: landscape output becomes a narrow crop
        {1e-9, 0, {0, 0, 1, 1}, {500, 0, 1, 500}},    // fitted width rounds to 0: one pixel
        {1, 0, {0.6, 0, 0.5, 1}, {500, 0, 500, 500}}, // centred right of the middle, kept inside
        {-1, 0, {0, 0, 1, 1}, {0, 0, 1000, 500}},     // free
    };
    for (const auto& c : cases)
    {
        ImageOperations ops = Source(1000, 500);
        ops.aspect = c.aspect;
        ops.rotation = float(c.rotation);
        ops.aspectRect = c.aspectRect;
        EXPECT_EQ(ops.GetCropRect(), c.expected) << c.aspect << " " << c.rotation;
    }
    // On a crop of the source, in fractions as in pixels.
    ImageOperations ops = Source(2000, 1000);
    ops.SetCrop(Fractions(0.5f, 0.5f, 0.5f, 0.5f));
    ops.aspect = 1;
    EXPECT_EQ(ops.GetCropRect(), IntRect(1250, 500, 500, 500));
    const SelectionArea area = ops.GetCropArea();
    EXPECT_FLOAT_EQ(area.x, 0.625f);
    EXPECT_FLOAT_EQ(area.y, 0.5f);
    EXPECT_FLOAT_EQ(area.width, 0.25f);
    EXPECT_FLOAT_EQ(area.height, 0.5f);
    ops.aspect = -1;
    EXPECT_EQ(ops.GetCropArea(), ops.crop);
}

TEST(ImageOperationsTest, TransformRectMapsToTheDisplayAndBack)
{
    const DoubleRect start(0.1, 0.2, 0.3, 0.4);
    for (int rotation : {0, 90, 180, 270})
        for (bool flip : {false, true})
        {
            ImageOperations ops = Source(10, 10);
            ops.rotation = float(rotation);
            ops.flipHorizontal = flip;
            DoubleRect r = start;
            ops.TransformRect(r, false);
            ops.TransformRect(r, true);
            EXPECT_NEAR(r.x, start.x, 1e-12) << rotation << flip;
            EXPECT_NEAR(r.y, start.y, 1e-12);
            EXPECT_NEAR(r.width, start.width, 1e-12);
            EXPECT_NEAR(r.height, start.height, 1e-12);
        }
    ImageOperations ops = Source(10, 10);
    ops.rotation = 90;
    DoubleRect r = start;
    ops.TransformRect(r, false);
    EXPECT_NEAR(r.x, 1 - (0.2 + 0.4), 1e-12); // the left edge comes from the bottom
    EXPECT_NEAR(r.y, 0.1, 1e-12);
    EXPECT_NEAR(r.width, 0.4, 1e-12);
    ops.rotation = 0;
    ops.flipHorizontal = true;
    r = start;
    ops.TransformRect(r, false);
    EXPECT_NEAR(r.x, 0.6, 1e-12);
}

TEST(ImageOperationsTest, CommandLinePieces)
{
    ImageOperations ops = Source(100, 100);
    EXPECT_EQ(ops.ToText(), "");
    // A whole-image crop is written only when it is set.
    ops.SetCrop(Fractions(0, 0, 1, 1));
    EXPECT_EQ(ops.ToText(), "--crop=\"0;0;1;1\" ");
    ops.SetCrop(Fractions(0.1f, 0.2f, 0.25f, 0.5f));
    ops.flipHorizontal = true;
    ops.rotation = 90;
    EXPECT_EQ(ops.ToText(), "--crop=\"0.1;0.2;0.25;0.5\" --fliphorz --rotate=\"90.00\" ");
}

} // namespace
