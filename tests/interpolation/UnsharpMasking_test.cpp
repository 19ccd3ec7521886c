// The unsharp-masking filter: its kernel, the pass-through, flat images, the
// halo limiter, exact sums at the strongest settings and the two builds.
#include "interpolation/UnsharpMasking.h"

#include "FilterRun.h"

#include "tessary/RandomGen.h"
#include "tessary/SimdSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using gfxtest::FilterRun;
using gfxtest::MakeImage;
using gfxtest::Sample;

namespace
{

// One set of filter parameters. The tests fill it by position, as in {2, 1, 0} for radius,
// intensity and blur, so the order of the fields must stay.
struct Settings
{
    double radius = 2, intensity = 1, blur = 0;
    int xOffset = 0, yOffset = 0;
};

void Apply(FilterRun& run, const Settings& s)
{
    run.Set("radius", s.radius);
    run.Set("intensity", s.intensity);
    run.Set("blur", s.blur);
    run.SetInt("Xoffset", s.xOffset);
    run.SetInt("Yoffset", s.yOffset);
}

// Runs the filter over the whole image at its own size and format. A caller that passes keep still
// has the filter afterwards and can read its kernel.
std::unique_ptr<IxaImage> Sharpen(IxaImage& source, const Settings& s, FilterRun* keep = nullptr)
{
    FilterRun local(&CreateUnsharpMasking, kUnsharpMaskingDescriptor);
    FilterRun& run = keep ? *keep : local;
    Apply(run, s);
    const int w = source.GetWidth(), h = source.GetHeight();
    return run.Run({&source}, IntRect(0, 0, w, h), w, h, source.GetFormat());
}

// The kernel belongs to the filter that run holds, so run must outlive the returned reference.
// Setup is called once more after the run so that the kernel is read from a filter that is set up;
// the caller then calls Finish.
const std::vector<int32_t>& KernelOf(FilterRun& run, const Settings& s)
{
    auto source = MakeImage(8, 8, PixelFormat(PF_Gray16), [](int, int, int) { return 0; });
    Apply(run, s);
    run.Run({source.get()}, IntRect(0, 0, 8, 8), 8, 8, PixelFormat(PF_Gray16));
    run.filter->Setup(IntRect(0, 0, 8, 8), 8, 8, PixelFormat(PF_Gray16));
    return static_cast<UnsharpMasking*>(run.filter.get())->GetKernel();
}

// The filter's result computed here in 64 bits, edges clamped.
int Reference(const IxaImage& in, const std::vector<int32_t>& kernel, int half, int x, int y, int k)
{
    const int n = 2 * half + 1, w = in.GetWidth(), h = in.GetHeight();
    const int maxValue = in.GetFormat().GetBitsPerSample() == 8 ? 255 : 65535;
    auto at = [&](int dx, int dy)
    { return Sample(in, std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1), k); };
    // A sample of 65535 times a weight of 32769 is already past the signed 32-bit range.
    int64_t acc = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            acc += int64_t(kernel[size_t(i) * n + j]) * at(j - half, i - half);
    // The limiter looks at 5x5 pixels at most, and at fewer when the kernel is smaller: half 1
    // gives 3x3.
    int lo = maxValue, hi = 0;
    for (int i = std::max(-2, -half); i <= std::min(2, half); ++i)
        for (int j = std::max(-2, -half); j <= std::min(2, half); ++j)
        {
            lo = std::min(lo, at(j, i));
            hi = std::max(hi, at(j, i));
        }
    // Weights count in 4096ths, so the shift by 12 returns to sample values. 3276 is about 0.8 and
    // 820 about 0.2; together they make 4096, so a local maximum at full scale gives an upper
    // limit of exactly full scale and no further clamp is needed.
    const int64_t v = acc >> 12, lower = (int64_t(lo) * 3276) >> 12,
                  upper = (int64_t(maxValue) * 820 + int64_t(hi) * 3276) >> 12;
    return int(v < lower ? lower : v > upper ? upper : v);
}

} // namespace

TEST(UnsharpMasking, KernelSumsTo4096)
{
    const struct
    {
        Settings s;
        // Expected reach to each side of the centre: the larger of radius and blur, rounded up.
        // Radius 1.875 gives 2, and radius 0.5 with blur 3 gives 3.
        int half;
    } rows[] = {
        {{2, 1, 0}, 2}, {{10, 1.25, 0}, 10},   {{0.5, 2, 3}, 3},
        {{0, 0, 2}, 2}, {{1.875, 3.75, 0}, 2}, {{50, 10, 10}, 50},
    };
    for (const auto& r : rows)
    {
        FilterRun run(&CreateUnsharpMasking, kUnsharpMaskingDescriptor);
        const std::vector<int32_t>& kernel = KernelOf(run, r.s);
        const int n = 2 * r.half + 1;
        ASSERT_EQ(kernel.size(), size_t(n) * n) << r.s.radius << " " << r.s.blur;
        // 4096 stands for 1.0; only an exact sum keeps flat areas at their value.
        EXPECT_EQ(std::accumulate(kernel.begin(), kernel.end(), int64_t(0)), 4096);
        // symmetric, the centre the largest
        const int32_t centre = kernel[size_t(r.half) * n + r.half];
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
            {
                EXPECT_EQ(kernel[size_t(i) * n + j], kernel[size_t(j) * n + i]);
                // With the diagonal symmetry above, this implies the left-right one too.
                EXPECT_EQ(kernel[size_t(i) * n + j], kernel[size_t(n - 1 - i) * n + j]);
                EXPECT_LE(kernel[size_t(i) * n + j], centre);
            }
        run.filter->Finish();
    }
    // blur alone has no negative weights, sharpening alone none positive off the centre
    FilterRun blur(&CreateUnsharpMasking, kUnsharpMaskingDescriptor),
        sharpen(&CreateUnsharpMasking, kUnsharpMaskingDescriptor);
    for (int32_t w : KernelOf(blur, {2, 0, 2}))
        EXPECT_GE(w, 0);
    const std::vector<int32_t>& s = KernelOf(sharpen, {2, 1, 0});
    for (size_t i = 0; i < s.size(); ++i)
    {
        // The side is odd, so half the count is the centre: 25 weights give index 12, which is row
        // 2, column 2.
        if (i != s.size() / 2)
        {
            EXPECT_LE(s[i], 0);
        }
    }
    blur.filter->Finish();
    sharpen.filter->Finish();
}

TEST(UnsharpMasking, WithoutIntensityAndBlurItCopiesItsInputMoved)
{
    // Each sample has a value of its own, up to 19409, so a wrong column, row or channel shows.
    auto source =
        MakeImage(20, 12, PixelFormat(PF_BGR48), [](int x, int y, int k) { return x * 1000 + y * 37 + k; });
    Settings s;
    s.intensity = 0;
    // Output column x takes source column x + 3, so columns 16 to 19 all repeat the last one.
    s.xOffset = 3;
    s.yOffset = 2;
    auto out = Sharpen(*source, s);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(Sample(*out, x, y, k),
                          Sample(*source, std::min(x + 3, 19), std::min(y + 2, 11), k));
}

TEST(UnsharpMasking, FlatImagesStayFlat)
{
    for (PixelFormat f : {PixelFormat(PF_Gray16), PixelFormat(PF_BGR24), PixelFormat(PF_ARGB64)})
        for (const Settings& s : {Settings{2, 1, 0}, Settings{10, 10, 0}, Settings{3, 2, 5}})
        {
            // Away from both ends of the range, so an error can show in either direction. The
            // limiter leaves such values alone: 201 lies between its limits of 160 and 211.
            const int value = f.GetBitsPerSample() == 8 ? 201 : 54321;
            auto source = MakeImage(30, 20, f, [&](int, int, int) { return value; });
            auto out = Sharpen(*source, s);
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 30; ++x)
                    ASSERT_EQ(Sample(*out, x, y, 0), value) << f.GetName() << " " << s.radius;
        }
}

// A bright line on a dark ground: the dark halo stops at 0.8 of the local
// minimum, the line at 0.8 of the local maximum plus 0.2 of full scale.
TEST(UnsharpMasking, HalosAreCut)
{
    auto source =
        MakeImage(31, 9, PixelFormat(PF_Gray16), [](int x, int, int) { return x == 15 ? 40000 : 10000; });
    Settings s;
    s.intensity = 5;
    auto out = Sharpen(*source, s);
    int low = 65535, high = 0;
    for (int x = 0; x < 31; ++x)
    {
        low = std::min(low, Sample(*out, x, 4, 0));
        high = std::max(high, Sample(*out, x, 4, 0));
    }
    EXPECT_EQ(low, (10000 * 3276) >> 12);
    // This is 45111, above the line's own 40000, so some overshoot is allowed. The sum before the
    // shift, 184778700, still fits an int.
    EXPECT_EQ(high, (65535 * 820 + 40000 * 3276) >> 12);
    // Column 0 is 15 pixels from the line, beyond the kernel's reach of 2.
    EXPECT_EQ(Sample(*out, 0, 4, 0), 10000);
}

// The sums hold at every intensity and radius the descriptor allows: a white
// pixel on black at intensity 10 is the brightest the limiter lets through,
// not a wrapped sum.
TEST(UnsharpMasking, SumsAreExactAtTheStrongestSettings)
{
    auto dot = MakeImage(9, 9, PixelFormat(PF_Gray16),
                         [](int x, int y, int) { return x == 4 && y == 4 ? 65535 : 0; });
    Settings strongest;
    strongest.intensity = 10;
    strongest.radius = 2;
    EXPECT_EQ(Sample(*Sharpen(*dot, strongest), 4, 4, 0), 65535);

    RandomGen random(77);
    auto noise =
        MakeImage(23, 19, PixelFormat(PF_BGR48), [&](int, int, int) { return random.NextBetween(0, 65536); });
    auto noise8 =
        MakeImage(23, 19, PixelFormat(PF_BGR24), [&](int, int, int) { return random.NextBetween(0, 256); });
    // The second setting gives a 21x21 kernel, taller than the 19 rows, so every pixel's sum takes
    // in clamped edges. The third gives 3x3, which shrinks the limiter's window too.
    for (const Settings& s : {Settings{2, 10, 0}, Settings{7.5, 10, 10}, Settings{1, 0.5, 0.5}})
        for (IxaImage* image : {noise.get(), noise8.get()})
            for (bool simd : {false, true})
            {
                // Both builds are held to the same 64-bit reference, so they must also agree with
                // each other.
                SetSimdEnabled(simd);
                FilterRun run(&CreateUnsharpMasking, kUnsharpMaskingDescriptor);
                auto out = Sharpen(*image, s, &run);
                // Sets the kept filter up again for the same area, so that the reference can use
                // its kernel and half size.
                run.filter->Setup(IntRect(0, 0, 23, 19), 23, 19, image->GetFormat());
                const auto* filter = static_cast<UnsharpMasking*>(run.filter.get());
                for (int y = 0; y < 19; ++y)
                    for (int x = 0; x < 23; ++x)
                        for (int k = 0; k < 3; ++k)
                            ASSERT_EQ(Sample(*out, x, y, k),
                                      Reference(*image, filter->GetKernel(), filter->GetHalfSize(), x, y, k))
                                << s.radius << " " << s.intensity << " at " << x << "," << y;
                run.filter->Finish();
            }
    SetSimdEnabled(true);
}

TEST(UnsharpMasking, SourceAreaGrowsByTheReachAndMoves)
{
    FilterRun run(&CreateUnsharpMasking, kUnsharpMaskingDescriptor);
    Apply(run, {2.5, 1, 4, 5, -2});
    std::unique_ptr<GfxFilter> filter(CreateUnsharpMasking(&run.host, -1));
    IntRect rect(10, 10, 20, 5);
    filter->AdjustSourceRect(rect, 0);
    // The reach is 4, from the blur. x becomes 10 - 4 + 5 = 11 and y 10 - 4 - 2 = 4; width and
    // height each grow by 8.
    EXPECT_EQ(rect, IntRect(11, 4, 28, 13));
}
