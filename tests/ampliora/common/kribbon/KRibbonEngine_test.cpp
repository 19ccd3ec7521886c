/*
 * Runs the enlarging and reducing engine end to end on small computed images and compares the rows
 * it writes with expected values, with a double-precision interpolation, or with another run of
 * the engine. Most tests build an image with MakeImage, set options in a PlainRun and let RunPlain
 * return the result. Tests of refusal, progress and stopping build a PlainParams themselves, call
 * KRibbonEngineRun and then read the counters it leaves there. Equality between runs is exact, so
 * threads, resuming and the SIMD switch may not change a single bit.
 */
#include "PlainParams.h"

#include "kribbon/KRibbonTables.h"

#include "tessary/SimdSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{

// Texture, a slanted edge with stairs and flat areas: every pass has work.
int Scene(int x, int y, int k)
{
    // Unsigned products wrap by definition, so the hash is the same on every platform, and the
    // remainder below turns it into noise of -4 .. 4.
    const uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(k) * 97u;
    const int noise = int((h >> 13) % 9) - 4;
    if (x * 3 > y + 40)
        return 60 + 10 * k + noise;
    // The wave spans 90 .. 210 and the noise adds at most 4 either way, so no sample leaves the
    // byte range.
    return int(150 + 60 * std::sin(x / 4.0 + k) * std::cos(y / 6.0)) + noise;
}

// Every expected band width is the source width plus 64, rounded up to a multiple of 8: 100 gives
// 164 and then 168, while 8 gives 72 at once.
TEST(KRibbonEngineTest, SetUpValuesFollowTheSizes)
{
    struct Case
    {
        int sw, sh, dw, dh;
        int bandWidth, bandHeight, phaseBits;
        bool reduction;
    };
    // The first two cases differ only in destination height and keep 8 phase bits, whereas 100 x
    // 20 to 100 x 40, with its width unchanged, has 7.
    const Case cases[] = {
        {100, 100, 200, 200, 168, 168, 8, false},     {100, 100, 200, 800, 168, 168, 8, false},
        {1000, 1000, 2000, 2000, 1064, 80, 8, false}, {10, 10, 20, 20, 80, 80, 8, false},
        {100, 100, 50, 50, 168, 168, 7, true},        {8, 8, 8000, 8000, 72, 80, 14, false},
        {100, 20, 100, 40, 168, 88, 7, false},        {3000, 400, 6000, 800, 3064, 80, 8, false},
    };
    // No pixels are needed: the source size comes from the rectangle set by hand for each case.
    PlainImage none;
    for (const Case& c : cases)
    {
        PlainParams params(none, 3, c.dw, c.dh);
        params.sourceRect = FloatRect(0, 0, float(c.sw), float(c.sh));
        const KRibbonGeometry g = ComputeKRibbonGeometry(params);
        EXPECT_TRUE(g.valid);
        EXPECT_EQ(g.bandWidth, c.bandWidth) << c.sw << "x" << c.sh;
        EXPECT_EQ(g.bandHeight, c.bandHeight) << c.sw << "x" << c.sh;
        EXPECT_EQ(g.phaseBits, c.phaseBits) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
        EXPECT_EQ(g.reduction, c.reduction);
    }
}

TEST(KRibbonEngineTest, RefusedGeometryWritesNothing)
{
    const PlainImage source(16, 16, 0x404040);
    // NaN compares false with everything, so a check of the form "size <= 0" alone would let the
    // third rectangle through.
    const FloatRect bad[] = {FloatRect(0, 0, 0, 16), FloatRect(0, 0, 16, -1), FloatRect(0, 0, NAN, 16),
                             FloatRect(INFINITY, 0, 16, 16)};
    for (const FloatRect& r : bad)
    {
        PlainParams params(source, 3, 32, 32);
        params.sourceRect = r;
        EXPECT_FALSE(KRibbonEngineRun(params, kKRibbonModeKRibbon, nullptr));
        EXPECT_TRUE(params.written.empty());
    }
    // A pixel packs 8 bits per channel into 32 bits, which leaves no room for a fifth channel.
    PlainParams fiveChannels(source, 5, 32, 32);
    EXPECT_FALSE(KRibbonEngineRun(fiveChannels, kKRibbonModeKRibbon, nullptr));
}

TEST(KRibbonEngineTest, UniformImagesStayUniform)
{
    struct Case
    {
        int channels, dw, dh;
        bool antiAlias;
        int detail;
        float sensitivity;
    };
    const Case cases[] = {
        {3, 64, 64, false, 0, 0.2304f}, {3, 105, 77, true, 40, 0.2304f}, {1, 40, 90, false, 2, 0},
        {4, 64, 48, true, 0, 1.5f},     {3, 20, 15, false, 10, 0.5f}, // a reduction
    };
    for (const Case& c : cases)
        for (int value : {0, 37, 200, 255})
        {
            // The channels differ by one level, so mixed-up channels would show. For value 0 the
            // later channels would be negative, and the expectation below takes them as 0.
            const PlainImage source =
                MakeImage(32, 32, c.channels, [&](int, int, int k) { return value - k; });
            PlainRun run;
            run.antiAlias = c.antiAlias;
            run.detail = c.detail;
            run.sensitivity = c.sensitivity;
            const PlainImage out = RunPlain(source, c.channels, c.dw, c.dh, run);
            for (int k = 0; k < c.channels; ++k)
            {
                // The level may be off by one from fixed-point rounding, but all pixels must share
                // the same error, or a flat area would show a pattern.
                const int first = out.Sample(0, 0, k);
                EXPECT_NEAR(first, std::max(value - k, 0), 1);
                for (uint32_t p : out.pixels)
                    ASSERT_EQ(int((p >> (8 * k)) & 0xFF), first) << value << " channel " << k;
            }
            // Four channels fill the word: there is nothing left to test, and a shift by 32 would
            // be undefined.
            if (c.channels < 4)
            {
                for (uint32_t p : out.pixels)
                    ASSERT_EQ(p >> (8 * c.channels), 0u) << "samples beyond the channels stay 0";
            }
        }
}

// A direct four-point Lagrange interpolation at the centre mapping of each
// destination pixel, in double precision, edge pixels repeated.
double Lagrange(const PlainImage& src, double x, double y, int k)
{
    // The kernel is 1 at distance 0 and 0 at distances 1 and 2, so a point on a source pixel
    // returns that pixel. Halfway between two pixels the distances 0.5 and 1.5 weigh 9/16 and
    // -1/16, and the four taps sum to 1.
    auto weight = [](double t)
    {
        t = std::fabs(t);
        return t < 1   ? 0.5 * t * t * t - t * t - 0.5 * t + 1
               : t < 2 ? -t * t * t / 6 + t * t - 11 * t / 6 + 1
                       : 0.0;
    };
    // The point lies between taps 0 and 1 of the four. Taps -1 and 2 can fall outside the image,
    // which is why the indices are clamped.
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    double sum = 0;
    for (int r = -1; r <= 2; ++r)
        for (int c = -1; c <= 2; ++c)
            sum += weight(y - (y0 + r)) * weight(x - (x0 + c)) *
                   src.Sample(std::clamp(x0 + c, 0, src.width - 1), std::clamp(y0 + r, 0, src.height - 1), k);
    return sum;
}

TEST(KRibbonEngineTest, ReductionIsTheLagrangeCubic)
{
    const PlainImage source = MakeImage(
        90, 70, 3,
        [](int x, int y, int k) { return 128 + int(100 * std::sin(x / 9.0 + k) * std::cos(y / 7.0)); });
    // The middle size keeps all 70 rows, so the row position is a whole number and only the width
    // is interpolated.
    for (const auto& [dw, dh] : {std::pair{45, 35}, std::pair{30, 70}, std::pair{61, 20}})
    {
        PlainRun run;
        run.detail = 0;
        const PlainImage out = RunPlain(source, 3, dw, dh, run);
        int worst = 0;
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x)
                for (int k = 0; k < 3; ++k)
                {
                    // Pixel centres are mapped onto each other: with 90 columns reduced to 45,
                    // column 0 lands at 0.5 * 2 - 0.5 = 0.5, halfway between source columns 0 and
                    // 1.
                    const double sx = (x + 0.5) * 90.0 / dw - 0.5, sy = (y + 0.5) * 70.0 / dh - 0.5;
                    // The negative outer weights can overshoot the source levels, so the reference
                    // is limited to the byte range as the output is.
                    const double want = std::clamp(Lagrange(source, sx, sy, k), 0.0, 255.0);
                    // The error is rounded before the comparison, so a difference of 1.4 still
                    // counts as 1.
                    worst = std::max(worst, int(std::lround(std::fabs(out.Sample(x, y, k) - want))));
                }
        EXPECT_LE(worst, 1) << dw << "x" << dh;
    }
}

// Turns on the optional stages together, so that the runs compared below also depend on the noise
// and the edge weights.
PlainRun FullRun()
{
    PlainRun run;
    run.antiAlias = true;
    run.detail = 12;
    run.laplaceWeight = 0.6f;
    run.gradientWeight = 0.7f;
    return run;
}

TEST(KRibbonEngineTest, ResumedAndThreadedRunsEqualOneWholeRun)
{
    // sources tall enough that the band moves several times: a slight
    // enlargement, and a narrow strip reduced in height
    struct Case
    {
        int sw, sh, dw, dh;
        std::vector<int> starts;
    };
    // The first list resumes at the second row, in the middle and at the very last row of 1320.
    const Case cases[] = {{300, 1200, 330, 1320, {1, 777, 1319}}, {64, 6000, 80, 1500, {300, 1001}}};
    for (const Case& c : cases)
    {
        const PlainImage source = MakeImage(c.sw, c.sh, 3, Scene);
        const PlainImage whole = RunPlain(source, 3, c.dw, c.dh, FullRun());

        PlainRun threaded = FullRun();
        threaded.threads = 5;
        EXPECT_TRUE(RunPlain(source, 3, c.dw, c.dh, threaded) == whole) << "5 threads";

        for (int start : c.starts)
        {
            PlainRun resumed = FullRun();
            resumed.startRow = start;
            resumed.threads = 3;
            const PlainImage part = RunPlain(source, 3, c.dw, c.dh, resumed);
            // Only the rows from the start row on are compared, as a resumed run does not produce
            // those above it.
            EXPECT_TRUE(std::equal(part.pixels.begin() + size_t(start) * c.dw, part.pixels.end(),
                                   whole.pixels.begin() + size_t(start) * c.dw))
                << "resumed at " << start;
        }
    }
}

TEST(KRibbonEngineTest, VectorAndReferenceBuildsAgreeOnEveryPath)
{
    const PlainImage source = MakeImage(97, 61, 4, Scene);
    struct Case
    {
        int channels, dw, dh;
        bool antiAlias;
        int detail;
    };
    for (const Case& c : {Case{4, 301, 180, true, 40}, Case{1, 200, 61, false, 8}, Case{3, 50, 40, true, 20},
                          Case{2, 97, 200, false, 0}})
    {
        PlainRun run;
        run.antiAlias = c.antiAlias;
        run.detail = c.detail;
        const PlainImage vector = RunPlain(source, c.channels, c.dw, c.dh, run);
        // The switch belongs to no run, so it has to be back on before the next case. Left off,
        // that case would compare the reference with itself.
        SetSimdEnabled(false);
        const PlainImage reference = RunPlain(source, c.channels, c.dw, c.dh, run);
        SetSimdEnabled(true);
        EXPECT_TRUE(vector == reference) << c.channels << " channels to " << c.dw << "x" << c.dh;
    }
}

TEST(KRibbonEngineTest, RowsGoOutInOrderAndStopsAreHonoured)
{
    const PlainImage source = MakeImage(40, 30, 3, Scene);
    {
        // Without workers, each of the 60 rows must be written once and in ascending order, and
        // progress counts destination pixels.
        PlainParams params(source, 3, 80, 60);
        EXPECT_TRUE(KRibbonEngineRun(params, kKRibbonModeKRibbon, nullptr));
        ASSERT_EQ(params.written.size(), 60u);
        for (int i = 0; i < 60; ++i)
            EXPECT_EQ(params.written[size_t(i)], i);
        EXPECT_EQ(params.startRow, 60);
        EXPECT_EQ(params.progress.pixelsDone, params.progress.pixelsTotal);
        EXPECT_EQ(params.progress.pixelsTotal, 80u * 60u);
    }
    {
        // an abort, asked between pieces of about a million pixels; the rows
        // written stay counted
        PlainParams params(source, 3, 2000, 1200);
        // The image has 2.4 million pixels, so a piece boundary falls well before the last row.
        // The exact stopping row is left open; what must hold is that startRow equals the rows
        // written.
        params.abortAfterRows = 1;
        WorkerGroup workers(2);
        KRibbonEngineRun(params, kKRibbonModeKRibbon, &workers);
        EXPECT_GT(params.startRow, 0);
        EXPECT_LT(params.startRow, 1200);
        EXPECT_EQ(size_t(params.startRow), params.written.size());
    }
    {
        // a write that says stop
        PlainParams params(source, 3, 80, 60);
        // The tenth write is recorded and then says stop, which gives 10 written rows but a
        // startRow of 9, so a resumed run would write that row again.
        params.failWriteAt = 10;
        KRibbonEngineRun(params, kKRibbonModeKRibbon, nullptr);
        EXPECT_EQ(params.written.size(), 10u);
        EXPECT_EQ(params.startRow, 9) << "the row whose write said stop is not counted";
    }
    {
        PlainParams params(source, 3, 80, 60);
        params.failReadAt = 5;
        KRibbonEngineRun(params, kKRibbonModeKRibbon, nullptr);
        EXPECT_TRUE(params.written.empty());
        EXPECT_EQ(params.startRow, 0);
    }
    {
        // everything already in place: nothing is read or written
        PlainParams params(source, 3, 80, 60);
        // A start row equal to the destination height is a finished job and therefore a success,
        // not an error.
        params.startRow = 60;
        EXPECT_TRUE(KRibbonEngineRun(params, kKRibbonModeKRibbon, nullptr));
        EXPECT_TRUE(params.written.empty());
        EXPECT_EQ(params.rowsRead, 0);
        EXPECT_EQ(params.startRow, 60);
    }
}

TEST(KRibbonEngineTest, RunsAtOnceDoNotDisturbEachOther)
{
    const PlainImage a = MakeImage(120, 90, 3, Scene);
    const PlainImage b = MakeImage(70, 130, 4, [](int x, int y, int k) { return Scene(y, x, k); });
    PlainRun run = FullRun();
    // The expected images are made one after the other, before any thread starts.
    const PlainImage wantA = RunPlain(a, 3, 300, 200, run);
    const PlainImage wantB = RunPlain(b, 4, 50, 90, run);
    PlainImage gotA[3], gotB[3];
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
    {
        // The index is captured by value because the loop changes it while the thread runs. Each
        // thread writes its own array element, so no lock is needed.
        threads.emplace_back(
            [&, i]
            {
                PlainRun r = run;
                r.threads = 2;
                gotA[i] = RunPlain(a, 3, 300, 200, r);
            });
        threads.emplace_back([&, i] { gotB[i] = RunPlain(b, 4, 50, 90, run); });
    }
    // The results may be read only after the joins, and destroying a thread that is still joinable
    // would end the process.
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(gotA[i] == wantA);
        EXPECT_TRUE(gotB[i] == wantB);
    }
}

TEST(KRibbonEngineTest, ArtificialDetailAddsNoiseOnlyWhereThereIsDetail)
{
    // left half textured, right half flat
    const PlainImage source = MakeImage(
        64, 64, 3,
        [](int x, int y, int k)
        { return x < 32 ? 128 + int(((uint32_t(x * 7 + y * 13 + k) * 2654435761u) >> 24) % 24) - 12 : 90; });
    PlainRun plain;
    PlainRun noisy;
    noisy.detail = 40;
    const PlainImage a = RunPlain(source, 3, 256, 256, plain);
    const PlainImage b = RunPlain(source, 3, 256, 256, noisy);
    int changedTexture = 0, changedFlat = 0;
    // At four times the size the border at source column 32 lands at column 128. Columns 112 ..
    // 144 mix both halves, so a change there adds 0, while one at column 100 adds 1 to the texture
    // count.
    for (int y = 40; y < 216; ++y)
        for (int x = 16; x < 240; ++x)
            if (a.At(x, y) != b.At(x, y))
                (x < 112 ? changedTexture : changedFlat) += x < 112 || x > 144;
    EXPECT_GT(changedTexture, 1000);
    EXPECT_EQ(changedFlat, 0);
    EXPECT_TRUE(RunPlain(source, 3, 256, 256, noisy) == b) << "the same noise on every run";
}

} // namespace
