// Gaussian kernel shape and the row and column convolutions against a
// direct convolution, including the separable 2-D blur against the 2-D sum.
#include "filters/ConvolutionKernel.h"

#include "tessary/SimdSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

// The expected counts follow 2 * ceil(radius) + 1, held between 3 and 121: 2.5 gives 7, 0.0 still
// gives 3, and 60.5 gives 121 instead of 123.
TEST(GaussianKernel, TapCountsSymmetryAndSum)
{
    const struct
    {
        double radius;
        std::size_t taps;
    } cases[] = {{2.5, 7}, {100, 121}, {0.1, 3}, {0.0, 3}, {1.0, 3}, {21, 43}, {60.5, 121}};
    for (const auto& c : cases)
    {
        const std::vector<double> k = GaussianKernel(c.radius);
        ASSERT_EQ(k.size(), c.taps) << c.radius;
        EXPECT_NEAR(std::accumulate(k.begin(), k.end(), 0.0), 1.0, 1e-12) << c.radius;
        for (std::size_t i = 0; i < k.size(); ++i)
            EXPECT_DOUBLE_EQ(k[i], k[k.size() - 1 - i]) << c.radius;
        // Weights must not fall on the way from the first tap to the centre; with the symmetry
        // checked above, this covers the other half too.
        for (std::size_t i = 1; i <= k.size() / 2; ++i)
            EXPECT_LE(k[i - 1], k[i]);
    }
    const std::vector<double> tiny = GaussianKernel(0.1);
    EXPECT_LT(tiny[0], 1e-60); // practically a pass-through
    const std::vector<double> k = GaussianKernel(2.5);
    // Tap 3 is the centre of seven and tap 2 is one step away. Their ratio cancels the
    // normalisation, leaving the bare exponential with 2.5 squared = 6.25 as divisor, about 0.753.
    EXPECT_NEAR(k[2] / k[3], std::exp(-1.7724538509055159 / 6.25), 1e-12);
}

template <typename T> void CheckUniform(int value)
{
    LineConvolver conv;
    conv.SetKernel(GaussianKernel(3.7));
    const int taps = conv.Taps();
    // A row pass reads taps - 1 pixels more than it writes. For 10 output pixels and 9 taps that
    // is 18 input pixels, or 54 samples at three per pixel.
    std::vector<T> in(static_cast<std::size_t>((10 + taps - 1) * 3), T(value));
    std::vector<T> out(30);
    // The choice must be made at compile time: with a plain if, both calls would be compiled for
    // each T, and one of them would get pointers of the wrong type.
    if constexpr (sizeof(T) == 1)
        conv.Row8(3, in.data(), out.data(), 10);
    else
        conv.Row16(3, in.data(), out.data(), 10);
    for (T v : out)
        EXPECT_EQ(int(v), value);
}

TEST(LineConvolver, UniformLinesStayUniform)
{
    // Full scale is the sensitive value: weights adding up to slightly less than 1 would truncate
    // 255 to 254 if the convolver did not compensate.
    CheckUniform<uint8_t>(255);
    CheckUniform<uint8_t>(100);
    CheckUniform<uint8_t>(0);
    CheckUniform<uint16_t>(65535);
    CheckUniform<uint16_t>(12345);
}

// Without a kernel the convolver must act as a single tap of weight one, so a row needs no extra
// input pixels and even 1 and 65535 come back exactly.
TEST(LineConvolver, EmptyKernelIsTheIdentity)
{
    LineConvolver conv;
    conv.SetKernel({});
    EXPECT_EQ(conv.Taps(), 1);
    const uint16_t in[4] = {1, 65535, 300, 7};
    uint16_t out[4];
    conv.Row16(2, in, out, 2);
    // The arrays are copied into vectors because comparing them directly would compare their
    // addresses.
    EXPECT_EQ(std::vector<uint16_t>(out, out + 4), std::vector<uint16_t>(in, in + 4));
}

// A deterministic fixture whose neighbouring samples differ.
std::vector<uint8_t> Pattern(int w, int h, int s)
{
    std::vector<uint8_t> img(static_cast<std::size_t>(w * h * s));
    // Neighbouring indices differ by 138 modulo 251, with a further shift of 31 at each multiple
    // of 13, so a read that is off by one sample gives a different sum.
    for (std::size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<uint8_t>((i * 7919 + (i / 13) * 31) % 251);
    return img;
}

TEST(LineConvolver, RowAndColumnMatchDirectSums)
{
    const int s = 3, w = 17, taps = 7, half = 3;
    LineConvolver conv;
    conv.SetKernel(GaussianKernel(2.5), 0.01);
    const std::vector<double>& k = conv.Kernel();
    // One image serves both passes: 23 pixels wide for the row pass over 17 outputs, and 7 rows
    // high for a single output row of the column pass.
    const std::vector<uint8_t> img = Pattern(w + taps - 1, taps, s);
    std::vector<uint8_t> out(static_cast<std::size_t>(w * s));

    conv.Row8(s, img.data(), out.data(), w);
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < s; ++j)
        {
            // The second argument of SetKernel is an offset as a fraction of full scale, so 0.01
            // adds 2.55 to each 8-bit sum before scaling and truncation.
            double sum = 0.01 * 255;
            for (int t = 0; t < taps; ++t)
                sum += img[static_cast<std::size_t>((i + t) * s + j)] * k[static_cast<std::size_t>(t)];
            // The scale comes before truncation and adds up to 0.99 at the top: a sum of 100.7
            // becomes about 101.09 and yields 101, where plain truncation would yield 100.
            const int expected = std::min(255, static_cast<int>(sum * (255.99 / 255)));
            ASSERT_EQ(out[static_cast<std::size_t>(i * s + j)], expected) << i << " " << j;
        }

    std::vector<const uint8_t*> rows;
    const int stride = (w + taps - 1) * s;
    // The column pass takes one pointer per tap, top row first. Skipping half * s = 9 samples
    // lines its pixels up with the centres of the row pass.
    for (int r = 0; r < taps; ++r)
        rows.push_back(img.data() + r * stride + half * s);
    conv.Column8(s, rows.data(), out.data(), w);
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < s; ++j)
        {
            double sum = 0.01 * 255;
            for (int t = 0; t < taps; ++t)
                sum += rows[static_cast<std::size_t>(t)][i * s + j] * k[static_cast<std::size_t>(t)];
            ASSERT_EQ(out[static_cast<std::size_t>(i * s + j)], std::min(255, static_cast<int>(sum * (255.99 / 255))));
        }
}

TEST(LineConvolver, SeparableBlurMatchesTheTwoDimensionalConvolution)
{
    // Rows first, into an intermediate image, then columns: as the blur
    // filter runs its two passes. Each pass truncates, so +-1 of the direct sum.
    const int s = 1, w = 24, h = 20, taps = 11;
    LineConvolver conv;
    conv.SetKernel(GaussianKernel(4.2));
    ASSERT_EQ(conv.Taps(), taps);
    const std::vector<double>& k = conv.Kernel();
    // Both dimensions carry the margin of 10, giving 34 by 30 input pixels for 24 by 20 outputs.
    const int iw = w + taps - 1, ih = h + taps - 1;
    const std::vector<uint8_t> img = Pattern(iw, ih, s);
    std::vector<uint8_t> mid(static_cast<std::size_t>(w * ih));
    // The row pass covers all 30 input rows, not just 20, because the column pass still needs the
    // margin above and below. The intermediate image is therefore already narrowed but not yet
    // shortened.
    for (int y = 0; y < ih; ++y)
        conv.Row8(s, img.data() + y * iw, mid.data() + y * w, w);
    std::vector<uint8_t> out(static_cast<std::size_t>(w * h));
    std::vector<const uint8_t*> rows(static_cast<std::size_t>(taps));
    for (int y = 0; y < h; ++y)
    {
        // Output row y is built from intermediate rows y to y + 10, so its centre is row y + 5 of
        // the input.
        for (int t = 0; t < taps; ++t)
            rows[static_cast<std::size_t>(t)] = mid.data() + (y + t) * w;
        conv.Column8(s, rows.data(), out.data() + y * w, w);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            double sum = 0;
            for (int ty = 0; ty < taps; ++ty)
                for (int tx = 0; tx < taps; ++tx)
                    sum += img[static_cast<std::size_t>((y + ty) * iw + x + tx)] * k[static_cast<std::size_t>(ty)] *
                           k[static_cast<std::size_t>(tx)];
            EXPECT_NEAR(out[static_cast<std::size_t>(y * w + x)], sum, 1.5) << x << " " << y;
        }
}

} // namespace

namespace {

// The vector build and the reference give the same bytes, for widths around
// the vector and block sizes and for both sample sizes.
TEST(LineConvolver, VectorAndReferenceBuildsAgree)
{
    const std::vector<double> kernel = GaussianKernel(6.3);
    for (int width : {1, 3, 7, 17, 63, 65, 171, 700})
        for (int s : {1, 3, 4})
        {
            const int taps = static_cast<int>(kernel.size());
            // The buffer holds taps rows of width + taps - 1 pixels. That covers the row pass,
            // which reads one such row, and the column pass, which reads taps rows packed width *
            // s samples apart.
            std::vector<uint16_t> in16(static_cast<size_t>((width + taps - 1) * s * taps));
            std::vector<uint8_t> in8(in16.size());
            for (size_t i = 0; i < in16.size(); ++i)
            {
                in16[i] = static_cast<uint16_t>((i * 40503u) ^ (i >> 3));
                // Keeping bits 5 to 12 of the 16-bit value gives the 8-bit buffer its own pattern
                // over the whole byte range.
                in8[i] = static_cast<uint8_t>(in16[i] >> 5);
            }
            std::vector<const uint8_t*> rows8;
            std::vector<const uint16_t*> rows16;
            for (int k = 0; k < taps; ++k)
            {
                rows8.push_back(in8.data() + size_t(k) * width * s);
                rows16.push_back(in16.data() + size_t(k) * width * s);
            }
            std::vector<uint8_t> out8[2];
            std::vector<uint16_t> out16[2];
            for (int simd = 0; simd < 2; ++simd)
            {
                // The switch is set before the convolver exists and gets its kernel, so creation,
                // SetKernel and the four passes of one round all run under the same setting.
                SetSimdEnabled(simd == 1);
                LineConvolver conv;
                conv.SetKernel(kernel, 0.002);
                std::vector<uint8_t> r8(size_t(width) * s), c8(r8.size());
                std::vector<uint16_t> r16(r8.size()), c16(r8.size());
                conv.Row8(s, in8.data(), r8.data(), width);
                conv.Column8(s, rows8.data(), c8.data(), width);
                conv.Row16(s, in16.data(), r16.data(), width);
                conv.Column16(s, rows16.data(), c16.data(), width);
                out8[simd] = r8;
                // Row and column results are joined into one buffer, so a single comparison per
                // sample size covers both passes.
                out8[simd].insert(out8[simd].end(), c8.begin(), c8.end());
                out16[simd] = r16;
                out16[simd].insert(out16[simd].end(), c16.begin(), c16.end());
            }
            EXPECT_EQ(out8[0], out8[1]) << width << " " << s;
            EXPECT_EQ(out16[0], out16[1]) << width << " " << s;
        }
}

// Rows widened once and kept in the ring while the pass slides down give the
// bytes of the pass over the samples themselves, in both builds.
TEST(LineConvolver, WideRowsGiveTheBytesOfTheSamples)
{
    const std::vector<double> kernel = GaussianKernel(4.2);
    const int taps = static_cast<int>(kernel.size()), width = 37, s = 3, height = 40;
    // Forty rows are enough for the largest start used below: y = 18 with 11 taps ends at row 28.
    std::vector<uint8_t> image8(size_t(width) * s * height);
    std::vector<uint16_t> image16(image8.size());
    for (size_t i = 0; i < image8.size(); ++i)
    {
        image16[i] = static_cast<uint16_t>((i * 2654435761u) >> 7);
        image8[i] = static_cast<uint8_t>(image16[i] >> 8);
    }
    for (int simd = 0; simd < 2; ++simd)
    {
        SetSimdEnabled(simd == 1);
        LineConvolver conv;
        conv.SetKernel(kernel, 0.001);
        // These live outside the loop over y so that widened rows carry over between steps. From y
        // = 0 to 1 ten of the eleven rows can be reused, while from 3 to 17 and from 18 back to 5
        // none can. A row kept too long would then show as wrong bytes.
        WideRows wide8, wide16;
        // Down the image one row at a time, then a jump back up.
        for (int y : {0, 1, 2, 3, 17, 18, 5})
        {
            std::vector<const uint8_t*> rows8;
            std::vector<const uint16_t*> rows16;
            for (int k = 0; k < taps; ++k)
            {
                rows8.push_back(image8.data() + size_t(y + k) * width * s);
                rows16.push_back(image16.data() + size_t(y + k) * width * s);
            }
            std::vector<uint8_t> direct8(size_t(width) * s), fromWide8(direct8.size());
            std::vector<uint16_t> direct16(direct8.size()), fromWide16(direct8.size());
            conv.Column8(s, rows8.data(), direct8.data(), width);
            // Get receives the row pointers together with y, the number of the first row, and its
            // result replaces the pointers in the column pass. Kernel and offset are the same as
            // in the direct call, so the bytes must match exactly.
            conv.ColumnWide8(s, wide8.Get(rows8.data(), y, taps, 0, int64_t(width) * s), fromWide8.data(), width);
            conv.Column16(s, rows16.data(), direct16.data(), width);
            conv.ColumnWide16(s, wide16.Get(rows16.data(), y, taps, 0, int64_t(width) * s), fromWide16.data(),
                              width);
            ASSERT_EQ(direct8, fromWide8) << "row " << y;
            ASSERT_EQ(direct16, fromWide16) << "row " << y;
        }
    }
    // The switch outlives this test, so it is left on for whatever runs next.
    SetSimdEnabled(true);
}

} // namespace
