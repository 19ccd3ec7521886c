/*
 * Feeds rows to UnsharpMaskPostProcess and checks what reaches its destination accessor. The
 * settings come first, then Setup with the rectangle and format, then the rows from top to bottom
 * through ProcessLine or ProcessLines, and Release at the end of a run. RecordingAccessor keeps
 * the output lines in order, so both their position and their bytes can be compared.
 * ReferenceSharpen works out the expected image separately, taking just the weights and the amount
 * from the object under test. The last test checks the dither table and the noise function on
 * their own.
 */
#include "RecordingAccessor.h"

#include "filters/DitherNoise.h"
#include "resamplers/UnsharpMaskPostProcess.h"
#include "resamplers/WorkerGroup.h"

#include "gfxlib/IxaImageAccessor.h"
#include "tessary/IxaImage.h"
#include "tessary/RandomGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const PixelFormat kGray16(PF_Gray16);
const PixelFormat kRgb16(PF_RGB48);
const PixelFormat kRgb8(PF_RGB24);

// The byte count must be a multiple of sizeof(T), since the copy takes all the bytes while the
// vector's size is rounded down.
template <class T> std::vector<T> Samples(const RecordingAccessor::Line& line)
{
    std::vector<T> v(line.bytes.size() / sizeof(T));
    std::memcpy(v.data(), line.bytes.data(), line.bytes.size());
    return v;
}

// The sharpened image by the definition, in double precision over the
// post-process's own Gaussian weights and amount: edge rows and columns
// repeat; the identity plus intensity times the identity less the blur; the
// 5 x 5 limiter in integers.
std::vector<uint16_t> ReferenceSharpen(const std::vector<uint16_t>& img, int w, int h, int s,
                                       const std::vector<int32_t>& gauss, int32_t amount)
{
    const int n = int(gauss.size()), e = n / 2;
    // The amount is fixed point with 12 fraction bits: 3072 stands for 0.75.
    const double a = amount / 4096.0;
    std::vector<double> g(gauss.begin(), gauss.end());
    const double sum = 16384;
    // Clamping the coordinates repeats the edge rows and columns, so the loops below can reach
    // past the image.
    auto at = [&](int x, int y, int k) {
        return int64_t(img[(size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)) * s + k]);
    };
    std::vector<uint16_t> out(img.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < s; ++k)
            {
                double blur = 0;
                // Sums the full n x n square with products of two weights, so nothing is rounded
                // between a row pass and a column pass. Each weight is out of 16384, hence the
                // division by the square of that.
                for (int u = 0; u < n; ++u)
                    for (int v = 0; v < n; ++v)
                        blur += g[u] * g[v] / (sum * sum) * double(at(x + v - e, y + u - e, k));
                const double c = double(at(x, y, k));
                int64_t lo = 65535, hi = 0;
                // The limiter's rows are cut to those the blur holds, its columns are not: with e
                // = 1 it spans three rows but still five columns.
                for (int u = std::max(0, e - 2); u <= std::min(n - 1, e + 2); ++u)
                    for (int v = e - 2; v <= e + 2; ++v)
                    {
                        // x + v is an index into a line padded by e pixels at both ends. With e =
                        // 1, x = 0 and v = -1 it would fall before the padding, so that column is
                        // skipped.
                        if (x + v < 0 || x + v >= w + 2 * e) // cut to the padded line
                            continue;
                        lo = std::min(lo, at(x + v - e, y + u - e, k));
                        hi = std::max(hi, at(x + v - e, y + u - e, k));
                    }
                const int64_t value = std::llround(c + a * (c - blur));
                // The limits are about 0.8 of the lowest neighbour and 0.8 of the highest plus 0.2
                // of full scale. As 3276 + 820 = 4096, the upper limit is exactly 65535 when hi is
                // 65535, so the result always fits in 16 bits. As lo is never above hi, the limits
                // are in the order that std::clamp requires.
                const int64_t lower = (3276 * lo) >> 12, upper = (3276 * hi + 820 * 65535) >> 12;
                out[(size_t(y) * w + x) * s + k] = uint16_t(std::clamp(value, lower, upper));
            }
    return out;
}

// The image holds just the rectangle's own rows, packed without gaps; its row 0 is handed over as
// row rect.y. Radius, intensity, dither and workers must be set before the call, because Setup is
// called here.
void RunLines(UnsharpMaskPostProcess& usm, const IntRect& rect, const PixelFormat& format,
              const std::vector<uint8_t>& image)
{
    usm.Setup(rect, format);
    const int64_t rowBytes = int64_t(rect.width) * format.GetBytesPerPixel();
    for (int r = 0; r < rect.height; ++r)
        usm.ProcessLine(rect.y + r, rect.width, image.data() + r * rowBytes);
    usm.Release();
}

template <class T> std::vector<uint8_t> Bytes(const std::vector<T>& v)
{
    std::vector<uint8_t> b(v.size() * sizeof(T));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

} // namespace

TEST(UnsharpMaskPostProcessTest, HalfSizeFromTheRadius)
{
    // The expected half sizes are the radius rounded up, with 64 for the huge one. Radii below
    // 0.01 and those that are not finite leave the sharpening off.
    const struct
    {
        double radius;
        bool active;
        int half;
    } cases[] = {{0.0099, false, 0}, {0.01, true, 1}, {1.875, true, 2}, {2.5, true, 3}, {7.5, true, 8},
                 {NAN, false, 0},    {INFINITY, false, 0}, {1e9, true, 64}};
    for (const auto& c : cases)
    {
        // 200 rows are more than the largest half size of 64; a rectangle no higher than the half
        // size would pass through and report inactive. The width of 50 is deliberately allowed to
        // be smaller than that half size.
        RecordingAccessor dest(50, 200, kGray16);
        UnsharpMaskPostProcess usm(&dest);
        usm.SetRadius(c.radius);
        // With an intensity above zero, the radius alone decides whether the sharpening is active.
        usm.SetIntensity(0.75);
        usm.Setup(IntRect(0, 0, 50, 200), kGray16);
        EXPECT_EQ(usm.IsActive(), c.active) << c.radius;
        EXPECT_EQ(usm.GetHalfSize(), c.half) << c.radius;
    }
}

// The blur's weights: the Gaussian of the radius in 14 bits, summing to
// exactly 16384; the intensity in 12 bits.
TEST(UnsharpMaskPostProcessTest, GaussianFollowsItsFormula)
{
    for (double radius : {0.6, 1.875, 7.5})
    {
        RecordingAccessor dest(50, 50, kGray16);
        UnsharpMaskPostProcess usm(&dest);
        usm.SetRadius(radius);
        usm.SetIntensity(0.75);
        usm.Setup(IntRect(0, 0, 50, 50), kGray16);
        const std::vector<int32_t>& g = usm.GetGaussian();
        const int e = usm.GetHalfSize(), n = 2 * e + 1;
        ASSERT_EQ(g.size(), size_t(n));
        double sum = 0;
        // The sum normalises the curve exp(-3 d^2 / radius^2), which has fallen to about 0.05 at a
        // distance of one radius.
        for (int i = 0; i < n; ++i)
            sum += std::exp(-3.0 / (radius * radius) * (i - e) * (i - e));
        int32_t total = 0;
        for (int i = 0; i < n; ++i)
        {
            const double expected = 16384 * std::exp(-3.0 / (radius * radius) * (i - e) * (i - e)) / sum;
            // The outer weights are plain roundings, off by at most half a unit. The centre one
            // makes the total exact and so takes up their errors, at most 2e * 0.5 = e units,
            // which n covers.
            EXPECT_NEAR(g[i], expected, i == e ? n : 0.5) << radius << " weight " << i;
            total += g[i];
        }
        EXPECT_EQ(total, 16384);
        EXPECT_EQ(g, std::vector<int32_t>(g.rbegin(), g.rend())) << "symmetric";
        // 0.75 * 4096 = 3072.
        EXPECT_EQ(usm.GetAmount(), 3072);
    }
}

// With e = 2: rows 0 and 1 write nothing, row k writes row k - 2, the last
// row writes the last three; every row once, in order.
TEST(UnsharpMaskPostProcessTest, LinesComeOutTwoLateAndAllOnce)
{
    // 3 is the lowest height that is still sharpened with a half size of 2; there the last row is
    // also the first to write anything.
    for (int height : {3, 4, 9})
    {
        RecordingAccessor dest(7, height, kGray16);
        UnsharpMaskPostProcess usm(&dest);
        usm.SetRadius(1.875);
        usm.SetIntensity(0.75);
        usm.Setup(IntRect(3, 10, 7, height), kGray16);
        ASSERT_TRUE(usm.IsActive());
        std::vector<uint16_t> line(7, 1000);
        for (int r = 0; r < height; ++r)
        {
            const size_t before = dest.lines.size();
            usm.ProcessLine(10 + r, 7, line.data());
            const size_t written = dest.lines.size() - before;
            // For height 4 the counts are 0, 0, 1 and 3. Release is not called in this test, so
            // the last ProcessLine itself must write out the rows still held back.
            EXPECT_EQ(written, r < 2 ? 0u : (r == height - 1 ? 3u : 1u)) << "height " << height << " row " << r;
        }
        ASSERT_EQ(dest.lines.size(), size_t(height));
        for (int r = 0; r < height; ++r)
        {
            EXPECT_EQ(dest.lines[r].y, 10 + r);
            EXPECT_EQ(dest.lines[r].x, 3);
        }
    }
}

// Rectangles no higher than the half size pass through, every row once.
TEST(UnsharpMaskPostProcessTest, ShortRectanglesPassThrough)
{
    for (int height : {1, 2})
    {
        RecordingAccessor dest(5, height, kGray16);
        UnsharpMaskPostProcess usm(&dest);
        usm.SetRadius(1.875);
        // A strong intensity on uneven data would change the samples if these rows were sharpened
        // after all.
        usm.SetIntensity(3);
        std::vector<uint16_t> image(5 * height);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = uint16_t(i * 5000);
        RunLines(usm, IntRect(0, 0, 5, height), kGray16, Bytes(image));
        EXPECT_FALSE(usm.IsActive());
        ASSERT_EQ(dest.lines.size(), size_t(height));
        for (int r = 0; r < height; ++r)
            EXPECT_EQ(Samples<uint16_t>(dest.lines[r]), std::vector<uint16_t>(image.begin() + 5 * r, image.begin() + 5 * r + 5));
    }
}

// Random 16-bit RGB against the definition over the same weights, up to the
// largest intensity and a wide radius, alone and in batches on workers: the
// two roundings of the blur cost at most a level of 65535, the result that
// times the intensity, so no sum overflows.
TEST(UnsharpMaskPostProcessTest, MatchesTheDefinitionWithoutOverflow)
{
    // The sizes include images narrower than the blur is wide and a tall one of 300 rows. The
    // heights all exceed the half size, so no case just passes through.
    const struct
    {
        double radius, intensity;
        int w, h;
    } cases[] = {{1.875, 0.75, 13, 9}, {0.6, 2.0, 9, 6}, {7.5, 3.75, 31, 20}, {7.5, 6.9, 20, 19}, {3, 9.0, 12, 8},
                 {1.875, 0.75, 7, 300}};
    for (const auto& c : cases)
    {
        std::vector<uint16_t> image(size_t(c.w) * c.h * 3);
        // The seed comes from the size of the case, so the same image is made on every run.
        RandomGen random(c.w * c.h);
        for (auto& v : image)
            v = (random.Next() & 1) ? 65535 : uint16_t(random.NextBelow(2000)); // a harsh checker of extremes
        WorkerGroup workers(3);
        // The null group runs without workers; both runs must meet the same expected image.
        for (WorkerGroup* group : {static_cast<WorkerGroup*>(nullptr), &workers})
        {
            RecordingAccessor dest(c.w, c.h, kRgb16);
            UnsharpMaskPostProcess usm(&dest);
            usm.SetRadius(c.radius);
            usm.SetIntensity(c.intensity);
            usm.SetWorkers(group);
            // This first Setup is needed so that the weights and the amount can be read for the
            // reference; RunLines calls Setup again with the same rectangle.
            usm.Setup(IntRect(0, 0, c.w, c.h), kRgb16);
            const auto expected = ReferenceSharpen(image, c.w, c.h, 3, usm.GetGaussian(), usm.GetAmount());
            RunLines(usm, IntRect(0, 0, c.w, c.h), kRgb16, Bytes(image));
            ASSERT_EQ(dest.lines.size(), size_t(c.h));
            for (int r = 0; r < c.h; ++r)
            {
                ASSERT_EQ(dest.lines[r].y, r);
                const auto got = Samples<uint16_t>(dest.lines[r]);
                // One level of error in the blur is multiplied by the intensity, and rounding the
                // result adds up to one more. Intensity 0.75 thus allows 1.75 levels, and 9.0
                // counts as 6.9 and allows 7.9.
                for (int i = 0; i < c.w * 3; ++i)
                    ASSERT_NEAR(got[i], expected[size_t(r) * c.w * 3 + i], 1 + std::min(c.intensity, 6.9))
                        << "radius " << c.radius << " intensity " << c.intensity << " row " << r << " sample " << i
                        << (group ? " batched" : "");
            }
        }
    }
}

TEST(UnsharpMaskPostProcessTest, FlatFieldStaysFlat)
{
    for (const PixelFormat& format : {kRgb8, kRgb16})
    {
        const int bytes = format.GetBitsPerSample() / 8;
        std::vector<uint8_t> image(size_t(20) * 12 * 3 * bytes);
        // 16-bit samples are written low byte first: 0x34 and 0xB2 make 0xB234.
        for (size_t i = 0; i < image.size(); i += bytes)
        {
            if (bytes == 1)
                image[i] = 180;
            else
                image[i] = 0x34, image[i + 1] = 0xB2; // 45620
        }
        RecordingAccessor dest(20, 12, format);
        UnsharpMaskPostProcess usm(&dest);
        usm.SetRadius(2.5);
        // In a flat field the blur equals the pixel, so their difference is zero and even a strong
        // intensity must change nothing.
        usm.SetIntensity(3);
        RunLines(usm, IntRect(0, 0, 20, 12), format, image);
        const std::vector<uint8_t>& first = dest.lines[0].bytes;
        for (const auto& line : dest.lines)
            EXPECT_EQ(line.bytes, first);
        const int value = bytes == 1 ? first[0] : first[0] | first[1] << 8;
        const int input = bytes == 1 ? 180 : 45620;
        EXPECT_EQ(value, input) << "the weights sum to exactly 4096";
    }
}

// A one-pixel bright line on black: sharpened, but its surroundings stay at
// 0 and the line stays below 0.8 of its value plus 0.2 of full scale.
TEST(UnsharpMaskPostProcessTest, HaloIsLimited)
{
    // The line stands in column 7, the middle of 15, so a half size of 3 keeps the edge columns
    // out of its blur.
    const int w = 15, h = 15;
    std::vector<uint16_t> image(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        image[size_t(y) * w + 7] = 30000;
    RecordingAccessor dest(w, h, kGray16);
    UnsharpMaskPostProcess usm(&dest);
    usm.SetRadius(2.5);
    usm.SetIntensity(3.75);
    RunLines(usm, IntRect(0, 0, w, h), kGray16, Bytes(image));
    // Beside the line the pixel is 0 and the blur is not, so the sharpened value would be
    // negative; the lower limit, 0.8 of a lowest neighbour of 0, holds it at 0. On the line the
    // value would be near 98500 without the limiter, and the upper limit cuts it to 37113.
    for (const auto& line : dest.lines)
    {
        const auto v = Samples<uint16_t>(line);
        for (int x = 0; x < w; ++x)
        {
            if (x != 7)
            {
                EXPECT_EQ(v[x], 0) << x;
            }
        }
        EXPECT_GT(v[7], 30000) << "sharpened";
        EXPECT_LE(v[7], (3276 * 30000 + 820 * 65535) >> 12);
    }
}

TEST(UnsharpMaskPostProcessTest, ZeroIntensityPassesLinesThroughUnchanged)
{
    std::vector<uint16_t> image(size_t(9) * 7 * 3);
    RandomGen random(3);
    for (auto& v : image)
        v = uint16_t(random.Next());
    RecordingAccessor dest(9, 7, kRgb16);
    UnsharpMaskPostProcess usm(&dest);
    // The intensity is left at its default, so a valid radius alone must not change the samples.
    usm.SetRadius(2.5);
    const std::vector<uint8_t> bytes = Bytes(image);
    RunLines(usm, IntRect(0, 0, 9, 7), kRgb16, bytes);
    ASSERT_EQ(dest.lines.size(), 7u);
    // A row is 9 pixels * 3 samples * 2 bytes = 54 bytes.
    for (int r = 0; r < 7; ++r)
        EXPECT_EQ(dest.lines[r].bytes, std::vector<uint8_t>(bytes.begin() + r * 54, bytes.begin() + (r + 1) * 54));
}

// Dither depends only on the absolute row and column: the same on every run,
// and a rectangle that starts further right continues the same noise.
TEST(UnsharpMaskPostProcessTest, DitherIsFixedByPosition)
{
    const int w = 40, h = 4;
    std::vector<uint16_t> image(size_t(w) * h * 3, 30000);
    // Cuts columns x0 to x0 + width - 1 out of the image and runs them as a rectangle that starts
    // at x0. Neither radius nor intensity is set, so dither is the one thing that can change the
    // samples.
    auto run = [&](int x0, int width) {
        RecordingAccessor dest(100, 100, kRgb16);
        UnsharpMaskPostProcess usm(&dest);
        usm.SetDitherAmount(0.5);
        std::vector<uint16_t> part;
        for (int y = 0; y < h; ++y)
            part.insert(part.end(), image.begin() + (size_t(y) * w + x0) * 3, image.begin() + (size_t(y) * w + x0 + width) * 3);
        RunLines(usm, IntRect(x0, 5, width, h), kRgb16, Bytes(part));
        // The scale has 16 fraction bits: 0.5 * 65536 = 32768.
        EXPECT_EQ(usm.GetDitherScale(), 32768);
        return dest.lines;
    };
    const auto whole = run(0, w), again = run(0, w), right = run(10, w - 10);
    // Without this flag the test would also pass if no noise were added, since unchanged rows are
    // equal too.
    bool anyNoise = false;
    for (int y = 0; y < h; ++y)
    {
        EXPECT_EQ(whole[y].bytes, again[y].bytes);
        // Pixel 20 of the shifted rectangle is column 10 + 20 = 30 of the whole one, so the last
        // ten columns of both are compared.
        const auto a = Samples<uint16_t>(whole[y]), b = Samples<uint16_t>(right[y]);
        // the noise index is seed + i + 1 with seed = row * 139 + destX: a
        // rectangle 10 further right continues the same sequence
        EXPECT_EQ(std::vector<uint16_t>(a.begin() + 30 * 3, a.end()), std::vector<uint16_t>(b.begin() + 20 * 3, b.end()));
        for (int x = 0; x < w; ++x)
        {
            EXPECT_EQ(a[x * 3], a[x * 3 + 1]) << "one noise value for every sample of a pixel";
            anyNoise |= a[x * 3] != 30000;
        }
    }
    EXPECT_TRUE(anyNoise);
}

// With workers, an image in memory gets its sharpened (and dithered) rows
// in place, and rows handed over in bands come out the same, the very bytes
// a destination taking them line by line gets.
TEST(UnsharpMaskPostProcessTest, RowsInPlaceOrInBandsEqualRowsWrittenOneByOne)
{
    WorkerGroup workers(3);
    // A narrow image takes its rows in one batch; a wide one in batches of
    // about 58 rows, so that bands outrun the window.
    for (const auto& [w, h] : {std::pair{37, 61}, std::pair{9000, 150}})
    {
        std::vector<uint16_t> image(size_t(w) * h * 3);
        RandomGen random(17);
        for (auto& v : image)
            v = uint16_t(random.Next());
        for (double dither : {0.0, 0.3})
        {
            // All the variants must share these settings, and they must be made before Setup.
            auto configure = [&](UnsharpMaskPostProcess& usm) {
                usm.SetRadius(2.5);
                usm.SetIntensity(1.5);
                usm.SetDitherAmount(dither);
                usm.SetWorkers(&workers);
            };
            // The destination is larger than the rectangle, with 5 columns free on the left, 4 on
            // the right, 3 rows above and 1 below.
            RecordingAccessor recorded(w + 9, h + 4, kRgb16);
            UnsharpMaskPostProcess byLines(&recorded);
            configure(byLines);
            RunLines(byLines, IntRect(5, 3, w, h), kRgb16, Bytes(image));
            ASSERT_EQ(recorded.lines.size(), size_t(h));

            IxaImage target(w + 9, h + 4, kRgb16);
            // Starting from zeros lets the checks below see whether anything was written outside
            // the rectangle.
            std::memset(target.GetData(), 0, target.GetByteSize());
            IxaImageAccessor inPlace(&target, 1);
            UnsharpMaskPostProcess direct(&inPlace);
            configure(direct);
            RunLines(direct, IntRect(5, 3, w, h), kRgb16, Bytes(image));
            // The 5 * 6 skips the five pixels left of the rectangle, at 6 bytes each.
            for (int r = 0; r < h; ++r)
                ASSERT_EQ(std::memcmp(recorded.lines[r].bytes.data(), target.GetRow(3 + r) + 5 * 6, size_t(w) * 6), 0)
                    << "row " << r << ", dither " << dither;
            // These two pixels touch the rectangle's first pixel on the left and from above, where
            // a wrong offset would show.
            EXPECT_EQ(target.GetPixel64(4, 3), 0u);
            EXPECT_EQ(target.GetPixel64(5, 2), 0u);

            // ProcessLines takes one pointer per row, so a band starting at row r is passed as the
            // list from entry r on.
            std::vector<const void*> lines;
            for (int r = 0; r < h; ++r)
                lines.push_back(image.data() + size_t(r) * w * 3);
            // The sizes run from single rows to the whole image at once. Those that do not divide
            // the height end in a shorter band: 61 rows in bands of 40 come as 40 and 21.
            for (int band : {1, 7, 40, h})
            {
                RecordingAccessor banded(w + 9, h + 4, kRgb16);
                UnsharpMaskPostProcess byBands(&banded);
                configure(byBands);
                byBands.Setup(IntRect(5, 3, w, h), kRgb16);
                for (int r = 0; r < h; r += band)
                    byBands.ProcessLines(3 + r, std::min(band, h - r), w, lines.data() + r);
                byBands.Release();
                ASSERT_EQ(banded.lines.size(), size_t(h)) << band;
                for (int r = 0; r < h; ++r)
                {
                    ASSERT_EQ(banded.lines[r].y, 3 + r) << band;
                    ASSERT_TRUE(banded.lines[r].bytes == recorded.lines[r].bytes)
                        << "row " << r << ", bands of " << band << ", width " << w;
                }
            }
        }
    }
}

TEST(DitherNoiseTest, TableAndClamping)
{
    const int32_t* table = GetDitherTable();
    int32_t lo = 0, hi = 0;
    for (int i = 0; i < kDitherTableSize; ++i)
    {
        lo = std::min(lo, table[i]);
        hi = std::max(hi, table[i]);
    }
    // The first pair of checks bounds the table, and the second makes sure it comes close to both
    // bounds, so a table of zeros would fail.
    EXPECT_GE(lo, -4000);
    EXPECT_LE(hi, 4000);
    EXPECT_LT(lo, -3900);
    EXPECT_GT(hi, 3900);
    EXPECT_EQ(GetDitherTable(), table) << "built once";

    // One black and one white pixel: negative noise must stop at 0 on the first, positive noise at
    // 255 on the second.
    uint8_t pixels[6] = {0, 0, 0, 255, 255, 255};
    uint8_t out[6];
    // scale 65536 adds the table value itself: far beyond both ends
    AddDitherNoise(2, 8, 3, 3, pixels, out, 65536, 0);
    for (int p = 0; p < 2; ++p)
    {
        // With seed 0, pixel p takes entry p + 1 for all three of its samples; the mask wraps the
        // index at 32768.
        const int32_t noise = table[(p + 1) & 0x7FFF];
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(out[p * 3 + k], std::clamp(pixels[p * 3 + k] + noise, 0, 255));
    }
    uint16_t wide[2] = {100, 65500};
    // Source and destination are the same buffer here, so the noise must also work in place. Seed
    // 7 makes the two pixels take entries 8 and 9.
    AddDitherNoise(2, 16, 1, 2, wide, wide, 65536, 7);
    EXPECT_EQ(wide[0], std::clamp(100 + table[8], 0, 65535));
    EXPECT_EQ(wide[1], std::clamp(65500 + table[9], 0, 65535));
}
