// The dummy, solid colour, film grain and artefact filters run over small
// images: offsets, colours, partition-independent grain, format conversion,
// and every asked line written once.
#include "FilterRun.h"

#include "filters/DummyFilter.h"
#include "filters/FilmGrain.h"
#include "filters/ReduceJpegArtifacts.h"
#include "filters/SolidColor.h"

#include <gtest/gtest.h>

namespace {

using gfxtest::FilterRun;
using gfxtest::MakeImage;
using gfxtest::Sample;

// Runs four filters over small generated images and compares the written pixels with the source, a
// fixed colour or a reference run. This pattern supplies 16-bit values that differ between
// neighbouring pixels and samples, so misplaced rows or columns are noticed. Each run takes its
// inputs, the rectangle to produce, the full destination size and the output format. The
// destination also records its rows, which lets tests check that each requested one was written
// exactly once.
int Pattern16(int x, int y, int k) { return (x * 2741 + y * 7919 + k * 12345) & 0xFFFF; }

TEST(DummyFilter, CopiesTheInputMovedByTheOffset)
{
    // The largest value is 19 * 11 + 11 * 3 + 3 = 245, so no sample wraps at 8 bits.
    auto source = MakeImage(20, 12, PixelFormat(PF_ARGB32), [](int x, int y, int k) { return x * 11 + y * 3 + k; });
    for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{5, -2}})
    {
        FilterRun run(&CreateDummyFilter, kDummyFilterDescriptor);
        run.SetInt("Xoffset", dx);
        run.SetInt("Yoffset", dy);
        // With offset (5, -2) this rectangle reads columns 7 to 16 and rows 1 to 6, inside the
        // source, so edge handling plays no part.
        const IntRect rect(2, 3, 10, 6);
        auto out = run.Run({source.get()}, rect, 20, 12, PixelFormat(PF_ARGB32));
        EXPECT_TRUE(run.destination->EveryRowOnce(rect));
        for (int y = rect.y; y < rect.y + rect.height; ++y)
            for (int x = rect.x; x < rect.x + rect.width; ++x)
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(Sample(*out, x, y, k), Sample(*source, x + dx, y + dy, k)) << dx << " " << x << " " << y;
    }
}

TEST(DummyFilter, ConvertsItsInputToTheOutputFormat)
{
    auto source = MakeImage(6, 2, PixelFormat(PF_ARGB32), [](int x, int, int k) { return k == 3 ? 255 : x * 40; });
    FilterRun run(&CreateDummyFilter, kDummyFilterDescriptor);
    auto out = run.Run({source.get()}, IntRect(0, 0, 6, 2), 6, 2, PixelFormat(PF_ARGB64));
    // Widening from 8 to 16 bits multiplies by 257, which maps 255 to 65535 exactly; 200 becomes
    // 51400.
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(Sample(*out, x, 1, 0), x * 40 * 257);
}

TEST(SolidColor, FillsWithTheColourInTheDestinationFormat)
{
    const struct
    {
        uint32_t colour;
        PixelFormat format;
        // Samples are listed in memory order, blue first and alpha last, the reverse of the
        // hexadecimal colour.
        int expected[4];
    } cases[] = {
        {0x00000000, PixelFormat(PF_ARGB32), {0, 0, 0, 0}},
        {0xFF112233, PixelFormat(PF_ARGB32), {0x33, 0x22, 0x11, 0xFF}},
        {0xFF112233, PixelFormat(PF_ARGB64), {0x3333, 0x2222, 0x1111, 0xFFFF}},
    };
    for (const auto& c : cases)
    {
        FilterRun run(&CreateSolidColor, kSolidColorDescriptor);
        EXPECT_EQ(run.host.GetInfo()->GetInputCount(), 0);
        // The parameter is a signed int, so an opaque colour is passed as a negative number with
        // the same bits.
        run.SetInt("col", static_cast<int>(c.colour));
        const IntRect rect(1, 1, 5, 3);
        auto out = run.Run({}, rect, 8, 5, c.format);
        EXPECT_TRUE(run.destination->EveryRowOnce(rect));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(Sample(*out, 3, 2, k), c.expected[k]) << std::hex << c.colour << " " << k;
    }
}

TEST(FilmGrain, StrengthZeroCopiesTheInput)
{
    auto source = MakeImage(16, 4, PixelFormat(PF_ARGB64), Pattern16);
    FilterRun run(&CreateFilmGrain, kFilmGrainDescriptor);
    run.Set("Film Grain", 0);
    auto out = run.Run({source.get()}, IntRect(0, 0, 16, 4), 16, 4, PixelFormat(PF_ARGB64));
    // Comparing the images as one block relies on both having the same size and format, and so the
    // same row layout.
    EXPECT_EQ(std::memcmp(out->GetRow(0), source->GetRow(0), static_cast<size_t>(source->GetByteSize())), 0);
}

TEST(FilmGrain, DefaultStrengthAndGrainIndependentOfHowTheImageIsSplit)
{
    const int w = 64, h = 24;
    auto source = MakeImage(w, h, PixelFormat(PF_BGR48), Pattern16);
    FilterRun whole(&CreateFilmGrain, kFilmGrainDescriptor);
    // The strength is left unset, so this run also shows that the default produces visible grain.
    auto reference = whole.Run({source.get()}, IntRect(0, 0, w, h), w, h, PixelFormat(PF_BGR48));
    EXPECT_EQ(static_cast<FilmGrain*>(whole.filter.get())->GetNoise().GetAmplitude(), 0); // freed at End
    EXPECT_NE(std::memcmp(reference->GetRow(0), source->GetRow(0), static_cast<size_t>(source->GetByteSize())), 0);
    // Strips, blocks and odd rectangles of the same destination, each its own run.
    const IntRect parts[][4] = {
        {IntRect(0, 0, 21, h), IntRect(21, 0, 22, h), IntRect(43, 0, 21, h), IntRect(0, 0, 0, 0)},
        {IntRect(0, 0, w, 7), IntRect(0, 7, 30, 17), IntRect(30, 7, 34, 17), IntRect(0, 0, 0, 0)},
        {IntRect(0, 0, 1, h), IntRect(1, 0, 63, 1), IntRect(1, 1, 63, h - 1), IntRect(0, 0, 0, 0)},
    };
    for (const auto& split : parts)
    {
        // The image needs no clearing, because the rectangles of a split together cover all 64 x
        // 24 pixels.
        std::unique_ptr<IxaImage> assembled(IxaImage::New(w, h, PixelFormat(PF_BGR48)));
        for (const IntRect& part : split)
        {
            // The empty rectangle only fills the fourth place of a split.
            if (part.width <= 0)
                continue;
            // A new filter for each part rules out help from state left by an earlier one. The
            // full destination size is still passed, and the part keeps its real position, which
            // the grain depends on.
            FilterRun run(&CreateFilmGrain, kFilmGrainDescriptor);
            auto out = run.Run({source.get()}, part, w, h, PixelFormat(PF_BGR48));
            // Only the part's own columns are copied. Three 16-bit samples make 6 bytes per pixel.
            for (int y = part.y; y < part.y + part.height; ++y)
                std::memcpy(assembled->GetRow(y) + part.x * 6, out->GetRow(y) + part.x * 6,
                            static_cast<size_t>(part.width * 6));
        }
        EXPECT_EQ(std::memcmp(assembled->GetRow(0), reference->GetRow(0), static_cast<size_t>(reference->GetByteSize())),
                  0);
    }
}

TEST(FilmGrain, EightBitOutputGetsTheSixteenBitGrainConverted)
{
    // Mid-tones leave room on both sides, so grain at full strength does not reach black or white
    // and hide differences by clamping.
    auto source = MakeImage(32, 4, PixelFormat(PF_ARGB32), [](int x, int, int k) { return k == 3 ? 200 : 128 + x; });
    FilterRun run8(&CreateFilmGrain, kFilmGrainDescriptor);
    run8.Set("Film Grain", 100);
    auto out8 = run8.Run({source.get()}, IntRect(0, 0, 32, 4), 32, 4, PixelFormat(PF_ARGB32));
    FilterRun run16(&CreateFilmGrain, kFilmGrainDescriptor);
    run16.Set("Film Grain", 100);
    auto out16 = run16.Run({source.get()}, IntRect(0, 0, 32, 4), 32, 4, PixelFormat(PF_ARGB64));
    int changed = 0;
    for (int x = 0; x < 32; ++x)
    {
        // Dividing by 257 brings the 16-bit result to the 8-bit scale; one level is allowed for
        // rounding in the conversion.
        EXPECT_NEAR(Sample(*out8, x, 2, 0), Sample(*out16, x, 2, 0) / 257.0, 1.0);
        EXPECT_EQ(Sample(*out8, x, 2, 3), 200); // alpha untouched
        changed += Sample(*out8, x, 2, 0) != 128 + x;
    }
    // Some noise values are too small to alter an 8-bit sample, so just over half of the 32 pixels
    // must change.
    EXPECT_GT(changed, 16);
}

TEST(ReduceJpegArtifacts, AmountZeroIsTheIdentityAndEveryLineIsWritten)
{
    auto source = MakeImage(18, 9, PixelFormat(PF_ARGB64), Pattern16);
    FilterRun run(&CreateReduceJpegArtifacts, kReduceJpegArtifactsDescriptor);
    run.Set("Amount", 0);
    const IntRect rect(0, 0, 18, 9);
    auto out = run.Run({source.get()}, rect, 18, 9, PixelFormat(PF_ARGB64));
    EXPECT_TRUE(run.destination->EveryRowOnce(rect));
    EXPECT_EQ(std::memcmp(out->GetRow(0), source->GetRow(0), static_cast<size_t>(source->GetByteSize())), 0);
}

TEST(ReduceJpegArtifacts, SmoothsAFlatNoisyAreaAtTheEdgesOfTheImageToo)
{
    // Mild noise (range below the flat threshold) everywhere: the plain 3 x 3
    // smoothing, with the clamped edge rule supplying the pixels outside.
    auto source = MakeImage(12, 8, PixelFormat(PF_Gray16), [](int x, int y, int) { return 30000 + ((x * 5 + y * 3) % 4) * 500; });
    FilterRun run(&CreateReduceJpegArtifacts, kReduceJpegArtifactsDescriptor);
    run.Set("Amount", 100);
    auto out = run.Run({source.get()}, IntRect(0, 0, 12, 8), 12, 8, PixelFormat(PF_Gray16));
    // The weights add up to 128, so the two-dimensional sum is scaled by 128 * 128 = 16384, which
    // the shift by 14 removes.
    const int k[3] = {21, 86, 21};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
        {
            // At column 0 the left neighbour is column 0 again, so the edge pixel is counted twice
            // in each row of the window.
            int64_t sum = 0;
            for (int r = -1; r <= 1; ++r)
                for (int c = -1; c <= 1; ++c)
                    sum += k[r + 1] * k[c + 1] * Sample(*source, std::clamp(x + c, 0, 11), std::clamp(y + r, 0, 7), 0);
            ASSERT_EQ(Sample(*out, x, y, 0), sum >> 14) << x << " " << y;
        }
}

} // namespace
