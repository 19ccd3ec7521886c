// Stretch contrast, grey scale, vibrance and sketch edges run over small
// images: end points, the table rebuild rule, layouts and conversions.
#include "FilterRun.h"

#include "filters/CurveFilter.h"
#include "gfxlib/FilterFactory.h"
#include "filters/FilterGrayScale.h"
#include "gfxlib/FilterLines.h"
#include "filters/FilterSketchEdge3.h"
#include "filters/FilterVibrance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using gfxtest::FilterRun;
using gfxtest::MakeImage;
using gfxtest::Sample;

TEST(StretchContrast, MapsEverySampleThroughTheCurveAt8And16Bits)
{
    // Pixel x holds the value x in its four samples, so the output at x shows what the curve makes
    // of input x. The points fall on whole samples: 0.2 * 255 = 51 must give 0, and 0.8 * 255 =
    // 204 is expected one step short of full scale, which starts at 205.
    auto ramp8 = MakeImage(256, 1, PixelFormat(PF_ARGB32), [](int x, int, int) { return x; });
    FilterRun run(&CreateStretchContrast, kStretchContrastDescriptor);
    run.Set("Black Point", 0.2);
    run.Set("White Point", 0.8);
    auto out = run.Run({ramp8.get()}, IntRect(0, 0, 256, 1), 256, 1, PixelFormat(PF_ARGB32));
    for (int k = 0; k < 4; ++k) // alpha too
    {
        EXPECT_EQ(Sample(*out, 51, 0, k), 0);
        EXPECT_EQ(Sample(*out, 204, 0, k), 254);
        EXPECT_EQ(Sample(*out, 205, 0, k), 255);
    }
    // The step of 1040 spreads 64 pixels over the 16-bit range without overflow: 63 * 1040 =
    // 65520.
    auto ramp16 = MakeImage(64, 1, PixelFormat(PF_Gray16), [](int x, int, int) { return x * 1040; });
    auto out16 = run.Run({ramp16.get()}, IntRect(0, 0, 64, 1), 64, 1, PixelFormat(PF_Gray16));
    EXPECT_EQ(Sample(*out16, 0, 0, 0), 0);
    EXPECT_EQ(Sample(*out16, 63, 0, 0), 65535); // 65520 lies above the white point
    for (int x = 1; x < 64; ++x)
        EXPECT_GE(Sample(*out16, x, 0, 0), Sample(*out16, x - 1, 0, 0));
}

TEST(StretchContrast, CurveAndTableAreRebuiltOnlyWhenNeeded)
{
    auto image8 = MakeImage(4, 2, PixelFormat(PF_ARGB32), [](int x, int, int) { return x * 60; });
    auto image16 = MakeImage(4, 2, PixelFormat(PF_ARGB64), [](int x, int, int) { return x * 15000; });
    FilterRun run(&CreateStretchContrast, kStretchContrastDescriptor);
    auto curve = [&] { return static_cast<Tav_CurveFilter*>(run.filter.get()); };
    run.Run({image8.get()}, IntRect(0, 0, 4, 2), 4, 2, PixelFormat(PF_ARGB32));
    EXPECT_EQ(curve()->GetCurveBuilds(), 1);
    EXPECT_EQ(curve()->GetTable().size(), 256u);
    run.Run({image8.get()}, IntRect(0, 0, 4, 2), 4, 2, PixelFormat(PF_ARGB32));
    EXPECT_EQ(curve()->GetCurveBuilds(), 1); // same parameters, same depth: reused
    run.Run({image16.get()}, IntRect(0, 0, 4, 2), 4, 2, PixelFormat(PF_ARGB64));
    EXPECT_EQ(curve()->GetCurveBuilds(), 1); // another depth: only the table
    EXPECT_EQ(curve()->GetTable().size(), 65536u);
    // A changed parameter must raise the build count. The last pixel holds 3 * 15000 = 45000,
    // above half of 65535, so it must now clip to 65535.
    run.Set("White Point", 0.5);
    auto out = run.Run({image16.get()}, IntRect(0, 0, 4, 2), 4, 2, PixelFormat(PF_ARGB64));
    EXPECT_EQ(curve()->GetCurveBuilds(), 2);
    EXPECT_EQ(Sample(*out, 3, 1, 0), 65535);
}

// A contrast stretch whose curve counts as invalid while the white point
// lies at or below one half.
class PickyCurve : public StretchContrast
{
public:
    using StretchContrast::StretchContrast;
    // Builds the full curve first and rejects it through the return value alone, so a filter that
    // ignored the result would visibly apply the stretch. The comparison is strict: 0.5 itself is
    // invalid.
    bool BuildCurve() override
    {
        StretchContrast::BuildCurve();
        return ParamDouble(m_host, "White Point") > 0.5;
    }
};

TEST(Tav_CurveFilter, InvalidCurvePassesLinesThroughAtEveryDepth)
{
    // The offsets keep 0, a value that a stretch can leave as it is, out of both images. The 8-bit
    // samples run from 15 to 196.
    auto image8 = MakeImage(4, 2, PixelFormat(PF_ARGB32), [](int x, int y, int) { return x * 60 + y + 15; });
    auto image16 = MakeImage(4, 2, PixelFormat(PF_ARGB64), [](int x, int y, int) { return x * 15000 + y + 65; });
    FilterRun run(&CreateInitialised<PickyCurve>, kStretchContrastDescriptor);
    const IntRect rect(0, 0, 4, 2);
    // One memcmp from row 0 covers the whole image, which needs rows stored one after another and
    // both images of the same size and format.
    const auto unchanged = [&](const IxaImage& in, const IxaImage& out) {
        return std::memcmp(in.GetRow(0), out.GetRow(0), static_cast<size_t>(in.GetByteSize())) == 0;
    };
    run.Set("White Point", 0.4);
    auto out = run.Run({image8.get()}, rect, 4, 2, PixelFormat(PF_ARGB32));
    EXPECT_TRUE(unchanged(*image8, *out));
    EXPECT_TRUE(run.destination->EveryRowOnce(rect));
    // Only the depth changes: the curve stays invalid, no table is made from it.
    out = run.Run({image16.get()}, rect, 4, 2, PixelFormat(PF_ARGB64));
    EXPECT_TRUE(unchanged(*image16, *out));
    // The rejected build still counts as one, and a change of depth alone must not try it again.
    EXPECT_EQ(static_cast<Tav_CurveFilter*>(run.filter.get())->GetCurveBuilds(), 1);
    // A valid curve maps again (the stretch to 0.5 doubles small values) ...
    run.Set("White Point", 0.6);
    out = run.Run({image8.get()}, rect, 4, 2, PixelFormat(PF_ARGB32));
    EXPECT_FALSE(unchanged(*image8, *out));
    // This sample was 3 * 60 + 1 + 15 = 196, above the white point at 0.6 * 255 = 153, so it
    // clips.
    EXPECT_EQ(Sample(*out, 3, 1, 0), 255);
    // ... and an invalid one after it drops the old table.
    run.Set("White Point", 0.3);
    out = run.Run({image8.get()}, rect, 4, 2, PixelFormat(PF_ARGB32));
    EXPECT_TRUE(unchanged(*image8, *out));
}

TEST(FilterGrayScale, TypesOnArgb64AndFewerSamples)
{
    // Sample k of pixel x is (k + 1) * 10000 + x, so a result tells where it came from: 10001 is
    // the first sample of pixel 1.
    auto argb = MakeImage(2, 1, PixelFormat(PF_ARGB64), [](int x, int, int k) { return (k + 1) * 10000 + x; });
    FilterRun run(&CreateFilterGrayScale, kFilterGrayScaleDescriptor);
    run.SetInt("Type", 3); // B: the first 16-bit sample
    auto out = run.Run({argb.get()}, IntRect(0, 0, 2, 1), 2, 1, PixelFormat(PF_ARGB64));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(Sample(*out, 1, 0, k), 10001);
    // With alpha the average is 25000; over the three colours alone it would be 20000, so the
    // check tells the two apart.
    run.SetInt("Type", 0); // the average, alpha included
    out = run.Run({argb.get()}, IntRect(0, 0, 2, 1), 2, 1, PixelFormat(PF_ARGB64));
    EXPECT_EQ(Sample(*out, 0, 0, 2), (10000 + 20000 + 30000 + 40000) / 4);
    auto grey = MakeImage(3, 1, PixelFormat(PF_Gray8), [](int x, int, int) { return 50 + x; });
    run.SetInt("Type", 6); // A on a one-sample pixel: its only sample
    out = run.Run({grey.get()}, IntRect(0, 0, 3, 1), 3, 1, PixelFormat(PF_Gray8));
    EXPECT_EQ(Sample(*out, 2, 0, 0), 52);
}

double Saturation(int r, int g, int b)
{
    // HSV saturation, 1 - min / max, which does not depend on the order of the arguments. Black is
    // given 0 to avoid dividing by zero. For 40000, 33000, 28000 the result is 1 - 0.7 = 0.3.
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    return mx == 0 ? 0 : 1.0 - double(mn) / mx;
}

TEST(FilterVibrance, RaisesWeakSaturationAndLeavesGreyAlone)
{
    // Pixel 0 grey, pixel 1 a weak blue-green, pixel 2 fully saturated, pixel 3 black.
    const int colours[4][3] = {{30000, 30000, 30000}, {40000, 33000, 28000}, {0, 50000, 0}, {0, 0, 0}};
    auto image = MakeImage(4, 1, PixelFormat(PF_ARGB64),
                           [&](int x, int, int k) { return k == 3 ? 4321 : colours[x][k]; });
    FilterRun run(&CreateFilterVibrance, kFilterVibranceDescriptor);
    run.SetInt("Intensity", 100);
    auto out = run.Run({image.get()}, IntRect(0, 0, 4, 1), 4, 1, PixelFormat(PF_ARGB64));
    // Grey has no saturation to raise, the pure green is already at the maximum and black has no
    // brightness, so these three must come back unchanged, alpha included.
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(Sample(*out, 0, 0, k), Sample(*image, 0, 0, k));
        EXPECT_EQ(Sample(*out, 2, 0, k), Sample(*image, 2, 0, k));
        EXPECT_EQ(Sample(*out, 3, 0, k), Sample(*image, 3, 0, k));
    }
    EXPECT_EQ(Sample(*out, 1, 0, 3), 4321);
    // The input saturation is 0.3, so the result must pass 0.31; the margin rules out a gain that
    // is mere rounding.
    EXPECT_GT(Saturation(Sample(*out, 1, 0, 2), Sample(*out, 1, 0, 1), Sample(*out, 1, 0, 0)),
              Saturation(40000, 33000, 28000) + 0.01);
    run.SetInt("Intensity", 0);
    out = run.Run({image.get()}, IntRect(0, 0, 4, 1), 4, 1, PixelFormat(PF_ARGB64));
    // 32 bytes are 4 pixels of 4 samples of 2 bytes, the whole row.
    EXPECT_EQ(std::memcmp(out->GetRow(0), image->GetRow(0), 32), 0);
}

TEST(FilterVibrance, EightBitRgbIsProcessedAndGreyImagesPassUnchanged)
{
    auto rgb = MakeImage(1, 1, PixelFormat(PF_BGR24), [](int, int, int k) { return 110 + 20 * k; });
    FilterRun run(&CreateFilterVibrance, kFilterVibranceDescriptor);
    run.SetInt("Intensity", 100);
    auto out = run.Run({rgb.get()}, IntRect(0, 0, 1, 1), 1, 1, PixelFormat(PF_BGR24));
    EXPECT_TRUE(run.destination->EveryRowOnce(IntRect(0, 0, 1, 1)));
    EXPECT_GT(Saturation(Sample(*out, 0, 0, 2), Sample(*out, 0, 0, 1), Sample(*out, 0, 0, 0)),
              Saturation(150, 130, 110));
    auto grey = MakeImage(5, 2, PixelFormat(PF_Gray16), [](int x, int y, int) { return x * 999 + y; });
    out = run.Run({grey.get()}, IntRect(0, 0, 5, 2), 5, 2, PixelFormat(PF_Gray16));
    EXPECT_TRUE(run.destination->EveryRowOnce(IntRect(0, 0, 5, 2)));
    EXPECT_EQ(std::memcmp(out->GetRow(1), grey->GetRow(1), 10), 0);
}

TEST(FilterSketchEdge3, FlatAreaStaysAndEdgesDarkenWithOpacity)
{
    // A vertical step from 40 to 220 between columns 4 and 5, the same in all rows, so the
    // difference comes from the left and right neighbours alone. Columns 1 and 8 lie in flat
    // areas, column 5 on the edge.
    auto image = MakeImage(10, 5, PixelFormat(PF_ARGB32), [](int x, int, int k) { return k == 3 ? 99 : x < 5 ? 40 : 220; });
    for (double opacity : {0.0, 50.0, 100.0})
    {
        FilterRun run(&CreateFilterSketchEdge3, kFilterSketchEdge3Descriptor);
        run.Set("Opacity", opacity);
        run.SetInt("Multiply", 100);
        const IntRect rect(0, 0, 10, 5);
        auto out = run.Run({image.get()}, rect, 10, 5, PixelFormat(PF_ARGB32));
        EXPECT_TRUE(run.destination->EveryRowOnce(rect));
        EXPECT_EQ(Sample(*out, 1, 2, 0), 40); // flat
        EXPECT_EQ(Sample(*out, 8, 2, 0), 220);
        EXPECT_EQ(Sample(*out, 5, 2, 3), 99); // alpha copied
        // Opacity 0 must keep 220, 50 must darken it by some amount, and 100 must reach 0, which
        // is what below 1 means for an integer sample.
        if (opacity == 0)
            EXPECT_EQ(Sample(*out, 5, 2, 0), 220);
        else
            EXPECT_LT(Sample(*out, 5, 2, 0), opacity == 100 ? 1 : 220);
    }
}

} // namespace
