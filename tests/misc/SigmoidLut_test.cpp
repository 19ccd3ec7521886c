// The table sigmoid against the logistic function.
#include "misc/SigmoidLut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(SigmoidLut, SymmetryAndSaturation)
{
    InitSigmoidTable();
    EXPECT_EQ(Sigmoid(0), 0.5);
    for (double x : {0.0003, 0.7, 3.1, 12.25, 39.9999})
        EXPECT_DOUBLE_EQ(Sigmoid(-x), 1 - Sigmoid(x)) << x;
    EXPECT_EQ(Sigmoid(40), 1.0);
    EXPECT_EQ(Sigmoid(41), 1.0);
    EXPECT_EQ(Sigmoid(-41), 0.0);
    EXPECT_EQ(Sigmoid(-1e300), 0.0);
    EXPECT_EQ(Sigmoid(std::numeric_limits<double>::infinity()), 1.0);
    // NaN must not index the table
    EXPECT_EQ(Sigmoid(std::nan("")), 1.0);
}

TEST(SigmoidLut, InterpolationErrorStaysBelow1e8)
{
    // linear interpolation over steps of h = 0.0008 errs by at most
    // h^2 / 8 * max|s''| = 8e-8 * 0.0962 < 1e-8
    double worst = 0;
    for (int i = -500000; i <= 500000; ++i)
    {
        const double x = i * 0.0000797; // off the table's grid
        worst = std::max(worst, std::fabs(Sigmoid(x) - 1 / (1 + std::exp(-x))));
    }
    EXPECT_LT(worst, 1e-8);
    EXPECT_GT(worst, 0); // the values do come from the table
    // beyond the range the saturated value is within exp(-40) of the true one
    EXPECT_LT(1 - 1 / (1 + std::exp(-40.0)), 1e-17);
}

TEST(SigmoidLut, AFreedTableIsBuiltAgainOnUse)
{
    const double before = Sigmoid(1.234);
    FreeSigmoidTable();
    EXPECT_EQ(Sigmoid(1.234), before);
    EXPECT_EQ(GetSigmoidTable().entries, kSigmoidEntries);
    EXPECT_EQ(GetSigmoidTable().values[kSigmoidEntries + 1], GetSigmoidTable().values[kSigmoidEntries]);
}
