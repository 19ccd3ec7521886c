// MultiHelperParallelAccessor: writers fill an image in memory in place, or
// hand their pieces to a destination that takes rows in any order; rows
// complete in any order and the first incomplete row follows them; an abort
// freezes the frontier and tells each part what it owes; faults.
#include "gfxlib/MultiHelperParallelAccessor.h"

#include "gfxlib/IxaImageAccessor.h"

#include "tessary/IxaImage.h"
#include "tessary/IxaThread.h"

#include "TestAccessors.h"
#include "TestManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

using gfxtest::PatternPixel;

struct Piece
{
    int x, y, width;
    int writer = 0; // 0 or 1
};

// An image accessor that counts what reaches its WriteLine.
class CountingImage : public IxaImageAccessor
{
public:
    using IxaImageAccessor::IxaImageAccessor;
    void WriteLine(int x, int y, int width, const void* source, const void* writer) override
    {
        ++lines;
        IxaImageAccessor::WriteLine(x, y, width, source, writer);
    }
    int lines = 0;
};

class ParallelAccessorTest : public ::testing::Test
{
protected:
    ParallelAccessorTest() { std::memset(image.GetData(), 0, image.GetByteSize()); }

    // Writes a piece of pattern pixels; true when it went into the image itself.
    bool Write(MultiHelperParallelAccessor& to, int x, int y, int width, const void* writer)
    {
        auto* out = reinterpret_cast<uint32_t*>(to.GetWriteBuffer(x, y, width, writer));
        const bool inImage = reinterpret_cast<uint8_t*>(out) == image.GetRow(y) + 4 * x;
        for (int i = 0; i < width; ++i)
            out[i] = PatternPixel(x + i, y);
        to.CommitWriteBuffer(writer);
        return inImage;
    }

    // The same row as 16-bit samples, after a switch to PF_ARGB64.
    static void WriteWide(MultiHelperParallelAccessor& to, int x, int y, int width, const void* writer)
    {
        auto* wide = reinterpret_cast<uint16_t*>(to.GetWriteBuffer(x, y, width, writer));
        for (int i = 0; i < width; ++i)
            for (int k = 0; k < 4; ++k)
                wide[4 * i + k] = static_cast<uint16_t>(((PatternPixel(x + i, y) >> (8 * k)) & 0xFF) * 257);
        to.CommitWriteBuffer(writer);
    }

    IxaImage image{80, 60, PixelFormat(PF_ARGB32)};
    CountingImage destination{&image, 1};
    gfxtest::TestManager manager{nullptr, "", &destination};
    const IntRect rect{3, 2, 61, 40};
    const int a = 0, b = 0; // two writers
};

// A destination that takes rows in any order but holds none in place gets
// each piece through its WriteLine, converted where a writer switched format.
TEST_F(ParallelAccessorTest, PiecesGoToADestinationThatTakesRowsInAnyOrder)
{
    class ByRows : public CountingImage
    {
    public:
        using CountingImage::CountingImage;
        uint8_t* GetInPlaceRow(int, int, int, const PixelFormat&) override { return nullptr; }
    } byRows(&image, 1);
    EXPECT_FALSE(MultiHelperParallelAccessor::HoldsInPlace(&byRows, rect, PixelFormat(PF_ARGB32)));
    EXPECT_TRUE(MultiHelperParallelAccessor::Accepts(&byRows, rect, PixelFormat(PF_ARGB32)));
    EXPECT_FALSE(
        MultiHelperParallelAccessor::Accepts(&byRows, IntRect(0, 0, 81, 60), PixelFormat(PF_ARGB32)));
    gfxtest::PatternAccessor computed(80, 60); // takes rows in order only
    EXPECT_FALSE(MultiHelperParallelAccessor::Accepts(&computed, rect, PixelFormat(PF_ARGB32)));

    MultiHelperParallelAccessor output(&byRows, &manager, rect, 2);
    for (int y = 41; y >= 20; --y) // from the bottom
        EXPECT_FALSE(Write(output, 3, y, 61, &a));
    output.SetPixelFormat(PixelFormat(PF_ARGB64));
    for (int y = 2; y < 20; ++y)
        WriteWide(output, 3, y, 61, &b);
    EXPECT_TRUE(output.IsComplete());
    EXPECT_EQ(output.GetFault(), kCollectOk);
    EXPECT_EQ(byRows.lines, 40);
    for (int y = 2; y < 42; ++y)
        for (int x = 3; x < 64; ++x)
            ASSERT_EQ(image.GetPixel(x, y), PatternPixel(x, y)) << x << "," << y;
}

TEST_F(ParallelAccessorTest, OnlyRectanglesInsideAnImageInItsFormatAreHeldInPlace)
{
    const PixelFormat format(PF_ARGB32);
    EXPECT_TRUE(MultiHelperParallelAccessor::HoldsInPlace(&destination, rect, format));
    EXPECT_TRUE(MultiHelperParallelAccessor::HoldsInPlace(&destination, IntRect(0, 0, 80, 60), format));
    EXPECT_FALSE(MultiHelperParallelAccessor::HoldsInPlace(&destination, IntRect(0, 0, 81, 60), format));
    EXPECT_FALSE(MultiHelperParallelAccessor::HoldsInPlace(&destination, IntRect(0, 1, 80, 60), format));
    EXPECT_FALSE(MultiHelperParallelAccessor::HoldsInPlace(&destination, IntRect(0, 0, 0, 60), format));
    EXPECT_FALSE(MultiHelperParallelAccessor::HoldsInPlace(&destination, rect, PixelFormat(PF_ARGB64)));
    gfxtest::PatternAccessor computed(80, 60);
    EXPECT_FALSE(MultiHelperParallelAccessor::HoldsInPlace(&computed, rect, format));
}

// Rows complete in any order, in one piece or several; the first incomplete
// row moves on past every complete one, and nothing goes through WriteLine.
TEST_F(ParallelAccessorTest, WritersFillTheImageAndTheFirstIncompleteRowFollows)
{
    MultiHelperParallelAccessor output(&destination, &manager, rect, 2);
    EXPECT_TRUE(Write(output, 3, 4, 61, &b));
    EXPECT_TRUE(Write(output, 3, 2, 61, &a));
    EXPECT_EQ(output.GetFirstLine(), 3);
    EXPECT_TRUE(Write(output, 33, 3, 31, &a));
    EXPECT_TRUE(Write(output, 3, 3, 30, &a)); // row 3 completes, and row 4 was already
    EXPECT_EQ(output.GetFirstLine(), 5);
    int rows = 0, first = 0, end = 0;
    output.GetFlushProgress(rows, first, end);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(end, 42);
    for (int y = 5; y < 42; ++y)
        Write(output, 3, y, 61, y % 2 ? &a : &b);
    EXPECT_TRUE(output.IsComplete());
    EXPECT_EQ(output.GetFault(), kCollectOk);
    EXPECT_EQ(destination.lines, 0);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
        {
            const bool inside = x >= 3 && x < 64 && y >= 2 && y < 42;
            ASSERT_EQ(image.GetPixel(x, y), inside ? PatternPixel(x, y) : 0u) << x << "," << y;
        }
}

// Writers on their own threads, rows interleaved and each row in pieces.
TEST_F(ParallelAccessorTest, ManyWritersAtOnce)
{
    class Writer : public IxaThread
    {
    public:
        Writer(MultiHelperParallelAccessor& output, const IntRect& rect, int index, int count)
            : IxaThread("Writer"), m_output(output), m_rect(rect), m_index(index), m_count(count)
        {
        }

    protected:
        void Run() override
        {
            for (int y = m_rect.y + m_index; y < m_rect.Bottom(); y += m_count)
                for (int x = m_rect.x; x < m_rect.Right(); x += 7)
                {
                    const int width = std::min<int>(7, m_rect.Right() - x);
                    auto* out = reinterpret_cast<uint32_t*>(m_output.GetWriteBuffer(x, y, width, this));
                    for (int i = 0; i < width; ++i)
                        out[i] = PatternPixel(x + i, y);
                    m_output.CommitWriteBuffer(this);
                }
        }

    private:
        MultiHelperParallelAccessor& m_output;
        IntRect m_rect;
        int m_index, m_count;
    };
    MultiHelperParallelAccessor output(&destination, &manager, rect, 6);
    std::vector<std::unique_ptr<Writer>> writers;
    for (int w = 0; w < 6; ++w)
    {
        writers.push_back(std::make_unique<Writer>(output, rect, w, 6));
        ASSERT_EQ(writers.back()->Start(), IxaThread::kNoError);
    }
    for (auto& w : writers)
        ASSERT_TRUE(w->WaitForEnd(20000));
    EXPECT_TRUE(output.IsComplete());
    EXPECT_EQ(output.GetFault(), kCollectOk);
    for (int y = 2; y < 42; ++y)
        for (int x = 3; x < 64; ++x)
            ASSERT_EQ(image.GetPixel(x, y), PatternPixel(x, y)) << x << "," << y;
}

// After the stop, rows no piece had reached are no longer written; rows
// begun still are, and each part learns which of its rows it owes.
TEST_F(ParallelAccessorTest, AStopFreezesTheFrontier)
{
    MultiHelperParallelAccessor output(&destination, &manager, rect, 2);
    // Two bands: rows 2..21 and 22..41, each part written from its top.
    for (int y = 2; y < 5; ++y)
        Write(output, 3, y, 61, &a);
    Write(output, 3, 5, 20, &a); // row 5 half done
    for (int y = 22; y < 24; ++y)
        Write(output, 3, y, 61, &b);
    output.StopAtFrontier();
    EXPECT_FALSE(Write(output, 3, 24, 61, &b)); // row 24 was never begun: dropped
    EXPECT_EQ(image.GetPixel(3, 24), 0u);
    EXPECT_EQ(output.GetDumpedPieces(), 1);
    EXPECT_EQ(output.GetUnfinished(IntRect(3, 2, 61, 20)), IntRect(3, 5, 61, 17));
    EXPECT_EQ(output.GetUnfinished(IntRect(3, 22, 61, 20)).height, 0);
    for (int y = 5; y < 22; ++y) // finishing writes row 5 again, whole
        EXPECT_TRUE(Write(output, 3, y, 61, &a));
    EXPECT_EQ(output.GetFirstLine(), 24);
    EXPECT_EQ(output.GetUnfinished(IntRect(3, 2, 61, 20)).height, 0);
    EXPECT_EQ(output.GetFault(), kCollectOk);
}

TEST_F(ParallelAccessorTest, PiecesThatCannotBelongAreFaults)
{
    const struct
    {
        const char* what;
        int fault;
        std::vector<Piece> pieces;
    } cases[] = {
        {"left of the rectangle", kCollectOutsideRect, {{2, 5, 10}}},
        {"below the rectangle", kCollectOutsideRect, {{3, 42, 61}}},
        {"empty", kCollectOutsideRect, {{3, 5, 0}}},
        {"a writer's pieces overlapping", kCollectWrittenTwice, {{3, 5, 20}, {13, 5, 20}}},
        {"more pixels than the row holds", kCollectWrittenTwice, {{3, 5, 40}, {3, 5, 40, 1}}},
        {"a complete row again", kCollectRowPassed, {{3, 5, 61}, {3, 5, 61}}},
    };
    for (const auto& c : cases)
    {
        MultiHelperParallelAccessor output(&destination, &manager, rect, 2);
        for (const Piece& p : c.pieces)
            Write(output, p.x, p.y, p.width, p.writer ? &b : &a);
        EXPECT_EQ(output.GetFault(), c.fault) << c.what;
    }

    MultiHelperParallelAccessor crowded(&destination, &manager, rect, 1);
    Write(crowded, 3, 5, 10, &a);
    Write(crowded, 13, 5, 10, &b); // a second writer with one record
    EXPECT_EQ(crowded.GetFault(), kCollectTooManyWriters);
}

// A writer that switches to another format (its working format, say) has its
// pieces converted into the image as they come.
TEST_F(ParallelAccessorTest, PiecesInAnotherFormatAreConverted)
{
    MultiHelperParallelAccessor output(&destination, &manager, rect, 2);
    EXPECT_TRUE(Write(output, 3, 2, 61, &a));
    output.SetPixelFormat(PixelFormat(PF_ARGB64));
    for (int y = 3; y < 42; ++y)
        WriteWide(output, 3, y, 61, &b);
    EXPECT_TRUE(output.IsComplete());
    EXPECT_EQ(output.GetFault(), kCollectOk);
    EXPECT_EQ(destination.lines, 0);
    for (int y = 2; y < 42; ++y)
        for (int x = 3; x < 64; ++x)
            ASSERT_EQ(image.GetPixel(x, y), PatternPixel(x, y)) << x << "," << y;
}

} // namespace
