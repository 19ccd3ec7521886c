// ImageAccessor: edge rules, wrapped reads, the per-reader line caches and the
// write buffer, checked against references computed pixel by pixel.
#include "gfxlib/ImageAccessor.h"

#include "TestAccessors.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using gfxtest::PatternAccessor;
using gfxtest::PatternPixel;

// Reflection by walking: the mirror rule without its period arithmetic.
int MirrorByWalking(int c, int size)
{
    // A size of 1 needs its own answer: from 0 a step either way leaves the range, so turning
    // round would not help and the walk would end at -1.
    if (size == 1)
        return 0;
    // The walk starts at 0 and takes |c| steps, turning before a step that would leave 0..size-1,
    // so an edge pixel is not visited twice in a row. For size 5, c = 5 visits 1, 2, 3, 4 and then
    // 3; c = -2 turns at once and ends at 2.
    int step = 1;
    int at = 0;
    for (int i = 0; i < (c < 0 ? -c : c); ++i)
    {
        const int direction = c < 0 ? -step : step;
        if (at + direction < 0 || at + direction >= size)
            step = -step;
        at += c < 0 ? -step : step;
    }
    return at;
}

TEST(MapEdgeCoordinate, PinnedValues)
{
    // Besides the three edge rules, the table pins two fallbacks: an unknown mode (7) gives 0 even
    // for a coordinate that lies inside, and a size of 0 gives 0 instead of dividing by it. The
    // mirror rows show that the edge pixel is not repeated: for size 5, -1 maps to 1 and 5 maps to
    // 3.
    const struct
    {
        int c, size, mode, expected;
    } cases[] = {
        {-1, 5, kEdgeMirror, 1}, {-2, 5, kEdgeMirror, 2}, {5, 5, kEdgeMirror, 3},  {6, 5, kEdgeMirror, 2},
        {8, 5, kEdgeMirror, 0},  {7, 1, kEdgeMirror, 0},  {-9, 1, kEdgeMirror, 0}, {-1, 10, kEdgeWrap, 9},
        {23, 10, kEdgeWrap, 3},  {-20, 10, kEdgeWrap, 0}, {12, 10, kEdgeClamp, 9}, {-5, 10, kEdgeClamp, 0},
        {4, 10, kEdgeClamp, 4},  {3, 10, 7, 0},           {3, 0, kEdgeClamp, 0},   {-1, 0, kEdgeWrap, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapEdgeCoordinate(c.c, c.size, c.mode), c.expected)
            << c.c << " " << c.size << " " << c.mode;
}

TEST(MapEdgeCoordinate, MirrorMatchesReflectionByWalking)
{
    // From -40 to 40 the coordinates run through several full reflections at each size; even for
    // size 7, whose pattern repeats every 12 steps, that is more than three periods on either side
    // of 0.
    for (int size = 1; size <= 7; ++size)
        for (int c = -40; c <= 40; ++c)
            ASSERT_EQ(MapEdgeCoordinate(c, size, kEdgeMirror), MirrorByWalking(c, size)) << c << " " << size;
}

TEST(MapEdgeCoordinate, ExtremeCoordinatesStayInside)
{
    // These values catch 32-bit overflow in the mapping: INT32_MIN cannot be negated as an int,
    // and a mirror period of 2 * size - 2 does not fit an int when size is INT32_MAX. Only the
    // range of the result is checked, since the walking reference would take about two billion
    // steps here.
    for (int mode : {kEdgeMirror, kEdgeClamp, kEdgeWrap})
        for (int c : {INT32_MIN, INT32_MIN + 1, INT32_MAX})
            for (int size : {1, 2, 3, 1000, INT32_MAX})
            {
                const int m = MapEdgeCoordinate(c, size, mode);
                EXPECT_GE(m, 0);
                EXPECT_LT(m, size);
            }
}

std::vector<uint32_t> Reference(int x, int y, int width, int w, int h, int modeX, int modeY)
{
    // The row is mapped once and the column for each pixel, because the two axes have independent
    // edge modes. With w = 9 and clamping, x = 7 and width 6 give columns 7, 8, 8, 8, 8, 8.
    std::vector<uint32_t> out(width);
    const int row = MapEdgeCoordinate(y, h, modeY);
    for (int i = 0; i < width; ++i)
        out[i] = PatternPixel(MapEdgeCoordinate(x + i, w, modeX), row);
    return out;
}

TEST(ImageAccessor, ReadLineWrappedMatchesReference)
{
    const int w = 9, h = 6;
    // The segments cover each position relative to a 9 x 6 image: a full row, one overhanging both
    // sides, one with a single inside pixel (-3..0), ones wholly left or right, and rows above and
    // below. The segment of 100 pixels from -40 repeats the mirror and wrap patterns several times
    // within one call.
    const struct
    {
        int x, y, width;
    } segments[] = {{0, 0, 9},   {-2, 0, 13}, {-3, 2, 4},      {-30, 1, 5}, {7, 5, 6}, {12, 3, 3},
                    {-2, -1, 2}, {4, 9, 3},   {-40, -40, 100}, {3, 2, 1},   {0, 7, 9}};
    for (int modeX : {kEdgeMirror, kEdgeClamp, kEdgeWrap})
        for (int modeY : {kEdgeMirror, kEdgeClamp, kEdgeWrap})
            for (const auto& s : segments)
            {
                PatternAccessor accessor(w, h);
                accessor.SetEdgeModes(modeX, modeY);
                std::vector<uint32_t> line(s.width);
                accessor.ReadLineWrapped(s.x, s.y, s.width, line.data(), nullptr);
                EXPECT_EQ(line, Reference(s.x, s.y, s.width, w, h, modeX, modeY))
                    << "x " << s.x << " y " << s.y << " width " << s.width << " modes " << modeX << modeY;
                EXPECT_EQ(accessor.violations, 0);
            }
}

TEST(ImageAccessor, ReadLineWrappedReadsTheInsideOnce)
{
    // The default edge mode is clamp, so x = -2..11 on a row of 10 holds the inside span 0..9 with
    // two copies of pixel 0 before it and two copies of pixel 9 after it.
    const int w = 10;
    PatternAccessor accessor(w, 4);
    std::vector<uint32_t> line(w + 4);
    accessor.ReadLineWrapped(-2, 1, w + 4, line.data(), nullptr);
    EXPECT_EQ(accessor.readCalls, 1); // the four edge pixels are copied from the span just read
    EXPECT_EQ(line[0], PatternPixel(0, 1));
    EXPECT_EQ(line[1], PatternPixel(0, 1));
    EXPECT_EQ(line[w + 2], PatternPixel(w - 1, 1));
    EXPECT_EQ(line[w + 3], PatternPixel(w - 1, 1));

    // Resetting the counters keeps the first call's read out of the next check. Columns -8..-4
    // contain no inside span to copy from, so each of the five pixels takes a read of its own.
    accessor.ResetCounts();
    accessor.ReadLineWrapped(-8, 1, 5, line.data(), nullptr); // wholly left: pixel by pixel
    EXPECT_EQ(accessor.readCalls, 5);
    EXPECT_EQ(accessor.pixelsRead, 5);
}

class GetLinesTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 12;
    static constexpr int kHeight = 40;

    // Reads the rectangle for reader and checks every row against the pattern.
    int Read(int x, int y, int width, int height, const void* reader = &readerA)
    {
        // The counters are cleared first, so the returned number is the rows fetched by this call
        // alone, and 0 means that the reader's cached rows served the whole rectangle. The pixel
        // check runs either way, which catches a cached row handed out for the wrong y. A null
        // result is reported once and the loop is then skipped.
        accessor.ResetCounts();
        const uint8_t* const* rows = accessor.GetLines(IntRect(x, y, width, height), reader);
        EXPECT_NE(rows, nullptr);
        for (int i = 0; rows && i < height; ++i)
        {
            const auto* row = reinterpret_cast<const uint32_t*>(rows[i]);
            EXPECT_EQ(std::vector<uint32_t>(row, row + width),
                      Reference(x, y + i, width, kWidth, kHeight, kEdgeClamp, kEdgeClamp))
                << "row " << i << " of y " << y;
        }
        return static_cast<int>(accessor.rowsRead.size());
    }

    // Only the addresses of these two matter: they are the keys that tell readers apart. They are
    // static because a default argument, such as the one of Read, cannot name a non-static member.
    static inline int readerA = 0;
    static inline int readerB = 0;
    PatternAccessor accessor{kWidth, kHeight};
};

TEST_F(GetLinesTest, SlidingWindowReadsOnlyNewRows)
{
    // The expected counts follow from the rows of the previous window that can be kept. Going from
    // 10..12 to 11..13 fetches row 13 only; going from 7..9 to 9..11 keeps row 9 and fetches 10
    // and 11. Each step depends on the window left by the one before it, so the order of these
    // calls matters.
    accessor.BeginRead(IntRect(0, 0, kWidth, kHeight), &readerA);
    EXPECT_EQ(Read(2, 10, 6, 3), 3);
    EXPECT_EQ(Read(2, 11, 6, 3), 1);
    EXPECT_EQ(Read(2, 9, 6, 3), 2); // rows 9 and 10 are not in the window 11..13
    EXPECT_EQ(Read(2, 9, 6, 3), 0);
    EXPECT_EQ(Read(2, 7, 6, 3), 2);
    EXPECT_EQ(Read(2, 9, 6, 3), 2);
    EXPECT_EQ(Read(2, 30, 6, 3), 3);   // no overlap
    EXPECT_EQ(Read(3, 30, 6, 3), 3);   // another x discards the window
    EXPECT_EQ(Read(3, 30, 6, 4), 4);   // another row count lays the block out again
    EXPECT_EQ(Read(3, 30, 4, 4), 0);   // narrower: the rows still hold it
    EXPECT_EQ(Read(3, 31, 6, 4), 4);   // wider again: laid out afresh
    // Rows 38..41 count as four reads although clamping maps 39, 40 and 41 to the same image row:
    // the cache works by requested row. Moving on to 39..42 therefore fetches just one.
    EXPECT_EQ(Read(-3, 38, 20, 4), 4); // edges of the image
    EXPECT_EQ(Read(-3, 39, 20, 4), 1);
    EXPECT_EQ(accessor.violations, 0);
}

TEST_F(GetLinesTest, ReadersKeepTheirOwnCaches)
{
    // Reads by A and B alternate at distant rows, so a shared window would be discarded at each
    // switch and the counts would be 2 instead of 1. A's read is still open when B ends, which is
    // why A's rows 6 and 7 survive and cost nothing.
    accessor.BeginRead(IntRect(), &readerA);
    accessor.BeginRead(IntRect(), &readerB);
    EXPECT_EQ(Read(0, 5, kWidth, 2, &readerA), 2);
    EXPECT_EQ(Read(0, 20, kWidth, 2, &readerB), 2);
    EXPECT_EQ(Read(0, 6, kWidth, 2, &readerA), 1);
    EXPECT_EQ(Read(0, 21, kWidth, 2, &readerB), 1);
    accessor.EndRead(&readerB); // drops B's cache only
    EXPECT_EQ(Read(0, 6, kWidth, 2, &readerA), 0);
    EXPECT_EQ(Read(0, 21, kWidth, 2, &readerB), 2);
}

TEST_F(GetLinesTest, LastEndReadDropsEveryCache)
{
    // With a single open reader, its EndRead is the last one and the capacity falls to 0. GetLines
    // still works afterwards and fetches all three rows again, as it also does after
    // ClearReaderCaches.
    accessor.BeginRead(IntRect(), &readerA);
    EXPECT_EQ(Read(0, 5, kWidth, 3), 3);
    accessor.EndRead(&readerA);
    EXPECT_EQ(accessor.GetReaderCacheCapacity(&readerA), 0u);
    EXPECT_EQ(Read(0, 5, kWidth, 3), 3);
    accessor.ClearReaderCaches();
    EXPECT_EQ(Read(0, 5, kWidth, 3), 3);
}

TEST(ImageAccessor, GetLinesRejectsEmptyRectangles)
{
    // No rows or a negative width gives null, but a width of 0 with two rows still gives a row
    // table, so a null result does not cover every rectangle without pixels.
    PatternAccessor accessor(4, 4);
    int reader = 0;
    EXPECT_EQ(accessor.GetLines(IntRect(0, 0, 4, 0), &reader), nullptr);
    EXPECT_EQ(accessor.GetLines(IntRect(0, 0, -1, 2), &reader), nullptr);
    EXPECT_NE(accessor.GetLines(IntRect(0, 0, 0, 2), &reader), nullptr);
}

// Row blocks and write buffers shrink only when large and much too large.
TEST(ImageAccessor, BufferReuseRules)
{
    // The image must be wide enough for the largest request: 300 KiB is a row of (307200 - 8) / 4
    // = 76798 pixels.
    const int wide = 80000;
    PatternAccessor accessor(wide, 2);
    int reader = 0;
    auto widthForBytes = [](int bytes) { return (bytes - 8) / 4; }; // one row: width * 4 + 8 bytes

    ASSERT_NE(accessor.GetLines(IntRect(0, 0, widthForBytes(300 * 1024), 1), &reader), nullptr);
    EXPECT_EQ(accessor.GetReaderCacheCapacity(&reader), 300u * 1024);
    // A block is kept while eight times the need exceeds its capacity: 8 x 40 = 320 is above 300,
    // so it stays, while 8 x 30 = 240 is below and it is replaced by one of 30 KiB. One pixel more
    // then needs 30724 bytes, just over 30 KiB, and rounds up to 31.
    accessor.GetLines(IntRect(0, 0, widthForBytes(40 * 1024), 1), &reader);
    EXPECT_EQ(accessor.GetReaderCacheCapacity(&reader), 300u * 1024);
    accessor.GetLines(IntRect(0, 0, widthForBytes(30 * 1024), 1), &reader);
    EXPECT_EQ(accessor.GetReaderCacheCapacity(&reader), 30u * 1024);
    accessor.GetLines(IntRect(0, 0, widthForBytes(30 * 1024) + 1, 1), &reader);
    EXPECT_EQ(accessor.GetReaderCacheCapacity(&reader), 31u * 1024); // grown, rounded up to 1 KiB

    const int writer = 0;
    // The write buffer has no 8 extra bytes: 256 pixels of 4 bytes make exactly 1 KiB, so the
    // capacity equals the factor in front of 256.
    ASSERT_NE(accessor.GetWriteBuffer(0, 0, 100 * 256, &writer), nullptr);
    EXPECT_EQ(accessor.GetWriteBufferCapacity(), 100u * 1024);
    accessor.GetWriteBuffer(0, 0, 13 * 256, &writer); // 13 KiB: 8 x 13 > 100
    EXPECT_EQ(accessor.GetWriteBufferCapacity(), 100u * 1024);
    accessor.GetWriteBuffer(0, 0, 10 * 256, &writer); // 10 KiB: 8 x 10 < 100
    EXPECT_EQ(accessor.GetWriteBufferCapacity(), 10u * 1024);
    // Three pixels need 12 bytes, far below an eighth of 10 KiB, yet the buffer stays: the ratio
    // alone does not make a small buffer shrink.
    accessor.GetWriteBuffer(0, 0, 3, &writer);
    EXPECT_EQ(accessor.GetWriteBufferCapacity(), 10u * 1024); // small buffers are kept
}

TEST(ImageAccessor, WriteBufferCommitsOnce)
{
    PatternAccessor accessor(8, 8);
    const int writer = 0;
    // The pixels reach the destination only at the commit, which clears the pending state; a
    // second commit would otherwise write the same line twice. PutLine needs no separate commit,
    // so its line is the second write.
    auto* buffer = reinterpret_cast<uint32_t*>(accessor.GetWriteBuffer(2, 5, 3, &writer));
    ASSERT_NE(buffer, nullptr);
    buffer[0] = 10;
    buffer[1] = 11;
    buffer[2] = 12;
    accessor.CommitWriteBuffer(&writer);
    accessor.CommitWriteBuffer(&writer); // nothing pending: nothing written
    ASSERT_EQ(accessor.writes.size(), 1u);
    EXPECT_EQ(accessor.writes[0].x, 2);
    EXPECT_EQ(accessor.writes[0].y, 5);
    EXPECT_EQ(accessor.writes[0].pixels, (std::vector<uint32_t>{10, 11, 12}));
    const uint32_t line[2] = {7, 8};
    accessor.PutLine(0, 1, 2, line, &writer);
    ASSERT_EQ(accessor.writes.size(), 2u);
    EXPECT_EQ(accessor.writes[1].pixels, (std::vector<uint32_t>{7, 8}));
}

TEST(ImageAccessor, FormatAndEdgeDefaults)
{
    PatternAccessor accessor(1, 1);
    EXPECT_EQ(accessor.GetPixelFormat(), PixelFormat(PF_ARGB32));
    EXPECT_EQ(accessor.GetEdgeModeX(), kEdgeClamp);
    EXPECT_EQ(accessor.GetEdgeModeY(), kEdgeClamp);
    EXPECT_FALSE(accessor.GetKeepDestAlpha());
    EXPECT_EQ(accessor.HasNativeFormat(PixelFormat(PF_ARGB32)), 0);
    // Changing the format also changes the pixel size, from 4 bytes to 8, and buffers are measured
    // with that size.
    accessor.SetPixelFormat(PixelFormat(PF_ARGB64));
    EXPECT_EQ(accessor.GetBytesPerPixel(), 8);
}

} // namespace
