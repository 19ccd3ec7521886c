/*
 * Checks the table of resample kernels: the values of the functions, where they become zero, and
 * the descriptive fields of the rows. Tests that name a kernel look it up by kind through Row,
 * while the support test walks the whole table by index. The expected values are literals, so they
 * do not depend on the code under test.
 */
#include "resamplers/ResampleKernels.h"

#include "common/MethodId.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const ResampleKernel& Row(ResampleKernelKind kind)
{
    return GetResampleKernel(kind);
}

} // namespace

// Each kernel against its formula at t = 0, 0.25, 0.5, 0.75, 1, 1.5, 2, 2.5.
TEST(ResampleKernelsTest, ValuesMatchTheirFormulas)
{
    struct Case
    {
        ResampleKernelKind kind;
        double values[8];
    };
    using K = ResampleKernelKind;
    // Columns follow t below. Hermite at 0.25, for example, is 2 * 0.015625 - 3 * 0.0625 + 1 =
    // 0.84375. Nearest is left out because it is not symmetric at 0.5, which the mirror check
    // below would reject; it has its own test.
    const Case cases[] = {
        {K::Bilinear, {1, .75, .5, .25, 0, 0, 0, 0}},
        {K::Hermite, {1, .84375, .5, .15625, 0, 0, 0, 0}},
        {K::Bell, {.75, .6875, .5, .28125, .125, 0, 0, 0}},
        {K::Mitchell, {.888889, .782118, .534722, .256076, .055556, -.034722, 0, 0}},
        {K::CatmullRom, {1, .867188, .5625, .226563, 0, -.0625, 0, 0}},
        {K::BSpline, {.666667, .611979, .479167, .315104, .166667, .020833, 0, 0}},
        {K::Bicubic, {1, .820313, .5625, .273438, 0, -.0625, 0, 0}},
        {K::Lanczos, {1, .890067, .607927, .270190, 0, -.135095, 0, .024317}},
    };
    const double t[8] = {0, .25, .5, .75, 1, 1.5, 2, 2.5};
    for (const auto& c : cases)
        for (int i = 0; i < 8; ++i)
        {
            // The tolerance covers literals rounded to six decimals, such as .666667 for 2/3.
            EXPECT_NEAR(Row(c.kind).function(t[i]), c.values[i], 1e-6) << Row(c.kind).name << " at " << t[i];
            EXPECT_DOUBLE_EQ(Row(c.kind).function(-t[i]), Row(c.kind).function(t[i])) << Row(c.kind).name;
        }
}

TEST(ResampleKernelsTest, NearestIsOneOnTheHalfOpenUnitInterval)
{
    const KernelFunction k = Row(ResampleKernelKind::Nearest).function;
    // With one end closed and the other open, a position halfway between two pixels gives weight
    // to exactly one of them, not to both or neither.
    EXPECT_EQ(k(-0.5), 1.0);
    EXPECT_EQ(k(0.4999), 1.0);
    EXPECT_EQ(k(0.5), 0.0);
    EXPECT_EQ(k(-0.5001), 0.0);
}

// The supports end where the table says; outside them every kernel is 0.
TEST(ResampleKernelsTest, KernelsVanishOutsideTheirTaps)
{
    for (int i = 0; i < kResampleKernelCount; ++i)
    {
        const ResampleKernel& k = GetResampleKernel(static_cast<ResampleKernelKind>(i));
        const double support = k.support;
        for (double x = support; x < support + 2; x += 0.125)
        {
            // sin(3 pi) is not exactly 0 in double, hence the tolerance
            EXPECT_NEAR(k.function(x), 0.0, 1e-15) << k.name << " at " << x;
            // Nearest is still 1 at exactly -0.5, so the mirrored points are moved outward by
            // 0.0001.
            EXPECT_NEAR(k.function(-x - 0.0001), 0.0, 1e-15) << k.name << " at " << -x;
        }
    }
}

TEST(ResampleKernelsTest, RowsCarryIdsNamesKeysAndTaps)
{
    struct Case
    {
        ResampleKernelKind kind;
        const char* id;
        const char* name;
        const wchar_t* key;
        int taps;
        bool translated;
    };
    using K = ResampleKernelKind;
    // Ids are four characters long, so the short one is padded with two spaces, and the comparison
    // includes them.
    const Case cases[] = {
        {K::Nearest, "nn  ", "Nearest Neighbour", L"nn", 2, true},
        {K::Bilinear, "bili", "Bilinear", L"bilinear", 2, true},
        {K::Hermite, "hrmt", "Hermite", L"hermite", 2, false},
        {K::Bell, "bell", "Bell", L"bell", 4, false},
        {K::Mitchell, "mtch", "Mitchell", L"mitchell", 4, false},
        {K::CatmullRom, "ctmr", "Catmull-Rom", L"catmullrom", 4, false},
        {K::BSpline, "bspl", "B-Spline", L"bspline", 4, false},
        {K::Bicubic, "bicu", "Bicubic", L"bicubic", 4, true},
        {K::Lanczos, "lanc", "Lanczos", L"lanczos", 6, false},
    };
    for (const auto& c : cases)
    {
        const ResampleKernel& k = Row(c.kind);
        // Confirms that the lookup returns the row of the kind asked for.
        EXPECT_EQ(k.kind, c.kind);
        EXPECT_EQ(MethodIdToText(k.id), c.id);
        EXPECT_STREQ(k.name, c.name);
        EXPECT_STREQ(k.key, c.key);
        EXPECT_EQ(k.taps, c.taps) << c.name;
        EXPECT_EQ(k.translatedName, c.translated) << c.name;
    }
}
