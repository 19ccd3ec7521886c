// MultiHelperCollectingAccessor: rows reach the destination once, whole and
// in ascending order whatever order the writers finish in; rows held back,
// waiting writers released by an abort, faults recorded, flush progress.
#include "gfxlib/MultiHelperCollectingAccessor.h"

#include "TestAccessors.h"
#include "TestManager.h"

#include "tessary/IxaThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using gfxtest::PatternPixel;

// A horizontal run of pixels in one row, written with one request and one commit.
struct Piece
{
    int x, y, width;
};

// Writes its pieces in order with pattern pixels, yielding at random between them.
class Writer : public IxaThread
{
public:
    // The seed fixes how often each writer yields, though not how the system interleaves the
    // threads. The collector is held by reference and must outlive the thread.
    Writer(MultiHelperCollectingAccessor& collector, std::vector<Piece> pieces, uint32_t seed)
        : IxaThread("Writer"), m_collector(collector), m_pieces(std::move(pieces)), m_state(seed)
    {
    }

protected:
    void Run() override
    {
        for (const Piece& p : m_pieces)
        {
            // The writer's own address is its key, and the commit must use the same one. This call
            // can block until the row comes within the collector's window.
            auto* out = reinterpret_cast<uint32_t*>(m_collector.GetWriteBuffer(p.x, p.y, p.width, this));
            for (int i = 0; i < p.width; ++i)
                out[i] = PatternPixel(p.x + i, p.y);
            // The pause, of 0 to 3 yields, lies between filling and committing, so that other
            // writers can overtake with a piece still open. It is taken from the top byte because
            // the low bits of such a generator repeat after very few steps.
            m_state = m_state * 1664525u + 1013904223u;
            for (uint32_t k = (m_state >> 24) % 4; k > 0; --k)
                IxaThread::Yield();
            m_collector.CommitWriteBuffer(this);
        }
    }

private:
    MultiHelperCollectingAccessor& m_collector;
    std::vector<Piece> m_pieces;
    uint32_t m_state;
};

// Every row of rect reached target once, whole, in ascending order, with the right pixels.
::testing::AssertionResult DeliveredInOrder(const gfxtest::PatternAccessor& target, const IntRect& rect)
{
    // The count is checked first, since the loop indexes the writes by row. After that, write r
    // has to be row rect.y + r, which rules out a missing, repeated or misplaced row in a single
    // pass.
    if (target.writes.size() != static_cast<size_t>(rect.height))
        return ::testing::AssertionFailure() << target.writes.size() << " rows written";
    for (int r = 0; r < rect.height; ++r)
    {
        const auto& w = target.writes[r];
        if (w.y != rect.y + r || w.x != rect.x || w.width != rect.width)
            return ::testing::AssertionFailure()
                   << "write " << r << " is row " << w.y << " at " << w.x << "+" << w.width;
        for (int i = 0; i < rect.width; ++i)
            if (w.pixels[i] != PatternPixel(rect.x + i, w.y))
                return ::testing::AssertionFailure() << "row " << w.y << " pixel " << i;
    }
    return ::testing::AssertionSuccess();
}

class CollectingAccessorTest : public ::testing::Test
{
protected:
    // The target is declared before the manager, which receives its address.
    gfxtest::PatternAccessor target{80, 60};
    gfxtest::TestManager manager{nullptr, "", &target};
};

// Writers own column bands (cut into pieces of uneven width) or bands of
// rows, and write their rows top to bottom as filters do.
TEST_F(CollectingAccessorTest, RowsArriveWholeAndInOrderWhateverTheWritersDo)
{
    const IntRect rect(3, 2, 61, 40);
    // The window height ranges from a single row, where writers must wait for each other all the
    // time, to the full 40 rows, where every row fits from the start.
    for (int lineCount : {1, 3, rect.height})
        for (int writers : {2, 4, 8})
            for (bool rowBands : {false, true})
            {
                // The target is shared by all combinations, so rows of the previous one have to be
                // removed before counting.
                target.writes.clear();
                MultiHelperCollectingAccessor collector(&target, &manager, rect, lineCount, writers);
                ASSERT_TRUE(collector.IsValid());
                std::vector<std::unique_ptr<Writer>> threads;
                for (int w = 0; w < writers; ++w)
                {
                    std::vector<Piece> pieces;
                    // The right end of one band is computed like the left end of the next, so the
                    // bands meet without gap or overlap even though 61 does not divide evenly.
                    // Four writers start at columns 3, 18, 33 and 48, and the last band takes the
                    // odd column.
                    const int left = rect.x + w * rect.width / writers;
                    const int right = rect.x + (w + 1) * rect.width / writers;
                    // Going from top to bottom is necessary: a writer that asked for a row below
                    // the window while still owing one above it would wait for itself.
                    for (int y = rect.y; y < rect.y + rect.height; ++y)
                    {
                        if (rowBands)
                        {
                            // Groups of four rows are dealt out in turn. With two writers, rows
                            // 0..3 go to the first, 4..7 to the second and 8..11 to the first
                            // again, so in a small window one writer has to wait for the other.
                            if ((y - rect.y) / 4 % writers == w)
                                pieces.push_back({rect.x, y, rect.width});
                            continue;
                        }
                        for (int x = left, k = 0; x < right; ++k)
                        {
                            // Widths vary from 1 to 5 with row, piece and writer, and the last
                            // piece is cut at the band's end so that it cannot run into the
                            // neighbour.
                            const int width = std::min(right - x, 1 + (y * 7 + k * 3 + w) % 5);
                            pieces.push_back({x, y, width});
                            x += width;
                        }
                    }
                    threads.push_back(
                        std::make_unique<Writer>(collector, std::move(pieces), 17u * w + lineCount));
                }
                for (auto& t : threads)
                    ASSERT_EQ(t->Start(), IxaThread::kNoError);
                for (auto& t : threads)
                    ASSERT_TRUE(t->WaitForEnd(20000)) << "a writer hangs";
                EXPECT_TRUE(DeliveredInOrder(target, rect))
                    << lineCount << " lines, " << writers << " writers" << (rowBands ? ", row bands" : "");
                EXPECT_TRUE(collector.IsComplete());
                EXPECT_EQ(collector.GetFault(), kCollectOk);
            }
}

TEST_F(CollectingAccessorTest, ARowCompletedEarlyWaitsForTheRowsAboveIt)
{
    // The window of three rows starts out as 10..12, and the collector has records for two
    // writers.
    const IntRect rect(0, 10, 20, 5);
    MultiHelperCollectingAccessor collector(&target, &manager, rect, 3, 2);
    std::vector<uint32_t> row(20);
    auto fill = [&](int y)
    {
        for (int i = 0; i < 20; ++i)
            row[i] = PatternPixel(i, y);
    };
    int rows = -1, first = 0, end = 0;
    collector.GetFlushProgress(rows, first, end);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(first, 10);
    EXPECT_EQ(end, 15);

    // Row 11 is complete first but has to be held, because row 10 above it is not. The last 8
    // pixels of row 10 come under another key, the address of fill, so completeness depends on the
    // pixels of the row and not on who wrote them. The window then starts at row 12.
    fill(11);
    collector.WriteLine(0, 11, 20, row.data(), &row);
    fill(10);
    collector.WriteLine(0, 10, 12, row.data(), &row); // row 10 only partly
    EXPECT_TRUE(target.writes.empty());
    EXPECT_EQ(collector.GetFirstLine(), 10);
    collector.WriteLine(12, 10, 8, row.data() + 12, &fill); // another writer completes it
    ASSERT_EQ(target.writes.size(), 2u);                    // one flush passed on rows 10 and 11
    EXPECT_EQ(target.writes[0].y, 10);
    EXPECT_EQ(target.writes[1].y, 11);
    EXPECT_EQ(collector.GetFirstLine(), 12);
    for (int y = 12; y < 15; ++y)
    {
        fill(y);
        collector.WriteLine(0, y, 20, row.data(), &row);
    }
    EXPECT_TRUE(DeliveredInOrder(target, rect));
    collector.GetFlushProgress(rows, first, end);
    EXPECT_EQ(rows, 5);
}

TEST_F(CollectingAccessorTest, AnAbortReleasesAWriterBeyondTheWindowIntoScratch)
{
    manager.SetThreadCount(0); // the abort test asks the manager itself
    const IntRect rect(0, 0, 20, 10);
    MultiHelperCollectingAccessor collector(&target, &manager, rect, 2, 2);
    // Row 5 lies beyond a window of rows 0 and 1: the writer waits.
    Writer waiting(collector, {{0, 5, 20}}, 1);
    ASSERT_EQ(waiting.Start(), IxaThread::kNoError);
    EXPECT_FALSE(waiting.WaitForEnd(100));              // still waiting
    // The question count is read while the writer is already waiting, which the timeout before it
    // has shown; the abort therefore reaches a blocked request and not a later one. The writer
    // gets scratch memory so that it can still fill its 20 pixels and end normally.
    manager.abortAfter = manager.abortQuestions.load(); // the next question answers true
    ASSERT_TRUE(waiting.WaitForEnd(10000));
    EXPECT_EQ(collector.GetDumpedPieces(), 1);
    EXPECT_TRUE(target.writes.empty());          // its commit passed nothing on
    EXPECT_EQ(collector.GetFault(), kCollectOk); // an abort is no fault
}

TEST_F(CollectingAccessorTest, PiecesThatCannotBelongAreDroppedAsFaults)
{
    // The rectangle covers columns 10..29 and rows 10..15. The strays miss it narrowly: column 9
    // is one too far left, 25 + 6 ends at 31 where 30 is the limit, and rows 9 and 16 lie directly
    // above and below.
    const IntRect rect(10, 10, 20, 6);
    std::vector<uint32_t> row(40, 1);
    const struct
    {
        const char* what;
        int fault;
        int x, y, width;
    } strays[] = {
        {"left of the rectangle", kCollectOutsideRect, 9, 10, 5},
        {"right of the rectangle", kCollectOutsideRect, 25, 10, 6},
        {"below the rectangle", kCollectOutsideRect, 10, 16, 20},
        {"above the rectangle", kCollectOutsideRect, 10, 9, 20},
        {"empty", kCollectOutsideRect, 10, 10, 0},
    };
    for (const auto& s : strays)
    {
        // Each case gets a collector of its own, so that a fault recorded by one stray cannot
        // stand in for the next.
        MultiHelperCollectingAccessor collector(&target, &manager, rect, 6, 2);
        collector.WriteLine(s.x, s.y, s.width, row.data(), this);
        EXPECT_EQ(collector.GetFault(), s.fault) << s.what;
        EXPECT_STRNE(CollectFaultMessage(s.fault), "") << s.what;
    }

    MultiHelperCollectingAccessor twice(&target, &manager, rect, 6, 2);
    // Row 12 stays incomplete and is therefore still held when the second piece arrives, so the
    // overlap is found within the window. A full row is different: it is passed on at once, and a
    // repeat then counts as late.
    twice.WriteLine(10, 12, 10, row.data(), this);
    twice.WriteLine(15, 12, 10, row.data(), this); // overlaps pixels 15..19
    EXPECT_EQ(twice.GetFault(), kCollectWrittenTwice);

    MultiHelperCollectingAccessor passed(&target, &manager, rect, 6, 2);
    passed.WriteLine(10, 10, 20, row.data(), this);
    passed.WriteLine(10, 10, 20, row.data(), this); // row 10 was already passed on
    EXPECT_EQ(passed.GetFault(), kCollectRowPassed);

    MultiHelperCollectingAccessor resized(&target, &manager, rect, 6, 2);
    // The collector was set up for the target's 4-byte pixels. After the change the request still
    // returns memory, and its size follows the new format: 20 pixels of 8 bytes, with index 159 as
    // the last byte.
    resized.SetPixelFormat(PixelFormat(PF_ARGB64));
    uint8_t* scratch = resized.GetWriteBuffer(10, 10, 20, this);
    ASSERT_NE(scratch, nullptr);
    scratch[20 * 8 - 1] = 0; // the scratch holds the wider pixels
    resized.CommitWriteBuffer(this);
    EXPECT_EQ(resized.GetFault(), kCollectPixelSizeChanged);

    MultiHelperCollectingAccessor crowded(&target, &manager, rect, 6, 1);
    // The first writer keeps its record after its commit, so with room for one only, a second key
    // is refused even though no piece is pending.
    crowded.WriteLine(10, 10, 10, row.data(), this);
    crowded.WriteLine(20, 10, 10, row.data(), &row); // a second writer with one record
    EXPECT_EQ(crowded.GetFault(), kCollectTooManyWriters);

    // None of the faulty pieces reached the target, and neither did the incomplete rows 12 of
    // "twice" and 10 of "crowded".
    const size_t before = target.writes.size();
    EXPECT_EQ(before, 1u); // only the first full row 10 of "passed" ever arrived
}

} // namespace
