// Curve tables: sampling and interpolation of the curve, the contrast
// stretch and exposure curves at their end points, and line mapping.
#include "filters/CurveTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Builds lookup tables from brightness curves and compares their entries with values worked out
// independently or by hand. This helper turns a curve into a table of 2^bits entries, and the
// tests feed it hand-made curves or those from the stretch and exposure functions. The sampling
// rule is tested first, against a plain reference, so the later tests can reason from exact
// entries. The last test sends pixel samples through finished tables, both into a separate buffer
// and in place.
std::vector<uint16_t> Table(const std::vector<double>& curve, int bits, bool interpolate = true)
{
    std::vector<uint16_t> t;
    BuildCurveTable(curve.data(), static_cast<int>(curve.size()), bits, interpolate, t);
    return t;
}

TEST(CurveTable, SamplesTheCurveLikeAStraightForwardReference)
{
    // An uneven curve, so that a wrong index or fraction shows.
    std::vector<double> curve(37);
    for (std::size_t i = 0; i < curve.size(); ++i)
        curve[i] = 0.5 + 0.45 * std::sin(static_cast<double>(i) * 0.7);
    for (int bits : {1, 4, 8, 12, 16})
        for (bool interpolate : {true, false})
        {
            const std::vector<uint16_t> t = Table(curve, bits, interpolate);
            // r is both the last index and the largest output value. With 1 bit it is 1, so the
            // two entries sample just the two ends of the curve.
            const int n = 1 << bits, r = n - 1;
            ASSERT_EQ(t.size(), static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
            {
                // Entries are spread over the 36 gaps between 37 points. At 8 bits, entry 100 sits
                // at 100 * 36 / 255 = 14.12, between points 14 and 15.
                const double w = double(i) * 36 / r;
                const int k = static_cast<int>(w);
                double v = curve[static_cast<std::size_t>(k)];
                // The threshold also keeps the read inside the curve: the last entry has w = 36
                // exactly, so point 37 is not touched.
                if (interpolate && w - k > 0.00001)
                    v += (w - k) * (curve[static_cast<std::size_t>(k + 1)] - v);
                ASSERT_EQ(t[static_cast<std::size_t>(i)], static_cast<int>(v * r + 0.5)) << bits << " " << i;
            }
        }
}

TEST(CurveTable, CurveWithOnePointPerEntryIsTakenAsIs)
{
    std::vector<double> curve(256);
    // With 256 points and 8 bits, entry i falls exactly on point i, so no interpolation can blur
    // the falling line.
    for (int i = 0; i < 256; ++i)
        curve[static_cast<std::size_t>(i)] = (255 - i) / 255.0;
    const std::vector<uint16_t> t = Table(curve, 8);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(t[static_cast<std::size_t>(i)], 255 - i);
}

TEST(CurveTable, ValuesOutsideTheRangeClampAndNoCurveIsIdentity)
{
    const std::vector<uint16_t> t = Table({-3.0, 7.0}, 8);
    EXPECT_EQ(t.front(), 0);
    EXPECT_EQ(t.back(), 255);
    std::vector<uint16_t> identity;
    BuildCurveTable(nullptr, 0, 16, true, identity);
    ASSERT_EQ(identity.size(), 65536u);
    EXPECT_EQ(identity[12345], 12345);
}

TEST(StretchContrast, DefaultsScaleByTwoHundredFiftyFourOverTwoHundredFiftyFive)
{
    const std::vector<uint16_t> t = Table(StretchContrastCurve(0.0, 1.0), 8);
    // The expected value is i - i / 255, which is never halfway between integers, so the rounding
    // of ties cannot matter.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(t[static_cast<std::size_t>(i)], std::lround(i * 254.0 / 255)) << i;
    EXPECT_EQ(t[255], 254);
}

TEST(StretchContrast, BlackAndWhitePointsClipAtTheirEnds)
{
    // 0.2 and 0.8 of 255 are 51 and 204, so both points fall on whole entries. Entry 204 still
    // belongs to the ramp and gives 254; clipping to 255 starts at 205.
    const std::vector<uint16_t> t = Table(StretchContrastCurve(0.2, 0.8), 8);
    for (int i = 0; i <= 51; ++i)
        EXPECT_EQ(t[static_cast<std::size_t>(i)], 0) << i;
    EXPECT_EQ(t[204], 254);
    for (int i = 205; i < 256; ++i)
        EXPECT_EQ(t[static_cast<std::size_t>(i)], 255) << i;
    for (int i = 52; i < 205; ++i)
        EXPECT_LE(t[static_cast<std::size_t>(i - 1)], t[static_cast<std::size_t>(i)]);
}

TEST(StretchContrast, BlackAboveWhiteInvertsBetweenThePoints)
{
    const std::vector<uint16_t> t = Table(StretchContrastCurve(0.8, 0.2), 8);
    for (int i = 0; i <= 51; ++i)
        EXPECT_EQ(t[static_cast<std::size_t>(i)], 255) << i;
    for (int i = 205; i < 256; ++i)
        EXPECT_EQ(t[static_cast<std::size_t>(i)], 0) << i;
    for (int i = 52; i < 205; ++i)
        EXPECT_GE(t[static_cast<std::size_t>(i - 1)], t[static_cast<std::size_t>(i)]);
    EXPECT_GT(t[100], 0);
    EXPECT_LT(t[100], 255);
}

TEST(FixExposureCurve, EndPointsAndFlatCurve)
{
    const std::vector<uint16_t> flat = Table(FixExposureCurve(0, 0), 8);
    for (uint16_t v : flat)
        EXPECT_EQ(v, 128);
    const std::vector<uint16_t> full8 = Table(FixExposureCurve(100, 100), 8);
    EXPECT_EQ(full8[0], 255);  // black neighbourhood: strongest lift
    EXPECT_EQ(full8[255], 0);  // white neighbourhood: strongest darkening
    EXPECT_EQ(full8[127], 128);
    const std::vector<uint16_t> full16 = Table(FixExposureCurve(100, 100), 16);
    EXPECT_EQ(full16[0], 65535);
    EXPECT_EQ(full16[65535], 0);
    // Half strength moves the ends halfway to the middle: 191.75 truncates to 191 and 64.25 to 64.
    const std::vector<uint16_t> defaults = Table(FixExposureCurve(50, 50), 8);
    EXPECT_EQ(defaults[0], static_cast<int>(0.75 * 255 + 0.5));
    EXPECT_EQ(defaults[255], static_cast<int>(0.25 * 255 + 0.5));
}

TEST(CurveTable, MapSamplesThroughTheTable)
{
    std::vector<uint16_t> table(65536);
    for (int i = 0; i < 65536; ++i)
        table[static_cast<std::size_t>(i)] = static_cast<uint16_t>(65535 - i);
    const uint16_t in16[3] = {0, 1000, 65535};
    uint16_t out16[3];
    MapSamples16(table.data(), in16, out16, 3);
    EXPECT_EQ(out16[0], 65535);
    EXPECT_EQ(out16[1], 64535);
    EXPECT_EQ(out16[2], 0);
    uint8_t line[4] = {0, 10, 200, 255};
    // The line is source and target at once. The temporary table lives until the call returns, so
    // its data pointer stays valid.
    MapSamples8(Table(StretchContrastCurve(0.2, 0.8), 8).data(), line, line, 4);
    EXPECT_EQ(line[0], 0);
    EXPECT_EQ(line[3], 255);
}

} // namespace
