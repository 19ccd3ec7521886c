// SpanList: merging, refused overlaps, completeness and the element free list.
#include "gfxlib/SpanList.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

using Spans = std::vector<std::pair<int32_t, int32_t>>;

// Spans are half-open {start, end} pairs, while the added piece is given as start and length, so 5
// and 3 become {5, 8}. The field recorded is the expected return value of AddSpan: the whole
// length when the piece is taken, or 0 when it is refused, and with 0 the list must be left as it
// was.
struct AddCase
{
    const char* what;
    Spans before;
    int32_t start, length;
    Spans after;
    int32_t recorded;
};

TEST(SpanListTest, AddSpanMergesAndRefuses)
{
    const AddCase cases[] = {
        {"into an empty list", {}, 5, 3, {{5, 8}}, 3},
        {"closing a gap merges three into one", {{0, 10}, {20, 30}}, 10, 10, {{0, 30}}, 10},
        {"touching the next span only", {{0, 10}, {20, 30}}, 15, 5, {{0, 10}, {15, 30}}, 5},
        {"touching the previous span only", {{0, 10}, {20, 30}}, 10, 5, {{0, 15}, {20, 30}}, 5},
        {"inside a gap", {{0, 10}, {20, 30}}, 12, 3, {{0, 10}, {12, 15}, {20, 30}}, 3},
        {"before everything", {{20, 30}}, 0, 5, {{0, 5}, {20, 30}}, 5},
        {"after everything", {{0, 5}}, 30, 10, {{0, 5}, {30, 40}}, 10},
        {"inside a span changes nothing", {{0, 10}}, 5, 3, {{0, 10}}, 0},
        {"inside the first of two spans changes nothing", {{0, 10}, {20, 30}}, 5, 3, {{0, 10}, {20, 30}}, 0},
        {"overlapping the front of a span", {{10, 20}}, 5, 10, {{10, 20}}, 0},
        {"overlapping the next span while touching the previous",
         {{0, 10}, {15, 30}},
         10,
         8,
         {{0, 10}, {15, 30}},
         0},
        {"empty span", {{0, 10}}, 20, 0, {{0, 10}}, 0},
        {"reaching past the line", {}, 95, 10, {}, 0},
        {"before the line", {}, -1, 3, {}, 0},
    };
    for (const AddCase& c : cases)
    {
        SpanList list(100);
        // The starting list is built through AddSpan too, so the pairs are turned back into
        // lengths. Each must be accepted in full, or the case below would start from the wrong
        // state.
        for (const auto& [start, end] : c.before)
            ASSERT_EQ(list.AddSpan(start, end - start), end - start) << c.what;
        EXPECT_EQ(list.AddSpan(c.start, c.length), c.recorded) << c.what;
        EXPECT_EQ(list.GetSpans(), c.after) << c.what;
    }
}

TEST(SpanListTest, CompleteOnlyAsOneSpanOverTheWholeLine)
{
    SpanList list(30);
    EXPECT_FALSE(list.IsComplete());
    list.AddSpan(0, 10);
    list.AddSpan(20, 10);
    EXPECT_FALSE(list.IsComplete()); // [0, 30) in two spans is not complete
    list.AddSpan(10, 10);
    EXPECT_TRUE(list.IsComplete());
    list.Clear();
    EXPECT_FALSE(list.IsComplete());
    EXPECT_TRUE(list.GetSpans().empty());
}

TEST(SpanListTest, PiecesInAnyOrderCompleteTheLine)
{
    // Pieces of 7 pixels over a line of 100, added in a scrambled order.
    for (uint32_t seed = 1; seed <= 20; ++seed)
    {
        // Fifteen pieces are needed: the last starts at 14 * 7 = 98 and has only 2 pixels left,
        // which is why the length below is min(7, 100 - start).
        std::vector<int> order;
        for (int i = 0; i < 15; ++i)
            order.push_back(i);
        uint32_t state = seed;
        // Shuffles from the back with a small generator of its own, so an order depends on the
        // seed alone and a failing seed can be repeated. The shift drops the low bits, which
        // repeat quickly in a generator that wraps at 32 bits.
        for (int i = 14; i > 0; --i)
        {
            state = state * 1664525u + 1013904223u;
            std::swap(order[i], order[(state >> 8) % (i + 1)]);
        }
        SpanList list(100);
        for (size_t k = 0; k < order.size(); ++k)
        {
            const int start = order[k] * 7;
            // Asked before each piece, so the line may not count as complete until the fifteenth
            // is in.
            EXPECT_FALSE(list.IsComplete());
            EXPECT_EQ(list.AddSpan(start, std::min(7, 100 - start)), std::min(7, 100 - start));
        }
        EXPECT_TRUE(list.IsComplete()) << seed;
    }
}

TEST(SpanListTest, ElementsAreRecycledThroughTheFreeList)
{
    // The free list outlives any single SpanList, so it is emptied first; otherwise elements left
    // by earlier tests would upset the exact counts below.
    FreeSpanListElements();
    EXPECT_EQ(CountFreeSpanListElements(), 0u);
    {
        SpanList list(100);
        list.AddSpan(0, 10);
        list.AddSpan(20, 10);
        list.AddSpan(40, 10);
        list.AddSpan(10, 10); // merges two elements: the list keeps one spare
        list.Clear();         // and keeps the two of its spans
        list.AddSpan(60, 10);
        list.AddSpan(80, 10);
        list.AddSpan(0, 5); // three spans from its own spares, none from the free list
        EXPECT_EQ(list.GetSpans().size(), 3u);
        EXPECT_EQ(CountFreeSpanListElements(), 0u);
    }
    EXPECT_EQ(CountFreeSpanListElements(), 3u); // the list gave all three back
    SpanList other(100);
    other.AddSpan(0, 5);
    other.AddSpan(50, 5);
    EXPECT_EQ(CountFreeSpanListElements(), 1u); // taken again, not allocated
    // Releases only the spare element. The two spans that other holds stay valid, as the final
    // size of 3 shows.
    FreeSpanListElements();
    EXPECT_EQ(CountFreeSpanListElements(), 0u);
    other.AddSpan(70, 5); // allocates again after the release
    EXPECT_EQ(other.GetSpans().size(), 3u);
}

} // namespace
