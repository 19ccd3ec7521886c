// Geometry, factor codes and interpolation weights of the adaptive scaling.
#include "interpolation/NeuralEnlargeGeometry.h"

#include "gfxlib/GfxScalerFilter.h"

#include <gtest/gtest.h>

TEST(NeuralEnlargeGeometry, FactorCodes)
{
    const struct
    {
        double ratio;
        int code;
    } cases[] = {{0.5, 0}, {1.0, 0}, {1.49, 0}, {1.5, 1}, {2.0, 1}, {3.49, 1}, {3.5, 2}, {4.0, 2}, {16.0, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(NeuralEnlargeGeometry::FactorCode(100 * c.ratio, 100), c.code) << c.ratio;
}

TEST(NeuralEnlargeGeometry, PassesAndGridsPerAxis)
{
    ScalerRects r;
    r.sourceWidth = 100;
    r.sourceHeight = 50;
    r.destWidth = 400;
    r.destHeight = 100;
    NeuralEnlargeGeometry g;
    ASSERT_TRUE(g.Set(r));
    EXPECT_EQ(g.passCount, 2);
    EXPECT_TRUE(g.DoublesX(1));
    EXPECT_TRUE(g.DoublesY(1));
    EXPECT_TRUE(g.DoublesX(2));
    EXPECT_FALSE(g.DoublesY(2));
    // pixel centres aligned: destination 0 lies 3/8 source pixel left of source 0
    EXPECT_DOUBLE_EQ(g.x.Source(0), -0.375);
    EXPECT_DOUBLE_EQ(g.y.Source(0), -0.25);
    // the last grid is the source enlarged 4 x 2 times: whole steps here
    EXPECT_DOUBLE_EQ(g.x.Grid(7), 7);
    EXPECT_DOUBLE_EQ(g.y.Grid(7), 7);

    // a part of the destination, from a moved source
    r = ScalerRects{10.5, 0, 20, 20, 30, 0, 40, 40};
    ASSERT_TRUE(g.Set(r));
    EXPECT_EQ(g.passCount, 1);
    EXPECT_DOUBLE_EQ(g.x.Source(30), 10.5 - 0.25);
    EXPECT_DOUBLE_EQ(g.x.Grid(30), 21);
    EXPECT_DOUBLE_EQ(g.x.Grid(31), 22);

    r.sourceWidth = 0;
    EXPECT_FALSE(g.Set(r));
    r.sourceWidth = 20;
    r.destHeight = 0;
    EXPECT_FALSE(g.Set(r));
}

TEST(NeuralEnlargeGeometry, LagrangeWeights)
{
    float f[4];
    int32_t i[4];
    LagrangeWeightsFloat(0, f);
    LagrangeWeightsFixed(0, i);
    EXPECT_FLOAT_EQ(f[0], 0);
    EXPECT_FLOAT_EQ(f[1], 255.999f);
    EXPECT_FLOAT_EQ(f[2], 0);
    EXPECT_NEAR(f[3], 0, 1e-4);
    EXPECT_EQ(i[0], 0);
    EXPECT_EQ(i[1], 16384);
    EXPECT_EQ(i[2], 0);
    EXPECT_EQ(i[3], 0);
    LagrangeWeightsFloat(-0.5, f);
    LagrangeWeightsFixed(-0.5, i);
    const double expect[4] = {-0.0625, 0.5625, 0.5625, -0.0625};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(f[k], expect[k] * 255.999, 1e-3) << k;
    EXPECT_EQ(i[0], -1024);
    EXPECT_EQ(i[1], 9216);
    EXPECT_EQ(i[2], 9216);
    EXPECT_EQ(i[3], -1024);
    // truncated taps: the last one takes the rest
    LagrangeWeightsFixed(-0.3, i);
    EXPECT_EQ(i[0] + i[1] + i[2] + i[3], 16384);
    LagrangeWeightsFloat(-0.3, f);
    EXPECT_NEAR(f[0] + f[1] + f[2] + f[3], 255.999, 1e-4);
}
