// Film grain: amplitudes, a repeatable table, and grain that depends only on
// the pixel position, whatever the split of the line.
#include "filters/FilmGrainKernel.h"

#include "tessary/RandomGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Tests the grain generator from strength to finished line. A strength is turned into an
// amplitude, Build fills a noise table from that amplitude, and ApplyLine adds table values chosen
// by the pixel's column and row. Build has to come before ApplyLine, and an amplitude of 0 leaves
// grain switched off. The split tests matter because an image may be processed in pieces whose
// seams must not show.
TEST(FilmGrainNoise, AmplitudeOfStrength)
{
    EXPECT_EQ(FilmGrainNoise::Amplitude(0), 0);
    EXPECT_EQ(FilmGrainNoise::Amplitude(25), 1705);
    EXPECT_EQ(FilmGrainNoise::Amplitude(100), 9000);
    // Strengths above 100 are held at the amplitude of 100, and negative ones at 0.
    EXPECT_EQ(FilmGrainNoise::Amplitude(250), 9000);
    EXPECT_EQ(FilmGrainNoise::Amplitude(-5), 0);
}

TEST(FilmGrainNoise, TableIsRepeatableAndWithinTheAmplitude)
{
    FilmGrainNoise a, b, c;
    a.Build(1705);
    b.Build(1705);
    c.Build(1706);
    EXPECT_EQ(a.Table(), b.Table());
    EXPECT_NE(a.Table(), c.Table());
    const auto [lo, hi] = std::minmax_element(a.Table().begin(), a.Table().end());
    // The range is half open: -1705 may occur, 1705 may not.
    EXPECT_GE(*lo, -1705);
    EXPECT_LT(*hi, 1705);
    EXPECT_LT(*lo, -1000); // the values spread over the range
    EXPECT_GT(*hi, 1000);
    FilmGrainNoise off;
    off.Build(0);
    EXPECT_FALSE(off.IsEnabled());
}

std::vector<uint16_t> Line(int width, int s)
{
    std::vector<uint16_t> v(static_cast<std::size_t>(width * s));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<uint16_t>((i * 2741) % 65536);
    return v;
}

TEST(FilmGrainNoise, AnySplitOfARowGivesTheSameGrain)
{
    FilmGrainNoise grain;
    grain.Build(FilmGrainNoise::Amplitude(60));
    // The negative start column, like row -3 below, makes sure positions left of or above the
    // origin still find valid noise.
    const int width = 300, s = 4, c = 3, x0 = -17;
    for (int y : {-3, 0, 1, 977})
    {
        const std::vector<uint16_t> src = Line(width, s);
        std::vector<uint16_t> whole(src.size());
        grain.ApplyLine(x0, y, s, c, src.data(), whole.data(), width);
        // Without this check a kernel that merely copied its input would pass the split
        // comparisons.
        EXPECT_NE(whole, src);
        for (int split : {1, 50, 123, 299})
        {
            std::vector<uint16_t> parts(src.size());
            grain.ApplyLine(x0, y, s, c, src.data(), parts.data(), split);
            // The second piece needs its own start column as well as advanced pointers; passing x0
            // again would repeat the grain of the first piece.
            grain.ApplyLine(x0 + split, y, s, c, src.data() + split * s, parts.data() + split * s, width - split);
            EXPECT_EQ(parts, whole) << "y " << y << " split " << split;
        }
        // The fourth sample lies beyond the three colour samples and must come through untouched.
        for (int i = 0; i < width; ++i)
            EXPECT_EQ(whole[static_cast<std::size_t>(i * s + 3)], src[static_cast<std::size_t>(i * s + 3)]);
    }
    // Rows differ from each other.
    const std::vector<uint16_t> src = Line(width, s);
    std::vector<uint16_t> r0(src.size()), r1(src.size());
    grain.ApplyLine(0, 10, s, c, src.data(), r0.data(), width);
    grain.ApplyLine(0, 11, s, c, src.data(), r1.data(), width);
    EXPECT_NE(r0, r1);
}

TEST(FilmGrainNoise, MatchesThePerPixelFormula)
{
    FilmGrainNoise grain;
    grain.Build(9000);
    const int width = 700, x0 = 16000, y = 42; // crosses the table's end
    std::vector<uint16_t> src(width);
    // Black and white pixels push the sum past both ends of the range. The other values reach at
    // most 698 * 93 = 64914, so they do not wrap.
    for (int i = 0; i < width; ++i)
        src[static_cast<std::size_t>(i)] = static_cast<uint16_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 65535 : i * 93);
    std::vector<uint16_t> out(src.size());
    grain.ApplyLine(x0, y, 1, 1, src.data(), out.data(), width);
    // The row number alone seeds the start offset, which is why separate calls for one row agree.
    RandomGen start(y);
    const int g = static_cast<int>(start.NextBelow(FilmGrainNoise::kTableSize));
    for (int i = 0; i < width; ++i)
    {
        const int64_t n = grain.Table()[static_cast<std::size_t>((x0 + g + i) % FilmGrainNoise::kTableSize)];
        const int64_t v = src[static_cast<std::size_t>(i)];
        // The gain grows with brightness: black gives 0x4000, half the noise, and white 0x7FFF,
        // nearly all of it. Noise of 1000 thus adds 500 to black.
        const int64_t expected = std::clamp<int64_t>(v + ((n * ((v >> 2) | 0x4000)) >> 15), 0, 65535);
        ASSERT_EQ(out[static_cast<std::size_t>(i)], expected) << i;
        if (v == 65535 && n > 0)
        {
            EXPECT_EQ(expected, 65535);
        }
        if (v == 0 && n < 0)
        {
            EXPECT_EQ(expected, 0);
        }
    }
}

TEST(FilmGrainNoise, DisabledGrainCopiesTheLine)
{
    FilmGrainNoise grain;
    grain.Build(0);
    const std::vector<uint16_t> src = Line(20, 3);
    std::vector<uint16_t> out(src.size());
    grain.ApplyLine(4, 4, 3, 3, src.data(), out.data(), 20);
    EXPECT_EQ(out, src);
}

} // namespace
