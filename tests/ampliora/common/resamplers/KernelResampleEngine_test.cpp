#include "PlainResample.h"

#include "tessary/RandomGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

const ResampleKernel& KernelAt(int i)
{
    return GetResampleKernel(static_cast<ResampleKernelKind>(i));
}

template <class T> PlainImage<T> Noise(int w, int h, int s, int seed, int lo, int hi)
{
    PlainImage<T> img(w, h, s);
    RandomGen random(seed);
    for (auto& v : img.data)
        v = static_cast<T>(random.NextBetween(lo, hi + 1));
    return img;
}

template <class T> double Mean(const PlainImage<T>& img)
{
    double sum = 0;
    for (T v : img.data)
        sum += v;
    return sum / double(img.data.size());
}

struct Size
{
    int sw, sh, dw, dh;
};

// Enlargements, reductions, odd factors and the degenerate one-pixel sides.
const Size kFactors[] = {{17, 13, 17, 13}, {17, 13, 68, 52}, {17, 13, 5, 4},  {20, 9, 31, 7},
                         {9, 20, 3, 61},   {1, 1, 7, 5},     {100, 1, 50, 1}, {33, 3, 1, 1}};

} // namespace

// Property table over kernel x sample format x factor: a constant image
// stays exactly constant, because every weight row sums to the scale.
TEST(KernelResampleEngineTest, ConstantImageStaysConstant)
{
    for (int k = 0; k < kResampleKernelCount; ++k)
        for (const Size& f : kFactors)
            for (int samples : {1, 3, 4})
            {
                const PlainImage<uint16_t> src16(f.sw, f.sh, samples, 40001);
                const PlainImage<uint8_t> src8(f.sw, f.sh, samples, 201);
                const auto out16 = PlainResample(KernelAt(k), src16, f.dw, f.dh);
                const auto out8 = PlainResample(KernelAt(k), src8, f.dw, f.dh);
                ASSERT_EQ(out16.width, f.dw);
                ASSERT_EQ(out8.height, f.dh);
                for (uint16_t v : out16.data)
                    ASSERT_EQ(v, 40001) << KernelAt(k).name << " " << f.sw << "->" << f.dw;
                for (uint8_t v : out8.data)
                    ASSERT_EQ(v, 201) << KernelAt(k).name << " " << f.sw << "->" << f.dw;
            }
}

// The mean of a noisy image (kept away from the clamps) survives resizing
// within a small bound.
TEST(KernelResampleEngineTest, MeanPreservedWithinBound)
{
    const Size factors[] = {{64, 48, 256, 192}, {64, 48, 101, 77}, {64, 48, 32, 24}, {64, 48, 48, 64}};
    for (int k = 0; k < kResampleKernelCount; ++k)
        for (const Size& f : factors)
        {
            const auto src16 = Noise<uint16_t>(f.sw, f.sh, 3, 7, 16384, 49151);
            const auto src8 = Noise<uint8_t>(f.sw, f.sh, 3, 7, 64, 191);
            const auto out16 = PlainResample(KernelAt(k), src16, f.dw, f.dh);
            const auto out8 = PlainResample(KernelAt(k), src8, f.dw, f.dh);
            // about 0.6 % of full scale: the sampling of a random field, not the arithmetic
            EXPECT_NEAR(Mean(out16), Mean(src16), 400) << KernelAt(k).name << " " << f.sw << "->" << f.dw;
            EXPECT_NEAR(Mean(out8), Mean(src8), 1.6) << KernelAt(k).name << " " << f.sw << "->" << f.dw;
        }
}

// At equal size the interpolating kernels copy; the smoothing ones do not.
TEST(KernelResampleEngineTest, IdentityScaleIsACopyForInterpolatingKernels)
{
    const auto src16 = Noise<uint16_t>(23, 11, 3, 3, 0, 65535);
    const auto src8 = Noise<uint8_t>(23, 11, 4, 3, 0, 255);
    for (int k = 0; k < kResampleKernelCount; ++k)
    {
        const ResampleKernel& kernel = KernelAt(k);
        const bool interpolating = kernel.kind != ResampleKernelKind::Bell &&
                                   kernel.kind != ResampleKernelKind::Mitchell &&
                                   kernel.kind != ResampleKernelKind::BSpline;
        const auto out16 = PlainResample(kernel, src16, 23, 11);
        const auto out8 = PlainResample(kernel, src8, 23, 11);
        EXPECT_EQ(out16.data == src16.data, interpolating) << kernel.name;
        EXPECT_EQ(out8.data == src8.data, interpolating) << kernel.name;
    }
}

// Output-size corners: sizes come out as asked, and halving with Bilinear
// weighs four pixels 1, 3, 3, 1 (the triangle widened to two pixels a side).
TEST(KernelResampleEngineTest, OutputSizeCorners)
{
    const auto src = Noise<uint16_t>(100, 1, 1, 5, 0, 65535);
    const auto half = PlainResample(GetResampleKernel(ResampleKernelKind::Bilinear), src, 50, 1);
    ASSERT_EQ(half.width, 50);
    ASSERT_EQ(half.height, 1);
    auto at = [&](int x) { return int(src.At(std::clamp(x, 0, 99), 0, 0)); };
    for (int c = 0; c < 50; ++c)
        EXPECT_EQ(half.At(c, 0, 0), (at(2 * c - 1) + 3 * at(2 * c) + 3 * at(2 * c + 1) + at(2 * c + 2) + 4) / 8) << c;

    const Size sizes[] = {{100, 1, 1, 1}, {1, 100, 1, 1}, {1, 1, 1000, 1}, {1600, 1, 10, 1}, {3, 2, 1, 7}};
    for (const Size& s : sizes)
    {
        const auto out = PlainResample(GetResampleKernel(ResampleKernelKind::Lanczos),
                                       Noise<uint8_t>(s.sw, s.sh, 3, 1, 0, 255), s.dw, s.dh);
        EXPECT_EQ(out.width, s.dw);
        EXPECT_EQ(out.height, s.dh);
        EXPECT_EQ(out.data.size(), size_t(s.dw) * s.dh * 3);
    }
}

TEST(KernelResampleEngineTest, NearestTakesTheLowerPixelAtExactHalves)
{
    PlainImage<uint16_t> src(4, 1, 1);
    for (int x = 0; x < 4; ++x)
        src.At(x, 0, 0) = static_cast<uint16_t>(1000 * (x + 1));
    const auto out = PlainResample(GetResampleKernel(ResampleKernelKind::Nearest), src, 2, 1);
    EXPECT_EQ(out.At(0, 0, 0), 1000);
    EXPECT_EQ(out.At(1, 0, 0), 3000);
}

// A one-pixel impulse on grey, enlarged 8 times, traces the kernel's shape,
// negative lobes included.
TEST(KernelResampleEngineTest, ImpulseEnlargedGivesTheKernelShape)
{
    constexpr int kWidth = 13, kFactor = 8, kCentre = 6;
    constexpr double kGrey = 20000, kPeak = 30000;
    PlainImage<uint16_t> src(kWidth, 1, 1, uint16_t(kGrey));
    src.At(kCentre, 0, 0) = uint16_t(kGrey + kPeak);
    for (int k = 0; k < kResampleKernelCount; ++k)
    {
        const ResampleKernel& kernel = KernelAt(k);
        const auto out = PlainResample(kernel, src, kWidth * kFactor, 1);
        const int h = (kernel.taps - 1) / 2;
        for (int c = 0; c < kWidth * kFactor; ++c)
        {
            const double p = (c + 0.5) / kFactor - 0.5;
            const double fraction = p - std::floor(p);
            double sum = 0;
            for (int j = 0; j < kernel.taps; ++j)
                sum += kernel.function(double(j - h) - fraction);
            const double expected = kGrey + kPeak * kernel.function(kCentre - p) / sum;
            EXPECT_NEAR(out.At(c, 0, 0), expected, 2.0) << kernel.name << " column " << c;
        }
    }
}

// A black/white step: ringing is clamped, never wrapped.
TEST(KernelResampleEngineTest, RingingIsClampedAtBothEnds)
{
    PlainImage<uint16_t> src(16, 1, 1, 0);
    for (int x = 8; x < 16; ++x)
        src.At(x, 0, 0) = 65535;
    using K = ResampleKernelKind;
    for (K kind : {K::Lanczos, K::CatmullRom, K::Bicubic, K::Mitchell})
    {
        const auto out = PlainResample(GetResampleKernel(kind), src, 160, 1);
        bool sawZero = false, sawFull = false;
        for (int c = 0; c < 160; ++c)
        {
            const uint16_t v = out.At(c, 0, 0);
            if (c < 70)
            {
                EXPECT_LT(v, 0.2 * 65535) << int(kind) << " " << c;
            }
            if (c >= 90)
            {
                EXPECT_GT(v, 0.8 * 65535) << int(kind) << " " << c;
            }
            sawZero |= v == 0;
            sawFull |= v == 65535;
        }
        EXPECT_TRUE(sawZero && sawFull) << int(kind);
    }
}

// Geometry to the last column and row: a ramp enlarged by an odd factor keeps
// every sample where the exact mapping puts it.
TEST(KernelResampleEngineTest, RampKeepsItsGeometryToTheLastColumn)
{
    struct Case
    {
        int sw, dw;
        int step; // ramp value per source pixel
    };
    const Case cases[] = {{1000, 9966, 60}, {4000, 39961, 16}, {2000, 19981, 32}};
    for (const Case& c : cases)
    {
        PlainImage<uint16_t> src(c.sw, 2, 1);
        for (int x = 0; x < c.sw; ++x)
            src.At(x, 0, 0) = src.At(x, 1, 0) = static_cast<uint16_t>(x * c.step);
        const auto out = PlainResample(GetResampleKernel(ResampleKernelKind::Bilinear), src, c.dw, 2);
        for (int x = 0; x < c.dw; ++x)
        {
            const double p = std::clamp((x + 0.5) * c.sw / c.dw - 0.5, 0.0, c.sw - 1.0);
            ASSERT_NEAR(out.At(x, 1, 0), p * c.step, 1.0) << c.sw << "->" << c.dw << " column " << x;
        }
    }
}

// 1.9 source pixels onto 19: the last column blends pixels 1 and 2.
TEST(KernelResampleEngineTest, FractionalSourceRectangleReachesItsEnd)
{
    PlainImage<uint16_t> src(3, 3, 1);
    const uint16_t columns[3] = {0, 10000, 30000};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            src.At(x, y, 0) = columns[x];
    PlainRun run;
    run.sourceWidth = 1.9;
    run.sourceHeight = 1.9;
    const auto out = PlainResample(GetResampleKernel(ResampleKernelKind::Bilinear), src, 19, 19, run);
    ASSERT_EQ(out.width, 19);
    // position 18.5 * 0.1 - 0.5 = 1.35, to the nearest 1/4096 below
    EXPECT_NEAR(out.At(18, 18, 0), 0.65 * 10000 + 0.35 * 30000, 20000.0 / 4096 + 1);
    EXPECT_EQ(out.At(0, 0, 0), 0);
}

// Threads, column items and the vector build never change a byte.
TEST(KernelResampleEngineTest, ThreadsAndVectorsGiveIdenticalBytes)
{
    const int widths[] = {1, 3, 7, 17, 63, 65, 1001};
    for (int k = 0; k < kResampleKernelCount; ++k)
        for (int w : widths)
            for (int samples : {1, 2, 3, 4, 5})
            {
                if (w > 100 && samples != 3)
                    continue; // wide rows (several column items) once is enough
                const auto src16 = Noise<uint16_t>(w, 9, samples, w + samples, 0, 65535);
                const auto src8 = Noise<uint8_t>(w, 9, samples, w * samples, 0, 255);
                PlainRun reference;
                reference.simd = false;
                PlainRun fast;
                fast.threads = 4;
                const int dw = w * 3 + 1, dh = 23;
                EXPECT_EQ(PlainResample(KernelAt(k), src16, dw, dh, reference).data,
                          PlainResample(KernelAt(k), src16, dw, dh, fast).data)
                    << KernelAt(k).name << " width " << w << " samples " << samples;
                EXPECT_EQ(PlainResample(KernelAt(k), src8, dw / 2 + 1, 5, reference).data,
                          PlainResample(KernelAt(k), src8, dw / 2 + 1, 5, fast).data)
                    << KernelAt(k).name << " width " << w << " samples " << samples;
            }
}

TEST(KernelResampleEngineTest, RefusesUnsupportedLayouts)
{
    KernelResampleEngine engine;
    const ResampleKernel& lanczos = GetResampleKernel(ResampleKernelKind::Lanczos);
    EXPECT_FALSE(engine.Setup(lanczos, 0, 0, 10, 10, 20, 20, 3, 32, true));
    EXPECT_FALSE(engine.Setup(lanczos, 0, 0, 10, 10, 20, 20, 0, 16, true));
    EXPECT_FALSE(engine.Setup(lanczos, 0, 0, 10, 10, 0, 20, 3, 16, true));
    EXPECT_TRUE(engine.Setup(lanczos, 0, 0, 10, 10, 20, 20, 3, 16, true));
}

// Bands reuse the horizontally resampled rows of the band before (rows that
// grow) or read their own window of source rows (rows that shrink); a run of
// many bands equals rows computed one at a time on fresh engines.
TEST(KernelResampleEngineTest, BandsEqualRowsComputedAlone)
{
    constexpr int kSourceHeight = 2000;
    const auto src = Noise<uint16_t>(5, kSourceHeight, 3, 11, 0, 65535);
    for (int k : {0, 4, 8})
        for (int dh : {5000, 700})
        {
            const ResampleKernel& kernel = KernelAt(k);
            PlainRun run;
            run.threads = 3;
            const auto banded = PlainResample(kernel, src, 7, dh, run);
            KernelResampleEngine probe;
            ASSERT_TRUE(probe.Setup(kernel, 0, 0, 5, kSourceHeight, 7, dh, 3, 16, true));
            ASSERT_LT(probe.GetBandRows(), dh / 2) << "the run must take several bands";
            EXPECT_EQ(probe.IsVerticalFirst(), dh < kSourceHeight);
            for (int row = 0; row < dh; row += 37)
            {
                KernelResampleEngine alone;
                ASSERT_TRUE(alone.Setup(kernel, 0, 0, 5, kSourceHeight, 7, dh, 3, 16, false));
                int32_t first = 0, count = 0;
                alone.SourceRowsFor(row, 1, first, count);
                std::vector<std::vector<uint16_t>> window(count);
                std::vector<const void*> pointers(count);
                const ResampleAxis& h = alone.Horizontal();
                for (int32_t i = 0; i < count; ++i)
                {
                    const int y = std::clamp(first + i, 0, kSourceHeight - 1);
                    for (int32_t c = 0; c < h.windowSize; ++c)
                        for (int s = 0; s < 3; ++s)
                            window[i].push_back(src.At(std::clamp(h.windowStart + c, 0, 4), y, s));
                    pointers[i] = window[i].data();
                }
                std::vector<uint16_t> row1(7 * 3);
                alone.ComputeRows(row, 1, pointers.data(), reinterpret_cast<uint8_t*>(row1.data()), 0, nullptr);
                for (int i = 0; i < 21; ++i)
                    ASSERT_EQ(row1[i], banded.data[size_t(row) * 21 + i]) << kernel.name << " row " << row;
            }
        }
}

namespace {

// The definition in double precision: normalised kernel weights at the exact
// sampling positions, the kernel widened by the factor of a reduction (Nearest
// Neighbour excepted), edge pixels repeated, one rounding and clamp at the end.
PlainImage<uint8_t> ReferenceResample(const ResampleKernel& kernel, const PlainImage<uint8_t>& src, int dw, int dh)
{
    auto weights = [&](double p, double factor, int& first, std::vector<double>& w) {
        const bool widened = factor > 1 && kernel.kind != ResampleKernelKind::Nearest;
        const double f = widened ? factor : 1;
        // every source pixel within the widened support; the kernel's own taps otherwise
        first = widened ? int(std::floor(p - kernel.support * f)) + 1 : int(std::floor(p)) - (kernel.taps - 1) / 2;
        w.assign(widened ? int(std::ceil(2 * kernel.support * f)) : kernel.taps, 0);
        double sum = 0;
        for (size_t j = 0; j < w.size(); ++j)
            sum += w[j] = kernel.function((first + int(j) - p) / f);
        for (double& v : w)
            v /= sum;
    };
    PlainImage<uint8_t> out(dw, dh, src.samples);
    std::vector<double> wx, wy;
    for (int y = 0; y < dh; ++y)
    {
        int fy = 0;
        weights((y + 0.5) * src.height / dh - 0.5, double(src.height) / dh, fy, wy);
        for (int x = 0; x < dw; ++x)
        {
            int fx = 0;
            weights((x + 0.5) * src.width / dw - 0.5, double(src.width) / dw, fx, wx);
            for (int k = 0; k < src.samples; ++k)
            {
                double acc = 0;
                for (int i = 0; i < int(wy.size()); ++i)
                    for (int j = 0; j < int(wx.size()); ++j)
                        acc += wy[i] * wx[j] *
                               src.At(std::clamp(fx + j, 0, src.width - 1), std::clamp(fy + i, 0, src.height - 1), k);
                out.At(x, y, k) = uint8_t(std::clamp(std::lround(acc), 0L, 255L));
            }
        }
    }
    return out;
}

} // namespace

// Both pass orders against the definition: within one level at 8 bits (the
// 14-bit weights, the 1/4096-pixel positions and the rounding between passes).
TEST(KernelResampleEngineTest, MatchesTheDoublePrecisionDefinition)
{
    const Size sizes[] = {{23, 17, 61, 45}, {23, 17, 9, 7}, {40, 30, 17, 71}, {40, 30, 97, 11}, {40, 30, 3, 2}};
    const auto src = Noise<uint8_t>(40, 30, 3, 21, 0, 255);
    for (int k = 0; k < kResampleKernelCount; ++k)
        for (const Size& s : sizes)
        {
            PlainImage<uint8_t> part(s.sw, s.sh, 3);
            for (int y = 0; y < s.sh; ++y)
                for (int x = 0; x < s.sw; ++x)
                    for (int c = 0; c < 3; ++c)
                        part.At(x, y, c) = src.At(x, y, c);
            const auto ours = PlainResample(KernelAt(k), part, s.dw, s.dh);
            const auto expected = ReferenceResample(KernelAt(k), part, s.dw, s.dh);
            int worst = 0;
            for (size_t i = 0; i < ours.data.size(); ++i)
                worst = std::max(worst, std::abs(int(ours.data[i]) - int(expected.data[i])));
            EXPECT_LE(worst, 1) << KernelAt(k).name << " " << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
        }
}

// Told the image's extent, the engine reads only within it (wrap: and one
// kernel width past it), with the weight of the taps outside moved to the
// pixels the edge rule supplies there: the bytes equal those of reading
// every tap where it falls, however far the source rectangle reaches out.
TEST(KernelResampleEngineTest, TapsOutsideTheImageFoldOntoWhatTheEdgeRuleReads)
{
    struct Case
    {
        int sw, sh;
        double sx, sy, swf, shf;
        int dw, dh;
    };
    const Case cases[] = {
        {12, 9, 0, 0, 12, 9, 37, 20},       // enlargement of the whole image
        {12, 9, -30, -20, 100, 60, 250, 7}, // reaching far out, enlarged and reduced
        {12, 9, 5, 3, 400, 300, 23, 31},
        {3, 2, -1, 0, 5, 2, 40, 9},         // fewer pixels than taps
        {20, 6, -500, 2.5, 1000, 2, 60, 5},
        {1, 1, 0, 0, 1, 1, 5, 3},
        {5, 9, -10, -2000, 20, 4000, 7, 5000}, // several bands over rows that fold back and forth
        {5, 9, -10, -2000, 20, 9000, 7, 900},
    };
    for (int mode : {kEdgeMirror, kEdgeClamp, kEdgeWrap})
        for (int k = 0; k < kResampleKernelCount; ++k)
            for (const Case& c : cases)
            {
                const auto src = Noise<uint8_t>(c.sw, c.sh, 3, c.sw + c.sh, 0, 255);
                PlainRun everywhere;
                everywhere.sourceX = c.sx, everywhere.sourceY = c.sy;
                everywhere.sourceWidth = c.swf, everywhere.sourceHeight = c.shf;
                everywhere.edgeMode = mode;
                PlainRun folded = everywhere;
                folded.extent = true;
                folded.threads = 3;
                const std::string what = std::string(KernelAt(k).name) + " mode " + std::to_string(mode) + " " +
                                         std::to_string(c.sw) + " from " + std::to_string(c.sx) + " -> " +
                                         std::to_string(c.dw);
                const auto expected = PlainResample(KernelAt(k), src, c.dw, c.dh, everywhere);
                ASSERT_EQ(expected.width, c.dw) << what;
                EXPECT_EQ(PlainResample(KernelAt(k), src, c.dw, c.dh, folded).data, expected.data) << what;

                KernelResampleEngine engine;
                ASSERT_TRUE(engine.Setup(KernelAt(k), c.sx, c.sy, c.swf, c.shf, c.dw, c.dh, 3, 8, true, {c.sw, mode},
                                         {c.sh, mode}));
                for (const ResampleAxis* axis : {&engine.Horizontal(), &engine.Vertical()})
                {
                    const int size = axis == &engine.Horizontal() ? c.sw : c.sh;
                    EXPECT_GE(axis->windowStart, 0) << what;
                    EXPECT_LE(axis->windowStart + axis->windowSize, size + (mode == kEdgeWrap ? axis->taps : 0))
                        << what;
                    EXPECT_LE(axis->taps, std::max(size, KernelAt(k).taps)) << what;
                }
            }
}

// Straight alpha: opaque red beside transparent green. Colour is weighted by
// alpha, so no green reaches a visible pixel and the red stays full (its
// premultiplied value rings exactly as the alpha does); opaque images, and
// pixels whose taps are all opaque, come out as without alpha.
TEST(KernelResampleEngineTest, HiddenColourUnderTransparencyDoesNotBleed)
{
    const Size sizes[] = {{16, 6, 53, 19}, {16, 6, 7, 5}, {16, 6, 16, 6}};
    for (int k = 0; k < kResampleKernelCount; ++k)
        for (const Size& s : sizes)
        {
            // samples R, G, B, A; the transparent right half holds green
            PlainImage<uint16_t> src16(s.sw, s.sh, 4);
            PlainImage<uint8_t> src8(s.sw, s.sh, 4);
            for (int y = 0; y < s.sh; ++y)
                for (int x = 0; x < s.sw; ++x)
                {
                    const bool visible = x < s.sw / 2;
                    src16.At(x, y, 0) = visible ? 65535 : 0;
                    src16.At(x, y, 1) = visible ? 0 : 65535;
                    src16.At(x, y, 3) = visible ? 65535 : 0;
                    for (int c = 0; c < 4; ++c)
                        src8.At(x, y, c) = uint8_t(src16.At(x, y, c) >> 8);
                }
            PlainRun run;
            run.alpha = 3;
            run.threads = 2;
            const auto out16 = PlainResample(KernelAt(k), src16, s.dw, s.dh, run);
            const auto out8 = PlainResample(KernelAt(k), src8, s.dw, s.dh, run);
            bool sawEdge = false;
            for (int y = 0; y < s.dh; ++y)
                for (int x = 0; x < s.dw; ++x)
                {
                    const std::string at = std::string(KernelAt(k).name) + " " + std::to_string(s.dw) + " at " +
                                           std::to_string(x) + "," + std::to_string(y);
                    if (out16.At(x, y, 3) > 0)
                    {
                        ASSERT_EQ(out16.At(x, y, 0), 65535) << at;
                        ASSERT_EQ(out16.At(x, y, 1), 0) << at;
                    }
                    if (out8.At(x, y, 3) > 0)
                    {
                        ASSERT_EQ(out8.At(x, y, 0), 255) << at;
                        ASSERT_EQ(out8.At(x, y, 1), 0) << at;
                    }
                    sawEdge |= out16.At(x, y, 3) > 0 && out16.At(x, y, 3) < 65535;
                }
            if (KernelAt(k).kind != ResampleKernelKind::Nearest && s.dw != s.sw)
                EXPECT_TRUE(sawEdge) << KernelAt(k).name << " " << s.dw;
        }

    // opaque pixels: the same bytes as without alpha, over the whole of an
    // opaque image and left of the transparency in one that has some
    auto opaque = Noise<uint16_t>(23, 17, 4, 5, 0, 65535);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x)
            opaque.At(x, y, 3) = 65535;
    auto partly = opaque;
    for (int y = 0; y < 17; ++y)
        for (int x = 15; x < 23; ++x)
            partly.At(x, y, 3) = uint16_t(x * 1000);
    for (int k = 0; k < kResampleKernelCount; ++k)
        for (auto [dw, dh] : {std::pair{61, 40}, std::pair{9, 7}})
        {
            PlainRun withAlpha;
            withAlpha.alpha = 3;
            EXPECT_EQ(PlainResample(KernelAt(k), opaque, dw, dh, withAlpha).data,
                      PlainResample(KernelAt(k), opaque, dw, dh).data)
                << KernelAt(k).name;
            const auto weighted = PlainResample(KernelAt(k), partly, dw, dh, withAlpha);
            const auto plain = PlainResample(KernelAt(k), partly, dw, dh);
            // columns whose taps end before column 15: even the widest kernel here
            // reaches 3 x 23 / 9 < 8 source pixels
            const int clear = int(std::floor((15 - 8 + 0.5) * dw / 23.0)) - 1;
            for (int y = 0; y < dh; ++y)
                for (int x = 0; x < clear; ++x)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_EQ(weighted.At(x, y, c), plain.At(x, y, c)) << KernelAt(k).name << " " << x;
        }
}
