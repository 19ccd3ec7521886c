// The adaptive scaling filter on images made in code: the geometry of its
// source area, identity without passes for every colour layout, flat images,
// every sample order, the placement of the network's sub-pixels, the same
// bytes on any number of threads, the column table, abort and errors.
#include "interpolation/NeuralEnlarge.h"

#include "interpolation/NeuralPatch.h"

#include "FilterRun.h"
#include "TestManager.h"

#include "gfxlib/GfxScalerFilter.h"
#include "misc/BuiltInScalingNetwork.h"
#include "misc/NeuralNetwork.h"
#include "tessary/SimdSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using gfxtest::FilterRun;
using gfxtest::MakeImage;
using gfxtest::Sample;

namespace
{

// The source size comes first here, while SetScalerParams takes the destination first. Both
// rectangles start at 0, 0.
void SetRects(FilterParams& p, int sw, int sh, int dw, int dh)
{
    SetScalerParams(p, 0, 0, dw, dh, 0, 0, sw, sh);
}

// With keep the run happens in an object of the caller, who can then look at the filter or run it
// again. The descriptor argument has no effect in that case, since the kept object was built with
// its own.
std::unique_ptr<IxaImage> Enlarge(IxaImage& source, int dw, int dh, PixelFormat format,
                                  const char* descriptor = kNeuralEnlargeDescriptor,
                                  FilterRun* keep = nullptr)
{
    FilterRun local(&CreateNeuralEnlarge, descriptor);
    FilterRun& run = keep ? *keep : local;
    SetRects(run.Params(), source.GetWidth(), source.GetHeight(), dw, dh);
    return run.Run({&source}, IntRect(0, 0, dw, dh), dw, dh, format);
}

// A smooth pattern with detail, different per sample.
int Pattern(int x, int y, int k)
{
    // The values stay between 16000 and 47600, clear of both ends of the 16-bit range, and the
    // shift by k gives every sample its own picture.
    return int(30000 + 14000 * std::sin(0.31 * x + 0.7 * k) * std::cos(0.23 * y - 0.4 * k) +
               900 * ((x * 7 + y * 3) % 5));
}

} // namespace

TEST(NeuralEnlarge, SourceAreaHasTheNeighbourhoodMargins)
{
    FilterRun run(&CreateNeuralEnlarge, kNeuralEnlargeDescriptor);
    SetRects(run.Params(), 100, 100, 200, 200);
    // The filter is asked without being set up first, so the source area has to follow from the
    // parameters alone.
    std::unique_ptr<GfxFilter> filter(CreateNeuralEnlarge(&run.host, -1));
    IntRect rect(0, 0, 200, 200);
    filter->AdjustSourceRect(rect, 0);
    // The 100 source pixels gain 9 before and 12 after, which makes 121 and reaches past the image
    // on all sides. In the second case 10 columns from 50 become 5 from 25, and with the margins
    // 26 from 16. The single row still needs one whole source row, hence 1 + 21.
    EXPECT_EQ(rect, IntRect(-9, -9, 121, 121));
    rect = IntRect(50, 20, 10, 1);
    filter->AdjustSourceRect(rect, 0);
    EXPECT_EQ(rect, IntRect(25 - 9, 10 - 9, 5 + 21, 1 + 21));
}

// Without passes the output is the Lagrange interpolation at whole source
// positions, that is the source itself up to the rounding of the chroma.
TEST(NeuralEnlarge, RatioOneGivesTheSourceBackInEveryLayout)
{
    const struct
    {
        const char* name;
        PixelFormat format;
        int tolerance;
    } layouts[] = {
        {"RGB48", PixelFormat(PF_RGB48), 2},
        {"BGR48", PixelFormat(PF_BGR48), 2},
        {"ARGB64", PixelFormat(PF_ARGB64), 2},
        {"CMYK64", PixelFormat(PF_CMYK64), 2},
        {"Gray16", PixelFormat(PF_Gray16), 0},
        {"GrayA16", PixelFormat(PF_GrayA16), 0},
        {"Lab16", PixelFormat::FromLcmsType(lcmsword::Lab_16), 0},
    };
    for (const auto& l : layouts)
    {
        // The odd, unequal sizes would expose a swap of width and height, or a loop that only
        // handles whole groups of pixels.
        auto source = MakeImage(23, 17, l.format, Pattern);
        auto out = Enlarge(*source, 23, 17, l.format);
        const int samples = l.format.GetSamplesPerPixel();
        int worst = 0;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x)
                for (int k = 0; k < samples; ++k)
                    worst = std::max(worst, std::abs(Sample(*out, x, y, k) - Sample(*source, x, y, k)));
        EXPECT_LE(worst, l.tolerance) << l.name;
    }
}

// The network sees the luminance: the same picture stored red first or blue
// first, in the own layouts or as Little CMS words (which report every RGB
// order as blue first), is enlarged to the same colours.
TEST(NeuralEnlarge, EverySampleOrderGivesTheSameColours)
{
    const struct
    {
        const char* name;
        PixelFormat format;
        bool blueFirst;
    } layouts[] = {
        {"BGR48", PixelFormat(PF_BGR48), true},
        {"RGB48", PixelFormat(PF_RGB48), false},
        {"BGR_16", PixelFormat::FromLcmsType(lcmsword::BGR_16), true},
        {"RGB_16", PixelFormat::FromLcmsType(lcmsword::RGB_16), false},
    };
    std::unique_ptr<IxaImage> expect;
    for (const auto& l : layouts)
    {
        // This turns a stored position into a colour number, with 0 for red. In a blue-first
        // layout position 0 is colour 2, so each layout gets the same picture with its samples in
        // its own order.
        const auto colour = [&](int k) { return l.blueFirst ? 2 - k : k; };
        auto source =
            MakeImage(29, 21, l.format, [&](int x, int y, int k) { return Pattern(x, y, colour(k)); });
        auto out = Enlarge(*source, 58, 42, l.format);
        ASSERT_TRUE(out) << l.name;
        // The first layout becomes the reference for the others. It has to be a blue-first one,
        // because the comparison below finds a colour in it at position 2 - colour.
        if (!expect)
        {
            expect = std::move(out);
            continue;
        }
        int differing = 0;
        for (int y = 0; y < 42; ++y)
            for (int x = 0; x < 58; ++x)
                for (int k = 0; k < 3; ++k)
                    differing += Sample(*out, x, y, k) != Sample(*expect, x, y, 2 - colour(k));
        EXPECT_EQ(differing, 0) << l.name;
    }
}

TEST(NeuralEnlarge, FlatImagesStayFlat)
{
    const struct
    {
        // From 20 x 15 these are two and four times on both axes, four times by two, and finally
        // 1.55 by 3.13, where the positions fall between the grid points and the interpolation
        // weights matter.
        int dw, dh;
    } sizes[] = {{40, 30}, {80, 60}, {80, 30}, {31, 47}};
    for (const auto& s : sizes)
        for (PixelFormat f : {PixelFormat(PF_Gray16), PixelFormat(PF_RGB48)})
        {
            auto source = MakeImage(20, 15, f, [](int, int, int k) { return 12345 + 1000 * k; });
            auto out = Enlarge(*source, s.dw, s.dh, f);
            for (int y = 0; y < s.dh; ++y)
                for (int x = 0; x < s.dw; ++x)
                    for (int k = 0; k < f.GetSamplesPerPixel(); ++k)
                    {
                        // grey is exact; colour goes through YCbCr and back
                        const int tolerance = f == PF_Gray16 ? 0 : 2;
                        // A tolerance of 0 demands equality with the first pixel. A small error of
                        // the colour conversion is allowed by the next line, but it must be the
                        // same everywhere.
                        ASSERT_NEAR(Sample(*out, x, y, k), Sample(*out, 0, 0, k), 0) << s.dw << "x" << s.dh;
                        ASSERT_NEAR(Sample(*out, x, y, k), 12345 + 1000 * k, tolerance);
                    }
        }
}

// At exact doublings every destination pixel is one sub-pixel of the pass
// (or the mean of two along an undoubled axis): computed here from the
// patch of its source pixel and the network's own forward pass.
TEST(NeuralEnlarge, SubPixelsComeFromTheirMirroredPatches)
{
    // The switch is global to the process, so it is turned on again at the end of the test.
    SetSimdEnabled(false); // the reference build gives Forward's exact values
    std::unique_ptr<NeuralNetwork> net(LoadNeuralNetwork(BuiltInScalingNetwork, BuiltInScalingNetworkSize));
    ASSERT_NE(net, nullptr);
    const int sw = 16, sh = 12;
    auto source = MakeImage(sw, sh, PixelFormat(PF_Gray16), Pattern);
    // Positions outside the image take the nearest edge pixel, so column -3 reads column 0. The
    // division brings the samples to the range 0 to 1.
    auto lumaAt = [&](int x, int y)
    { return Sample(*source, std::clamp(x, 0, sw - 1), std::clamp(y, 0, sh - 1), 0) / 65535.0; };
    // Computes the four sub-pixels of one source pixel from the 7 x 7 window centred on it. Each
    // sub-pixel combines the network's answers for two of the eight patch variants: number 1 uses
    // variants 2 and 3, which start at values 98 and 147. A flat patch skips the network and takes
    // its centre, value 3 * 7 + 3 = 24.
    auto subPixels = [&](int x, int y, double sub[4])
    {
        double rows[7][7];
        const double* window[7];
        for (int r = 0; r < 7; ++r)
        {
            for (int c = 0; c < 7; ++c)
                rows[r][c] = lumaAt(x + c - 3, y + r - 3);
            window[r] = rows[r];
        }
        NeuralPatch p;
        p.Read(window, 0);
        double variants[8 * NeuralPatch::kSize];
        p.WriteVariants(variants, true);
        for (int s = 0; s < 4; ++s)
            sub[s] = p.flat ? p.values[24]
                            : p.FromPair(net->Forward(&variants[2 * s * 49])[0],
                                         net->Forward(&variants[(2 * s + 1) * 49])[0]);
    };
    const struct
    {
        int fx, fy;
    } factors[] = {{2, 2}, {2, 1}, {1, 2}};
    for (const auto& f : factors)
    {
        auto out = Enlarge(*source, sw * f.fx, sh * f.fy, PixelFormat(PF_Gray16));
        for (int y = 0; y < sh * f.fy; ++y)
            for (int x = 0; x < sw * f.fx; ++x)
            {
                double sub[4];
                subPixels(x / f.fx, y / f.fy, sub);
                const double top[2] = {sub[NeuralPatch::kUpperLeft], sub[NeuralPatch::kUpperRight]};
                const double bottom[2] = {sub[NeuralPatch::kLowerLeft], sub[NeuralPatch::kLowerRight]};
                double v;
                // With both axes doubled, an odd row takes the lower pair and an odd column its
                // right member. If only the width is doubled, the upper and lower sub-pixels of
                // the column are averaged; if only the height is, the left and right ones of the
                // row.
                if (f.fx == 2 && f.fy == 2)
                {
                    const double* row = y % 2 ? bottom : top;
                    v = row[x % 2];
                }
                else if (f.fx == 2)
                    v = (top[x % 2] + bottom[x % 2]) / 2;
                else
                    v = (y % 2 ? (bottom[0] + bottom[1]) / 2 : (top[0] + top[1]) / 2);
                // The interpolation weights add up to 255.999 per axis, so a value passes through
                // that factor twice. For white, 255.999 squared is about 65535.49 and truncates to
                // 65535, the largest sample.
                const int expect = int(std::trunc(double(255.999f) * double(255.999f) * v));
                ASSERT_NEAR(Sample(*out, x, y, 0), expect, 1)
                    << f.fx << "x" << f.fy << " at " << x << "," << y;
            }
    }
    SetSimdEnabled(true);
}

TEST(NeuralEnlarge, ServiceKindRunsTheSameOnTheProcessor)
{
    // The target is three times the width and twice the height, so one axis also goes through
    // interpolation at positions that are not whole.
    auto source = MakeImage(19, 13, PixelFormat(PF_RGB48), Pattern);
    auto a = Enlarge(*source, 57, 26, PixelFormat(PF_RGB48));
    auto b = Enlarge(*source, 57, 26, PixelFormat(PF_RGB48), kNeuralEnlargeServiceDescriptor);
    EXPECT_EQ(std::memcmp(a->GetRow(0), b->GetRow(0), size_t(a->GetByteSize())), 0);
}

// Each part has its own filter and network: the bytes do not depend on the
// threads, and a threaded run equals a direct one.
TEST(NeuralEnlarge, SameBytesOnAnyNumberOfThreads)
{
    auto source = MakeImage(61, 47, PixelFormat(PF_RGB48), Pattern);
    // The sizes cover a plain doubling, a second pass on the width alone (244 / 61 = 4), and
    // ratios that are not whole, about 2.13 by 3.62.
    for (const auto& size : {std::pair{122, 94}, std::pair{244, 94}, std::pair{130, 170}})
    {
        const auto [dw, dh] = size;
        FilterRun direct(&CreateNeuralEnlarge, kNeuralEnlargeDescriptor);
        auto expect = Enlarge(*source, dw, dh, PixelFormat(PF_RGB48), kNeuralEnlargeDescriptor, &direct);
        for (int threads : {1, 3, 8})
        {
            IxaImageAccessor in(source.get(), 0);
            std::unique_ptr<IxaImage> out(IxaImage::New(dw, dh, PixelFormat(PF_RGB48)));
            IxaImageAccessor dest(out.get(), 1);
            gfxtest::TestManager manager(&CreateNeuralEnlarge, kNeuralEnlargeDescriptor, &in);
            SetRects(manager.GetHost()->GetParams(), 61, 47, dw, dh);
            manager.SetThreadCount(threads);
            ASSERT_TRUE(manager.Run(&dest, IntRect(0, 0, dw, dh))) << manager.GetRunError().c_str();
            // Whole buffers are compared byte by byte, without tolerance, so a seam between the
            // parts of two threads would fail even if it were one level high.
            EXPECT_EQ(std::memcmp(out->GetRow(0), expect->GetRow(0), size_t(out->GetByteSize())), 0)
                << dw << "x" << dh << " on " << threads << " threads";
        }
    }
}

TEST(NeuralEnlarge, ColumnTableIsBuiltOncePerSpan)
{
    auto source = MakeImage(20, 20, PixelFormat(PF_Gray16), Pattern);
    FilterRun run(&CreateNeuralEnlarge, kNeuralEnlargeDescriptor);
    Enlarge(*source, 40, 40, PixelFormat(PF_Gray16), kNeuralEnlargeDescriptor, &run);
    // The counter belongs to the filter object and keeps adding up over its runs, so the numbers
    // below are totals, not counts per run.
    auto* filter = static_cast<NeuralEnlarge*>(run.filter.get());
    EXPECT_EQ(filter->GetColumnTableBuilds(), 1); // 40 lines of one span
    auto out = run.Run({source.get()}, IntRect(0, 0, 40, 40), 40, 40, PixelFormat(PF_Gray16));
    EXPECT_EQ(filter->GetColumnTableBuilds(), 2); // a run starts without one
    gfxtest::ImageDestination dest(out.get());
    filter->Setup(IntRect(0, 0, 40, 40), 40, 40, PixelFormat(PF_Gray16));
    // After a new setup the first line builds a table and the second, with the same span, uses it
    // again: the total rises by one for both. A change of the third argument or of the start alone
    // must each cause another build, because the table holds positions for one exact span.
    filter->ProcessLine(0, 5, 40, &dest);
    filter->ProcessLine(0, 6, 40, &dest);
    EXPECT_EQ(filter->GetColumnTableBuilds(), 3);
    filter->ProcessLine(0, 7, 30, &dest);
    EXPECT_EQ(filter->GetColumnTableBuilds(), 4);
    filter->ProcessLine(4, 8, 30, &dest);
    EXPECT_EQ(filter->GetColumnTableBuilds(), 5);
    filter->Finish();
}

TEST(NeuralEnlarge, AbortStopsWithoutWriting)
{
    auto source = MakeImage(20, 20, PixelFormat(PF_Gray16), Pattern);
    FilterRun run(&CreateNeuralEnlarge, kNeuralEnlargeDescriptor);
    SetRects(run.Params(), 20, 20, 80, 80);
    run.host.abortAfter = 3; // inside the first line's source jobs
    run.Run({source.get()}, IntRect(0, 0, 80, 80), 80, 80, PixelFormat(PF_Gray16));
    EXPECT_TRUE(run.filter->IsAborted());
    // The destination counts the writes of each row. A total of 0 shows that the abort also kept
    // the unfinished line from being handed over.
    int written = 0;
    for (int w : run.destination->rowWrites)
        written += w;
    EXPECT_EQ(written, 0);
}

TEST(NeuralEnlarge, RunsWithoutScaleOrInputFail)
{
    auto source = MakeImage(8, 8, PixelFormat(PF_Gray16), Pattern);
    {
        FilterRun run(&CreateNeuralEnlarge, kNeuralEnlargeDescriptor);
        // Only the destination width in the parameters is 0. The output image and the rectangle
        // are a normal 16 x 16, so the failure must come from checking the scale.
        SetRects(run.Params(), 8, 8, 0, 16);
        run.Run({source.get()}, IntRect(0, 0, 16, 16), 16, 16, PixelFormat(PF_Gray16));
        EXPECT_TRUE(run.filter->HasFailed());
    }
    {
        // A new run object is needed, since a failure left over from the first case would make
        // this one pass as well.
        FilterRun run(&CreateNeuralEnlarge, kNeuralEnlargeDescriptor);
        SetRects(run.Params(), 8, 8, 16, 16);
        run.Run({}, IntRect(0, 0, 16, 16), 16, 16, PixelFormat(PF_Gray16));
        EXPECT_TRUE(run.filter->HasFailed());
        EXPECT_NE(std::string(run.filter->GetError().c_str()).find("no input"), std::string::npos);
    }
}
