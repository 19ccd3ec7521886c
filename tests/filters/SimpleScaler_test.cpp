// SimpleScaler and the scaler rectangle parameters: nearest-neighbour output
// against a reference computed here, the same bytes on any number of
// threads, the destination offset, the test switches and the helpers.
#include "filters/SimpleScaler.h"

#include "gfxlib/FilterParams.h"
#include "gfxlib/GfxFilterDescriptor.h"
#include "gfxlib/GfxFilterInfo.h"
#include "gfxlib/IxaImageAccessor.h"

#include "tessary/IxaImage.h"

#include "support/TestImages.h"

#include "TestHost.h"
#include "TestManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace
{

// Tests the scaler's rectangle parameters first and then the nearest-neighbour filter that uses
// them. The parameters pair a source window with a destination rectangle; their ratio gives the
// scale for finding source pixels. The filter is run either directly on a host, in the order
// Setup, RunLines, Finish, or through a manager that divides the work among threads. Expected
// images come from a separate reference in the fixture. The remaining tests cover the source area
// a filter asks for, its diagnostic switches, format conversion and the failure without a
// destination size.
constexpr char kIntScalerDescriptor[] = GFX_DESC_RECORD("params", GFX_SCALER_RECT_PARAMS);
constexpr char kNoScalerDescriptor[] = GFX_DESC_RECORD("params", "int other; max=99;");

TEST(ScalerParamsTest, WriteAndReadBothRectangles)
{
    // SimpleScaler declares the destination in doubles, the other scalers in ints.
    const std::string simple = GfxFilterInfo(kSimpleScalerDescriptor).params.c_str();
    // The first string is kept in a local because the descriptor object it was taken from is
    // already gone.
    for (const char* params : {simple.c_str(), GFX_SCALER_RECT_PARAMS})
    {
        FilterParams p(params);
        // The destination comes first here, while the rectangle version further down takes the
        // source first.
        SetScalerParams(p, 10, 20, 300, 400, 1.5, 2.25, 100.5, 200.75);
        const ScalerRects r = ScalerRects::Read(p);
        EXPECT_EQ(r.destX, 10);
        EXPECT_EQ(r.destY, 20);
        EXPECT_EQ(r.destWidth, 300);
        EXPECT_EQ(r.destHeight, 400);
        EXPECT_DOUBLE_EQ(r.sourceX, 1.5);
        EXPECT_DOUBLE_EQ(r.sourceY, 2.25);
        EXPECT_DOUBLE_EQ(r.sourceWidth, 100.5);
        EXPECT_DOUBLE_EQ(r.sourceHeight, 200.75);

        SetScalerParamsFromRects(p, DoubleRect(0, 1, 2, 3), IntRect(4, 5, 6, 7));
        const ScalerRects q = ScalerRects::Read(p);
        EXPECT_EQ(IntRect(q.destX, q.destY, q.destWidth, q.destHeight), IntRect(4, 5, 6, 7));
        EXPECT_EQ(DoubleRect(q.sourceX, q.sourceY, q.sourceWidth, q.sourceHeight), DoubleRect(0, 1, 2, 3));
    }
    // Parameters a descriptor lacks are skipped and read as 0.
    FilterParams none(GfxFilterInfo(kNoScalerDescriptor).params.c_str());
    // None of the eight values has a matching parameter, so the call must leave the set as it was,
    // including the unrelated one.
    SetScalerParams(none, 1, 2, 3, 4, 5, 6, 7, 8);
    EXPECT_FALSE(ScalerRects::Read(none).HasScale());
    EXPECT_EQ(none.GetInt(none.FindParam("other")), 0);
}

TEST(ScalerParamsTest, RoundingWidensTheDestinationAndMovesTheSource)
{
    FilterParams p(GFX_SCALER_RECT_PARAMS);
    // The destination spans 0.5 to 10.5 and grows outwards to 0 to 11. At 2 source pixels per
    // destination pixel, the source start moves by -0.5 * 2 to -1 and its width becomes 11 * 2 =
    // 22, so the scale is kept.
    SetScalerParamsRounded(p, DoubleRect(0, 0, 20, 20), DoubleRect(0.5, 0.5, 10, 10));
    const ScalerRects r = ScalerRects::Read(p);
    EXPECT_EQ(IntRect(r.destX, r.destY, r.destWidth, r.destHeight), IntRect(0, 0, 11, 11));
    EXPECT_EQ(DoubleRect(r.sourceX, r.sourceY, r.sourceWidth, r.sourceHeight), DoubleRect(-1, -1, 22, 22));

    // A destination without size divides by nothing: the source stays.
    SetScalerParamsRounded(p, DoubleRect(3, 4, 20, 20), DoubleRect(2, 2, 0, 5));
    const ScalerRects empty = ScalerRects::Read(p);
    EXPECT_EQ(empty.destWidth, 0);
    EXPECT_DOUBLE_EQ(empty.sourceX, 3);
    EXPECT_DOUBLE_EQ(empty.sourceWidth, 20);
}

TEST(ScalerParamsTest, MapDestToSourceFollowsTheScale)
{
    gfxtest::TestHost host(kIntScalerDescriptor);
    SetScalerParams(host.GetParams(), 10, 20, 200, 100, 5, 6, 50, 400);
    GfxFilter filter(&host, -1);
    // The scale is 50 / 200 = 0.25 across and 400 / 100 = 4 down. Column 30 is 20 past the
    // destination start, giving 5 + 5 = 10; row 40 gives 6 + 80 = 86.
    EXPECT_EQ(GfxScalerFilter::MapDestToSource(&filter, IntRect(30, 40, 8, 10)),
              DoubleRect(5 + 0.25 * 20, 6 + 4.0 * 20, 2, 40));
    // One missing dimension is enough to make the mapping empty, even though the height is valid.
    SetScalerParams(host.GetParams(), 0, 0, 0, 100, 0, 0, 50, 50);
    EXPECT_EQ(GfxScalerFilter::MapDestToSource(&filter, IntRect(0, 0, 8, 8)), DoubleRect(0, 0, 0, 0));
    EXPECT_EQ(GfxScalerFilter::MapDestToSource(nullptr, IntRect(0, 0, 8, 8)), DoubleRect(0, 0, 0, 0));
}

TEST(ScalerParamsTest, CoordinatesAreTruncatedIntoRange)
{
    EXPECT_EQ(TruncateCoordinate(2.9), 2);
    EXPECT_EQ(TruncateCoordinate(-2.9), -2);
    // Converting a double outside the int range is undefined in C++, so large values have to be
    // held at the limits and NaN turned into 0.
    EXPECT_EQ(TruncateCoordinate(1e300), INT_MAX);
    EXPECT_EQ(TruncateCoordinate(-1e300), INT_MIN);
    EXPECT_EQ(TruncateCoordinate(std::nan("")), 0);
}

// Holds the reference scaler and parameter helpers shared by the filter tests.
class SimpleScalerTest : public ::testing::Test
{
protected:
    // One scaling case: the size of the source image, the window read from it in source pixels,
    // which may be fractional or reach outside, and the size of the destination.
    struct Scale
    {
        const char* what;
        int sourceWidth, sourceHeight;
        double sx, sy, sw, sh;
        int dw, dh;
    };

    // The nearest-neighbour result computed here: source pixels clamped to the image.
    static std::unique_ptr<IxaImage> Reference(const IxaImage& source, const Scale& s, PixelFormat format)
    {
        auto out = std::make_unique<IxaImage>(s.dw, s.dh, format);
        // Pixels are copied as raw bytes, so the source must already have the requested format.
        const int bpp = format.GetBytesPerPixel();
        for (int y = 0; y < s.dh; ++y)
        {
            const int row =
                std::clamp(static_cast<int>(std::trunc(s.sy + s.sh * y / s.dh)), 0, source.GetHeight() - 1);
            for (int x = 0; x < s.dw; ++x)
            {
                const int column = std::clamp(static_cast<int>(std::trunc(x * s.sw / s.dw + s.sx)), 0,
                                              source.GetWidth() - 1);
                std::memcpy(out->GetRow(y) + x * bpp, source.GetRow(row) + column * bpp, bpp);
            }
        }
        return out;
    }

    static void SetScale(FilterParams& p, const Scale& s)
    {
        // The destination starts at the origin, so the output can be compared directly with the
        // reference; tests of an offset set the parameters themselves.
        SetScalerParams(p, 0, 0, s.dw, s.dh, s.sx, s.sy, s.sw, s.sh);
    }

    static void SetFlag(FilterParams& p, const char* name, int value) { p.SetInt(p.FindParam(name), value); }
};

// One thread and many give the same bytes as the reference, for enlarging,
// reducing and odd offsets, in 8- and 16-bit formats.
TEST_F(SimpleScalerTest, MatchesTheReferenceOnAnyNumberOfThreads)
{
    const Scale scales[] = {
        {"100 to 300", 100, 60, 0, 0, 100, 60, 300, 180},
        {"halving", 180, 120, 0, 0, 180, 120, 90, 60},
        {"odd ratio with offsets", 97, 83, 3.5, 2.25, 60.3, 70.9, 211, 157},
        {"a source window reaching past the edges", 50, 40, -4, -3, 60, 50, 120, 100},
    };
    const PixelFormat formats[] = {PixelFormat(PF_RGB24), PixelFormat(PF_ARGB64)};
    for (const Scale& s : scales)
        for (const PixelFormat& format : formats)
        {
            const auto source = amtest::MakePatternImage(s.sourceWidth, s.sourceHeight, format);
            IxaImageAccessor input(source.get(), 0);
            const auto expected = Reference(*source, s, format);
            // 99 threads are more than the 60 lines of the halving case, so some may have nothing
            // to do.
            for (int threads : {1, 2, 8, 99})
                for (uint32_t lines : {2u, 40u, 100000u})
                {
                    // A new manager for each combination keeps thread count and budget from
                    // carrying over.
                    gfxtest::TestManager manager(&CreateSimpleScaler, kSimpleScalerDescriptor, &input);
                    SetScale(manager.GetHost()->GetParams(), s);
                    manager.SetThreadCount(threads);
                    // The budget is in bytes, so the line count is multiplied by the size of an
                    // output row. Two lines force small pieces; 100000 exceed the whole image.
                    manager.SetLineBudget(lines * s.dw * format.GetBytesPerPixel());
                    IxaImage out(s.dw, s.dh, format);
                    // Clearing the output first makes a skipped row show up as a difference
                    // instead of leaving undefined contents.
                    std::memset(out.GetData(), 0, out.GetByteSize());
                    IxaImageAccessor destination(&out, 1);
                    ASSERT_TRUE(manager.Run(&destination, IntRect(0, 0, s.dw, s.dh)))
                        << s.what << ": " << manager.GetRunError().c_str();
                    ASSERT_TRUE(amtest::ImagesEqual(*expected, out))
                        << s.what << ", " << format.GetName() << ", " << threads << " threads, " << lines
                        << " lines";
                }
        }
}

// The filter run directly: 100 source pixels to 300 destination pixels, the
// last reading column 99; line y of the rectangle lands at y + destY from
// column x + destX.
TEST_F(SimpleScalerTest, WritesAtTheDestinationOrigin)
{
    const auto source = amtest::MakePatternImage(100, 10, PixelFormat(PF_ARGB32));
    IxaImageAccessor input(source.get(), 0);
    gfxtest::TestHost host(kSimpleScalerDescriptor);
    host.inputs.push_back(&input);
    // The destination is 300 x 10 at (10, 5), leaving a border in the 320 x 20 image that must
    // stay empty.
    SetScalerParams(host.GetParams(), 10, 5, 300, 10, 0, 0, 100, 10);
    IxaImage out(320, 20, PixelFormat(PF_ARGB32));
    std::memset(out.GetData(), 0, out.GetByteSize());
    IxaImageAccessor destination(&out, 1);
    std::unique_ptr<GfxFilter> scaler(CreateSimpleScaler(&host, -1));
    // The rectangle is relative to the scaled result, not to the image, so it starts at 0 although
    // the pixels land at (10, 5).
    scaler->Setup(IntRect(0, 0, 300, 10), 320, 20, PixelFormat(PF_ARGB32));
    scaler->RunLines(&destination);
    scaler->Finish();
    ASSERT_FALSE(scaler->HasFailed()) << scaler->GetError().c_str();
    // Column 299 maps to 299 * 100 / 300 = 99.67 and truncates to 99, the last source column.
    EXPECT_EQ(out.GetPixel(10 + 299, 5 + 3), source->GetPixel(99, 3));
    EXPECT_EQ(out.GetPixel(10, 5), source->GetPixel(0, 0));
    EXPECT_EQ(out.GetPixel(10 + 2, 5), source->GetPixel(0, 0)); // 2 * 100 / 300 truncates to 0
    EXPECT_EQ(out.GetPixel(10 + 3, 5), source->GetPixel(1, 0));
    // The pixels just left of and just above the destination origin show that nothing was written
    // outside it.
    EXPECT_EQ(out.GetPixel(9, 5), 0u);
    EXPECT_EQ(out.GetPixel(10, 4), 0u);
}

// Through the manager the rectangle is the filter's own, and its lines land
// at the destination origin, also when parts on several threads fill the
// image in place or pass their rows on in order.
TEST_F(SimpleScalerTest, RunsAtADestinationOriginThroughTheManager)
{
    // A destination that refuses direct writing and rows out of order, so the manager has to pass
    // finished rows on in sequence even when several threads produce them.
    class OrderedImage : public IxaImageAccessor
    {
    public:
        using IxaImageAccessor::IxaImageAccessor;
        // Returning null tells the caller that there is no row memory to fill directly.
        uint8_t* GetInPlaceRow(int, int, int, const PixelFormat&) override { return nullptr; }
        bool TakesRowsInAnyOrder() override { return false; }
    };
    const auto source = amtest::MakePatternImage(100, 60, PixelFormat(PF_ARGB32));
    IxaImageAccessor input(source.get(), 0);
    const Scale s{"100 to 300 at (10, 5)", 100, 60, 0, 0, 100, 60, 300, 180};
    const auto scaled = Reference(*source, s, PixelFormat(PF_ARGB32));
    for (int threads : {1, 4})
        for (bool inPlace : {true, false})
        {
            gfxtest::TestManager manager(&CreateSimpleScaler, kSimpleScalerDescriptor, &input);
            SetScalerParams(manager.GetHost()->GetParams(), 10, 5, s.dw, s.dh, s.sx, s.sy, s.sw, s.sh);
            manager.SetThreadCount(threads);
            IxaImage out(320, 200, PixelFormat(PF_ARGB32));
            std::memset(out.GetData(), 0, out.GetByteSize());
            IxaImageAccessor image(&out, 1);
            OrderedImage ordered(&out, 1);
            // The cast gives both branches of the conditional the common base type; pointers to
            // the two classes would otherwise make the choice depend on their inheritance.
            ASSERT_TRUE(manager.Run(inPlace ? static_cast<ImageAccessor*>(&image) : &ordered,
                                    IntRect(0, 0, s.dw, s.dh)))
                << threads << " threads: " << manager.GetRunError().c_str();
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 320; ++x)
                {
                    // The scaled area ends before column 10 + 300 and row 5 + 180. Outside it the
                    // cleared zeros must remain.
                    const bool inside = x >= 10 && x < 310 && y >= 5 && y < 185;
                    ASSERT_EQ(out.GetPixel(x, y), inside ? scaled->GetPixel(x - 10, y - 5) : 0u)
                        << x << "," << y << ", " << threads << " threads" << (inPlace ? ", in place" : "");
                }
        }
}

TEST_F(SimpleScalerTest, SourceAreaHasTwoPixelsOfMarginAtTheFarEdges)
{
    gfxtest::TestHost host(kSimpleScalerDescriptor);
    SetScalerParams(host.GetParams(), 0, 0, 200, 100, 10, 20, 100, 50);
    std::unique_ptr<GfxFilter> scaler(CreateSimpleScaler(&host, -1));
    IntRect rect(40, 30, 20, 10);
    // The rectangle enters in destination pixels and is replaced by the source area. The far edges
    // count as included, so the width is 41 - 30 + 1 = 12 and the height 41 - 35 + 1 = 7.
    scaler->AdjustSourceRect(rect, 0);
    // x0 = 40 * 0.5 + 10 = 30, far edge (40 + 20 + 2) * 0.5 + 10 = 41; y0 = 0.5 * 30 + 20 = 35, far 0.5 * 42
    // + 20 = 41.
    EXPECT_EQ(rect, IntRect(30, 35, 12, 7));

    // Without a destination width there is no scale, so the filter must ask for no source pixels
    // at all.
    SetScalerParams(host.GetParams(), 0, 0, 0, 100, 10, 20, 100, 50);
    IntRect none(40, 30, 20, 10);
    scaler->AdjustSourceRect(none, 0);
    EXPECT_EQ(none, IntRect(0, 0, 0, 0));
}

TEST_F(SimpleScalerTest, BeFunkyPosterisesAndShowThreadsTintsBySeed)
{
    const struct
    {
        PixelFormat format;
        // Posterising clears low bits: 0x9C drops to 0x90, and 0x9C40 to 0x8000.
        uint64_t in, funky; // the first sample
    } cases[] = {
        {PixelFormat(PF_ARGB32), 0x9C, 0x90},
        {PixelFormat(PF_ARGB64), 0x9C40, 0x8000},
    };
    for (const auto& c : cases)
    {
        const int bpp = c.format.GetBytesPerPixel();
        IxaImage source(4, 1, c.format);
        // For 16-bit samples the low byte is stored first, so alternating 0x40 and 0x9C gives
        // 0x9C40.
        for (int i = 0; i < 4 * bpp; ++i)
            source.GetRow(0)[i] = bpp == 4 ? 0x9C : (i % 2 ? 0x9C : 0x40);
        IxaImageAccessor input(&source, 0);
        for (bool tint : {false, true})
        {
            gfxtest::TestHost host(kSimpleScalerDescriptor);
            host.inputs.push_back(&input);
            // Source and destination are both 4 x 1, so scaling changes nothing and differences
            // come from the switches alone.
            SetScalerParams(host.GetParams(), 0, 0, 4, 1, 0, 0, 4, 1);
            SetFlag(host.GetParams(), "BeFunky", 1);
            SetFlag(host.GetParams(), "ShowThreads", tint ? 1 : 0);
            std::unique_ptr<GfxFilter> filter(CreateSimpleScaler(&host, -1));
            // The seed differs between filters, so the expected tint has to be taken from this
            // very instance.
            const int seed = static_cast<SimpleScaler*>(filter.get())->GetSeed();
            IxaImage out(4, 1, c.format);
            IxaImageAccessor destination(&out, 1);
            filter->Setup(IntRect(0, 0, 4, 1), 4, 1, c.format);
            filter->RunLines(&destination);
            filter->Finish();
            ASSERT_FALSE(filter->HasFailed());
            for (int k = 0; k < 4; ++k)
            {
                uint64_t sample = 0;
                // Copies sample k of the third pixel into the low bytes of a zeroed integer, which
                // works for one-byte and two-byte samples on a little-endian machine.
                std::memcpy(&sample, out.GetRow(0) + 2 * bpp + k * (bpp / 4), bpp / 4);
                const uint64_t seedByte = (static_cast<uint32_t>(seed) >> (8 * k)) & 0xFF;
                // The tint is the truncated mean of the posterised sample and one byte of the
                // seed, widened by 257 for 16 bits. A posterised 144 with seed byte 50 gives 97.
                const uint64_t expected = tint ? (c.funky + seedByte * (bpp == 4 ? 1 : 257)) / 2 : c.funky;
                EXPECT_EQ(sample, expected) << bpp << " bytes, sample " << k << (tint ? ", tinted" : "");
            }
        }
    }
}

TEST_F(SimpleScalerTest, EachFilterDrawsItsOwnSeed)
{
    gfxtest::TestHost host(kSimpleScalerDescriptor);
    std::set<int> seeds;
    for (int i = 0; i < 8; ++i)
    {
        std::unique_ptr<GfxFilter> filter(CreateSimpleScaler(&host, i));
        const int seed = static_cast<SimpleScaler*>(filter.get())->GetSeed();
        EXPECT_GE(seed, 0);
        seeds.insert(seed);
    }
    // Separate draws may coincide, so the test asks only for two different seeds among eight
    // rather than eight distinct ones.
    EXPECT_GT(seeds.size(), 1u);
}

TEST_F(SimpleScalerTest, ReadsAnInputOfAnotherFormatConverted)
{
    const auto source = amtest::MakePatternImage(30, 20, PixelFormat(PF_ARGB32));
    IxaImageAccessor input(source.get(), 0);
    gfxtest::TestManager manager(&CreateSimpleScaler, kSimpleScalerDescriptor, &input);
    // Equal source and destination sizes rule out scaling, so the samples differ from the source
    // only through format conversion.
    SetScalerParams(manager.GetHost()->GetParams(), 0, 0, 30, 20, 0, 0, 30, 20);
    manager.SetThreadCount(1);
    IxaImage out(30, 20, PixelFormat(PF_ARGB64));
    IxaImageAccessor destination(&out, 1);
    ASSERT_TRUE(manager.Run(&destination, IntRect(0, 0, 30, 20))) << manager.GetRunError().c_str();
    // Steps of 7 and 5 check a spread of pixels without visiting the whole image.
    for (int y = 0; y < 20; y += 7)
        for (int x = 0; x < 30; x += 5)
        {
            const uint32_t argb = source->GetPixel(x, y);
            uint16_t pixel[4];
            // A 64-bit pixel takes 8 bytes with blue first and alpha last, matching the lowest and
            // highest bytes of the packed 32-bit value.
            std::memcpy(pixel, out.GetRow(y) + 8 * x, 8);
            EXPECT_EQ(pixel[0], (argb & 0xFF) * 257) << x << "," << y;
            EXPECT_EQ(pixel[3], (argb >> 24) * 257) << x << "," << y;
        }
}

TEST_F(SimpleScalerTest, ADestinationWithoutSizeFailsTheRun)
{
    const auto source = amtest::MakePatternImage(30, 20, PixelFormat(PF_ARGB32));
    IxaImageAccessor input(source.get(), 0);
    for (int threads : {1, 4})
    {
        // The scaler parameters are left unset, so the destination size reads as 0 and the run has
        // to fail.
        gfxtest::TestManager manager(&CreateSimpleScaler, kSimpleScalerDescriptor, &input);
        manager.SetThreadCount(threads);
        IxaImage out(30, 20, PixelFormat(PF_ARGB32));
        IxaImageAccessor destination(&out, 1);
        EXPECT_FALSE(manager.Run(&destination, IntRect(0, 0, 30, 20)));
        // The filter's own message must reach the manager unchanged, whether one thread or several
        // did the work.
        EXPECT_EQ(std::string(manager.GetRunError().c_str()), "The scaler has no destination size")
            << threads;
    }
}

} // namespace
