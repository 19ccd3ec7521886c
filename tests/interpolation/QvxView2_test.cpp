// The XL engine: its kernels, tables and thresholds, the source area, the
// damping of reductions, flat and smooth images, alpha, the skin detector,
// overshoot, the same bytes on any number of threads and partitions, reads
// that stay inside the fetched rows, and the detail filter behind it.
#include "QvxTestSupport.h"

#include "interpolation/QvxView2.h"
#include "interpolation/UnsharpMasking.h"
#include "interpolation/UsmDetail.h"

#include "gfxlib/GfxFilterInfo.h"
#include "tessary/SimdSwitch.h"

#include <gtest/gtest.h>

#include <cmath>

using gfxtest::MakeImage;
using gfxtest::Sample;
using qvxtest::Scale;
using qvxtest::Tuning;

namespace
{

// Smooth shading with texture and a few hard edges, per sample.
int Photo(int x, int y, int k)
{
    int v = int(28000 + 15000 * std::sin(0.21 * x + 0.5 * k) * std::cos(0.17 * y - 0.3 * k) +
                2500 * ((x * 7 + y * 5 + k) % 4));
    if ((x / 9 + y / 7) % 3 == 0)
        v = 60000 - v / 3;
    return std::clamp(v, 0, 65535);
}

int MaxDifference(const IxaImage& a, const IxaImage& b)
{
    const int samples = a.GetFormat().GetSamplesPerPixel();
    int worst = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            for (int k = 0; k < samples; ++k)
                worst = std::max(worst, std::abs(Sample(a, x, y, k) - Sample(b, x, y, k)));
    return worst;
}

} // namespace

TEST(QvxKernels, SevenBitWeightsOfTheSharpCubic)
{
    const struct
    {
        double sharpness, distance;
        int32_t f, fm1, fp1, fp2; // columns f, f - 1, f + 1, f + 2
    } rows[] = {
        {0.0, 0.0, 85, 21, 21, 1},  // the cubic B-spline
        {1.5, 0.0, 128, 0, 0, 0},   // Catmull-Rom interpolates
        {1.5, 0.5, 72, -8, 72, -8}, // Catmull-Rom between two samples
        {2.0, 0.5, 72, -8, 72, -8}, // beyond 1.5 it stays Catmull-Rom
        {0.0, 0.5, 61, 3, 61, 3},
    };
    for (const auto& r : rows)
    {
        int32_t w[4];
        QvxCubicWeights(QvxSharpCubic(r.sharpness), 10 + r.distance, 10, w);
        EXPECT_EQ(w[1], r.f) << r.sharpness << " at " << r.distance;
        EXPECT_EQ(w[0], r.fm1) << r.sharpness << " at " << r.distance;
        EXPECT_EQ(w[2], r.fp1) << r.sharpness << " at " << r.distance;
        EXPECT_EQ(w[3], r.fp2) << r.sharpness << " at " << r.distance;
    }
    // at sharpness 0 the sharp cubic is the B-spline everywhere
    const QvxSharpCubic soft(0);
    for (double t = 0; t < 2.5; t += 0.0625)
        EXPECT_NEAR(soft(t), QvxBSpline(t), 1e-12) << t;
    EXPECT_DOUBLE_EQ(QvxQuadratic(0), 0.75);
    EXPECT_DOUBLE_EQ(QvxQuadratic(1), 0.125);
    EXPECT_DOUBLE_EQ(QvxQuadratic(1.5), 0);
}

TEST(QvxKernels, LanczosTable)
{
    const int32_t* table = QvxLanczosTable();
    EXPECT_EQ(table[0], 128);
    EXPECT_EQ(table[256], 0); // sin(pi) at distance 1
    EXPECT_EQ(table[512], 0);
    EXPECT_EQ(table[128], 78); // 0.6079 x 128
    EXPECT_EQ(table[384], -17);
    EXPECT_EQ(QvxLanczosWeight(767.4 / 256), table[767]);
    EXPECT_EQ(QvxLanczosWeight(3.0), 0); // index 768: beyond the table
    EXPECT_EQ(QvxLanczosWeight(0.5 / 256), table[1]);
}

TEST(QvxGeometry, TapsAroundAPosition)
{
    const QvxSharpCubic kernel(1.5);
    // nearer to n - 1: the far tap is n - 3
    QvxTaps t = MakeQvxTaps(10.3, kernel, true);
    EXPECT_EQ(t.f, 10);
    EXPECT_EQ(t.n, 10);
    EXPECT_EQ(t.side, 1);
    EXPECT_EQ(t.far, 13);
    t = MakeQvxTaps(9.7, kernel, true);
    EXPECT_EQ(t.f, 9);
    EXPECT_EQ(t.n, 10);
    EXPECT_EQ(t.side, -1);
    EXPECT_EQ(t.far, 7);
    // exactly on a sample: not strictly nearer to n - 1, so n + 3
    t = MakeQvxTaps(12.0, kernel, true);
    EXPECT_EQ(t.far, 15);
    EXPECT_EQ(t.lanczos[2], 128);
    EXPECT_EQ(t.lanczos[5], 0);
    for (double p : {3.0, 3.25, 3.5, 3.75, 4.1})
        for (bool column : {true, false})
        {
            const QvxTaps q = MakeQvxTaps(p, kernel, column);
            int sums[4] = {0, 0, 0, 0};
            for (int i = 0; i < 4; ++i)
            {
                sums[0] += q.sharp[i];
                sums[1] += q.smooth[i];
            }
            for (int i = 0; i < 3; ++i)
                sums[2] += q.quad[i];
            for (int i = 0; i < 6; ++i)
                sums[3] += q.lanczos[i];
            for (int s : sums)
                EXPECT_EQ(s, 128) << p;
        }
    // columns give the remainder to n + 2, rows to the far tap
    const QvxTaps column = MakeQvxTaps(5.25, kernel, true), row = MakeQvxTaps(5.25, kernel, false);
    EXPECT_EQ(column.lanczos[5], QvxLanczosWeight(2.75));
    EXPECT_EQ(row.lanczos[4], QvxLanczosWeight(1.75));
}

TEST(QvxGeometry, ThresholdsFollowTheSharpness)
{
    const QvxThresholds soft = QvxThresholds::Make(0);
    EXPECT_DOUBLE_EQ(soft.gate, 6168);
    EXPECT_DOUBLE_EQ(soft.high, 16448);
    EXPECT_DOUBLE_EQ(soft.lowBase, 1028);
    EXPECT_DOUBLE_EQ(soft.across, 0.8);
    const QvxThresholds sharp = QvxThresholds::Make(1.5);
    EXPECT_DOUBLE_EQ(sharp.gate, 12336);
    EXPECT_DOUBLE_EQ(sharp.high, 14392);
    EXPECT_DOUBLE_EQ(sharp.lowBase, 0);
    EXPECT_DOUBLE_EQ(sharp.across, 1.3);
}

// The pull-back of a value outside the local range never falls below 0 and
// rises to 1 for the strongest edges (it would turn negative above a
// magnitude of 81216 if it fell from 0.8).
TEST(QvxGeometry, PullBackRisesToOne)
{
    EXPECT_DOUBLE_EQ(QvxPullBack(0), 0);
    EXPECT_DOUBLE_EQ(QvxPullBack(8224), 0.4);
    EXPECT_DOUBLE_EQ(QvxPullBack(16448), 0.8);
    EXPECT_DOUBLE_EQ(QvxPullBack(32640), 1.0);
    EXPECT_DOUBLE_EQ(QvxPullBack(81216), 1.0);
    EXPECT_DOUBLE_EQ(QvxPullBack(92681), 1.0);
    double previous = 0;
    for (double m = 0; m < 100000; m += 97)
    {
        EXPECT_GE(QvxPullBack(m), previous);
        previous = QvxPullBack(m);
    }
}

TEST(QvxView2, SourceAreaHasTheKernelMargins)
{
    gfxtest::FilterRun run(&CreateQvxView2, kQvxView2Descriptor);
    qvxtest::SetParams(run.Params(), 100, 100, 200, 300, Tuning());
    std::unique_ptr<GfxFilter> filter(CreateQvxView2(&run.host, -1));
    IntRect rect(0, 0, 200, 300);
    filter->AdjustSourceRect(rect, 0);
    EXPECT_EQ(rect, IntRect(-4, -4, 109, 109));
    rect = IntRect(51, 31, 9, 10);
    filter->AdjustSourceRect(rect, 0);
    // (25.5, 10.33, 4.5, 3.33) widened
    EXPECT_EQ(rect, IntRect(21, 6, 14, 13));
}

TEST(QvxView2, ReductionsDampTheBoosts)
{
    const struct
    {
        int source, dest;
        double factor;
    } rows[] = {{100, 50, 0.15}, {100, 100, (1.0 - 0.94) / 0.06999999}, {100, 200, 1.0}, {100, 30, 0.15}};
    for (const auto& r : rows)
    {
        gfxtest::FilterRun run(&CreateQvxView2, kQvxView2Descriptor);
        Tuning t;
        t.edgeBoost = 0.4;
        t.detailBoost = 0.8;
        qvxtest::SetParams(run.Params(), r.source, r.source, r.dest, r.dest, t);
        auto source =
            MakeImage(r.source, r.source, PixelFormat(PF_Gray16), [](int, int, int) { return 100; });
        gfxtest::TestHost& host = run.host;
        IxaImageAccessor in(source.get(), 0);
        host.inputs = {&in};
        std::unique_ptr<GfxFilter> filter(CreateQvxView2(&host, -1));
        filter->Setup(IntRect(0, 0, r.dest, r.dest), r.dest, r.dest, PixelFormat(PF_Gray16));
        auto* qvx = static_cast<QvxView2*>(filter.get());
        EXPECT_NEAR(qvx->GetEdgeBoost(), 0.4 * r.factor, 1e-9) << r.dest;
        EXPECT_NEAR(qvx->GetDetailBoost(), 0.8 * r.factor, 1e-9) << r.dest;
        filter->Finish();
    }
}

TEST(QvxView2, UniformImagesStayUniform)
{
    const struct
    {
        PixelFormat format;
        int value;
    } layouts[] = {{PF_Gray16, 23456}, {PF_BGR48, 40000}, {PF_RGB48, 1234},    {PF_ARGB64, 65535},
                   {PF_CMYK64, 9},     {PF_RGB24, 200},   {PF_GrayA16, 30000}, {PF_Gray16, 0}};
    const struct
    {
        int dw, dh;
    } sizes[] = {{64, 48}, {101, 73}, {19, 14}, {32, 24}, {32, 96}};
    for (const auto& l : layouts)
        for (const auto& s : sizes)
        {
            auto source =
                MakeImage(32, 24, l.format, [&](int, int, int k) { return std::max(l.value - 7 * k, 0); });
            Tuning t;
            t.enhanceDetail = 40;
            auto out = Scale(*source, s.dw, s.dh, t);
            ASSERT_TRUE(out);
            EXPECT_EQ(MaxDifference(*out, *MakeImage(s.dw, s.dh, l.format,
                                                     [&](int, int, int k)
                                                     { return std::max(l.value - 7 * k, 0); })),
                      0)
                << l.format.GetName() << " " << s.dw << "x" << s.dh;
        }
}

// Where the local range stays below the flat threshold the engine is the
// sharp cubic, and at sharpness 0 that is the cubic B-spline.
TEST(QvxView2, SmoothShadingIsTheSharpCubic)
{
    auto source = MakeImage(40, 30, PixelFormat(PF_BGR48),
                            [](int x, int y, int k) { return 20000 + 500 * x + 300 * y + 900 * k; });
    for (double sharpness : {0.0, 0.7, 1.5})
        for (const auto& size : {std::pair{80, 60}, std::pair{123, 77}, std::pair{40, 30}})
        {
            Tuning t;
            t.sharpness = sharpness;
            auto out = Scale(*source, size.first, size.second, t);
            int worst = 0;
            for (int y = 0; y < size.second; ++y)
                for (int x = 0; x < size.first; ++x)
                    for (int k = 0; k < 3; ++k)
                        worst = std::max(worst, std::abs(Sample(*out, x, y, k) -
                                                         qvxtest::SharpCubic(*source, size.first, size.second,
                                                                             sharpness, x, y, k)));
            EXPECT_EQ(worst, 0) << sharpness << " " << size.first << "x" << size.second;
        }
}

TEST(QvxView2, AlphaIsAlwaysTheSharpCubic)
{
    auto source = MakeImage(24, 20, PixelFormat(PF_ARGB64),
                            [](int x, int y, int k)
                            { return k == 3 ? ((x / 3 + y / 4) % 2 ? 65535 : 0) : Photo(x, y, k); });
    auto out = Scale(*source, 60, 50);
    int alphaDifference = 0, colourDifference = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x)
        {
            alphaDifference =
                std::max(alphaDifference, std::abs(Sample(*out, x, y, 3) -
                                                   qvxtest::SharpCubic(*source, 60, 50, 1.4, x, y, 3)));
            colourDifference =
                std::max(colourDifference, std::abs(Sample(*out, x, y, 0) -
                                                    qvxtest::SharpCubic(*source, 60, 50, 1.4, x, y, 0)));
        }
    EXPECT_EQ(alphaDifference, 0);
    EXPECT_GT(colourDifference, 0); // the colour samples take the edge path
}

// On skin tones the flat threshold is three times higher: a faint texture
// keeps the sharp cubic there, and only there.
TEST(QvxView2, SkinTonesKeepFaintTextureSmooth)
{
    // red 0.42, green 0.32, blue 0.26 of the sum, with a texture of about
    // 3000 (above 2056, below three times that)
    const auto skin = [](int x, int y, int k)
    {
        const int base[3] = {26000, 32000, 42000}; // B, G, R
        return base[k] + ((x + y) % 2 ? 1500 : -1500);
    };
    auto source = MakeImage(20, 16, PixelFormat(PF_BGR48), skin);
    Tuning with, without;
    without.skin = false;
    auto on = Scale(*source, 50, 40, with), off = Scale(*source, 50, 40, without);
    int onDifference = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            for (int k = 0; k < 3; ++k)
                onDifference =
                    std::max(onDifference, std::abs(Sample(*on, x, y, k) -
                                                    qvxtest::SharpCubic(*source, 50, 40, 1.4, x, y, k)));
    EXPECT_EQ(onDifference, 0);
    EXPECT_GT(MaxDifference(*on, *off), 0);

    // grey has no skin
    auto grey = MakeImage(20, 16, PixelFormat(PF_Gray16), [&](int x, int y, int) { return skin(x, y, 1); });
    EXPECT_EQ(MaxDifference(*Scale(*grey, 50, 40, with), *Scale(*grey, 50, 40, without)), 0);
}

// A hard step enlarged rings less than the sharp cubic alone: overshoot
// beyond the local range is pulled back and cut to a tenth.
TEST(QvxView2, StepsBarelyOvershoot)
{
    for (bool diagonal : {false, true})
    {
        auto source =
            MakeImage(30, 30, PixelFormat(PF_Gray16),
                      [&](int x, int y, int) { return (diagonal ? x + y < 30 : x < 15) ? 8000 : 56000; });
        for (double edgeBoost : {0.0, 1.0})
        {
            Tuning t;
            t.edgeBoost = edgeBoost;
            t.detailBoost = 1;
            t.sharpness = 1.5;
            auto out = Scale(*source, 90, 90, t);
            int low = 65535, high = 0;
            for (int y = 0; y < 90; ++y)
                for (int x = 0; x < 90; ++x)
                {
                    low = std::min(low, Sample(*out, x, y, 0));
                    high = std::max(high, Sample(*out, x, y, 0));
                }
            int refLow = 65535, refHigh = 0;
            for (int y = 0; y < 90; ++y)
                for (int x = 0; x < 90; ++x)
                {
                    refLow = std::min(refLow, qvxtest::SharpCubic(*source, 90, 90, 1.5, x, y, 0));
                    refHigh = std::max(refHigh, qvxtest::SharpCubic(*source, 90, 90, 1.5, x, y, 0));
                }
            // less than half the cubic's own ringing
            EXPECT_LT(8000 - low, (8000 - refLow) / 2) << diagonal << " " << edgeBoost;
            EXPECT_LT(high - 56000, (refHigh - 56000) / 2) << diagonal << " " << edgeBoost;
        }
    }
    // a black and white checker: full-range gradients, values never wrap
    auto checker =
        MakeImage(16, 16, PixelFormat(PF_Gray16), [](int x, int y, int) { return (x + y) % 2 ? 65535 : 0; });
    auto out = Scale(*checker, 32, 32);
    int64_t sum = 0;
    for (int y = 4; y < 28; ++y)
        for (int x = 4; x < 28; ++x)
            sum += Sample(*out, x, y, 0);
    EXPECT_NEAR(double(sum) / (24 * 24), 32768, 3000);
}

TEST(QvxView2, SameBytesOnAnyNumberOfThreadsInStripsAndBlocks)
{
    auto source = MakeImage(57, 43, PixelFormat(PF_BGR48), Photo);
    for (int detail : {0, 40})
        for (const auto& size : {std::pair{171, 129}, std::pair{100, 90}, std::pair{40, 30}})
        {
            Tuning t;
            t.enhanceDetail = detail;
            auto expect = Scale(*source, size.first, size.second, t);
            for (bool blocks : {false, true})
                for (int threads : {1, 3, 8})
                {
                    std::string error;
                    auto out =
                        qvxtest::ScaleThreaded(*source, size.first, size.second, t, threads, blocks, &error);
                    ASSERT_TRUE(out) << error;
                    EXPECT_TRUE(qvxtest::SameBytes(*out, *expect))
                        << size.first << "x" << size.second << " detail " << detail << " on " << threads
                        << (blocks ? " threads in blocks" : " threads in strips");
                }
        }
}

// The rows are fetched far enough for every tap the engine reads, also for
// the far Lanczos column of pixels on whole source positions: on an axis at
// 1:1 and in reductions by odd factors. Every row of the source is an
// allocation of its own, so a read past one is an error under
// AddressSanitizer.
TEST(QvxView2, ReadsStayInsideTheFetchedRows)
{
    auto source = MakeImage(60, 45, PixelFormat(PF_BGR48), Photo);
    const struct
    {
        int dw, dh;
    } sizes[] = {{60, 90}, {20, 15}, {60, 45}, {120, 45}, {20, 45}};
    for (const auto& s : sizes)
    {
        gfxtest::FilterRun run(&CreateQvxView2, kQvxView2Descriptor);
        qvxtest::SetParams(run.Params(), 60, 45, s.dw, s.dh, Tuning());
        qvxtest::ExactRowsAccessor in(source.get());
        run.host.inputs = {&in};
        std::unique_ptr<IxaImage> out(IxaImage::New(s.dw, s.dh, PixelFormat(PF_BGR48)));
        gfxtest::ImageDestination dest(out.get());
        run.filter.reset(CreateQvxView2(&run.host, -1));
        for (const IntRect& part : {IntRect(0, 0, s.dw, s.dh), IntRect(s.dw / 2, 0, s.dw - s.dw / 2, s.dh),
                                    IntRect(0, 0, s.dw / 3, s.dh)})
        {
            run.filter->Setup(part, s.dw, s.dh, PixelFormat(PF_BGR48));
            run.filter->RunLines(&dest);
            EXPECT_FALSE(run.filter->HasFailed()) << run.filter->GetError().c_str();
            run.filter->Finish();
        }
    }
}

TEST(QvxView2, EnhanceDetailZeroIsTheEngineAlone)
{
    auto source = MakeImage(30, 24, PixelFormat(PF_BGR48), Photo);
    Tuning t;
    auto alone =
        qvxtest::RunDirect(&CreateQvxView2, kQvxView2Descriptor, *source, 75, 60, t, PixelFormat(PF_BGR48));
    EXPECT_TRUE(qvxtest::SameBytes(*Scale(*source, 75, 60, t), *alone));
    t.enhanceDetail = 40;
    EXPECT_GT(MaxDifference(*Scale(*source, 75, 60, t), *alone), 0);
}

TEST(QvxView2, VectorAndReferenceBuildsAgree)
{
    auto source = MakeImage(50, 40, PixelFormat(PF_ARGB64), Photo);
    for (const auto& size : {std::pair{200, 160}, std::pair{73, 91}, std::pair{30, 20}})
    {
        SetSimdEnabled(false);
        auto reference = Scale(*source, size.first, size.second);
        SetSimdEnabled(true);
        auto vector = Scale(*source, size.first, size.second);
        EXPECT_TRUE(qvxtest::SameBytes(*reference, *vector)) << size.first << "x" << size.second;
    }
}

TEST(QvxView2, FailsWithoutASourceArea)
{
    auto source = MakeImage(10, 10, PixelFormat(PF_Gray16), Photo);
    gfxtest::FilterRun run(&CreateQvxView2, kQvxView2Descriptor);
    qvxtest::SetParams(run.Params(), 0, 10, 20, 20, Tuning());
    run.Run({source.get()}, IntRect(0, 0, 20, 20), 20, 20, PixelFormat(PF_Gray16));
    EXPECT_TRUE(run.filter->HasFailed());
}

// The descriptors of the sub-filter kinds, byte for byte: their parameter
// texts become cache tags of the chains that contain them.
TEST(QvxView2, SubFilterDescriptorsAreTheSpecifiedTexts)
{
    const struct
    {
        const char* descriptor;
        uint32_t id;
        const char* name;
        int inputs;
        const char* params;
    } kinds[] = {
        {kQvxView2Descriptor, 0xA005, "KRIbbon XL scaling", 1,
         "double sourceX; min=0; max=-1; double sourceY; min=0; max=-1; double sourceWidth; min=0; max=-1; "
         "double "
         "sourceHeight; min=0; max=-1; int destX; min=0; max=-1; int destY; min=0; max=-1; int destWidth; "
         "min=0; "
         "max=-1; int destHeight; min=0; max=-1;double sharpness; min=0; max=1.5;double edgeBoost; min=0; "
         "max=1;double detailBoost; min=0; max=1;bool skinFilter; def=true;"},
        {kUnsharpMaskingDescriptor, 0xA009, "Unsharp Masking", 1,
         "int Xoffset; min=0; max=-1; def=0;int Yoffset; min=0; max=-1; def=0;double blur; max=10; "
         "def=0;double "
         "radius; max=50; def=2;double intensity; max=10; def=1;"},
        {kUsmDetailDescriptor, 0xD021, "Enhanced Detail", 1,
         "pct Amount; min=0;max=100;def=100;double UsmRadius; min=1; max=100; def=10;double UsmStrength; "
         "min=0; "
         "max=10; def=1.25;double BlurRadius; min=1; max=120; def=20;double MaskBlurRadius; min=1; max=140; "
         "def=10;double MaskMin; min=0;max=50.0;def=0;double MaskMax; min=0;max=50;def=50;opt View; "
         "items=Normal|MaskEffect|Mask; def=0;"},
    };
    for (const auto& k : kinds)
    {
        const GfxFilterInfo info(k.descriptor);
        EXPECT_EQ(info.id, k.id);
        EXPECT_STREQ(info.name.c_str(), k.name);
        EXPECT_EQ(info.GetInputCount(), k.inputs) << k.name;
        EXPECT_STREQ(info.params.c_str(), k.params);
    }
}
