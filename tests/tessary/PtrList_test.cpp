/*
 * Checks a growable list of pointers in its plain form, PtrList, and its typed form, DynList:
 * growth, order after edits, search, moves, and the difference between dropping an entry and
 * deleting its object. The order and search tests use addresses inside g_slot as mere identities
 * and never read what they point to. The ownership tests store Tracked objects, whose destructor
 * appends their id to a log, so the log shows which objects a call destroyed and in what order.
 * The log must therefore outlive every object that points to it.
 */
#include "tessary/PtrList.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

// Records its own destruction so that tests can see what a list deleted.
struct Tracked
{
    Tracked(int id, std::vector<int>* log) : id(id), log(log) {}
    ~Tracked() { log->push_back(id); }
    int id;
    std::vector<int>* log;
};

int g_slot[8];

// Equal indexes give equal pointers and different ones differ, so expected orders can be written
// as small numbers. i must stay within 0..7.
void* P(int i) { return &g_slot[i]; }

// A wrong count ends this helper before any entry is read, but the calling test goes on.
void ExpectOrder(const PtrList& list, std::initializer_list<int> slots)
{
    ASSERT_EQ(list.Count(), slots.size());
    uint64_t i = 0;
    for (int s : slots)
        EXPECT_EQ(list.Item(i++), P(s)) << "entry " << i - 1;
}

PtrList Make(std::initializer_list<int> slots)
{
    PtrList list;
    for (int s : slots)
        list.Add(P(s));
    return list;
}

} // namespace

TEST(PtrListTest, CapacityGrowsInSteps256)
{
    PtrList list;
    EXPECT_EQ(list.Capacity(), 0u);
    EXPECT_EQ(list.Item(0), nullptr);
    // Add returns the index of the new entry, and repeats of one pointer each get their own. The
    // 256th add fills the first step exactly, so the Push after it needs the second.
    for (uint64_t i = 0; i < 256; ++i)
        EXPECT_EQ(list.Add(P(1)), i);
    EXPECT_EQ(list.Capacity(), 256u);
    list.Push(P(2));
    EXPECT_EQ(list.Capacity(), 512u);
    EXPECT_EQ(list.Item(256), P(2));
    // 513 is one more than two steps hold, so the capacity rounds up to 3 * 256 = 768.
    list.Reserve(513);
    EXPECT_EQ(list.Capacity(), 768u);
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Capacity(), 768u);
}

TEST(PtrListTest, InsertAndRemoveKeepOrder)
{
    PtrList list = Make({1, 2, 3});
    EXPECT_TRUE(list.Insert(0, P(0)));
    // The list is 0 1 2 3 here, so index 4 equals the count and the insert appends. The next one,
    // at 2, shifts 2, 3 and 4 up by one.
    EXPECT_TRUE(list.Insert(4, P(4)));
    EXPECT_TRUE(list.Insert(2, P(5)));
    EXPECT_FALSE(list.Insert(9, P(6))); // beyond the end: refused
    ExpectOrder(list, {0, 1, 5, 2, 3, 4});
    EXPECT_TRUE(list.RemoveAt(2));
    // Five entries remain, so 5 is one past the last: Insert takes such an index, RemoveAt refuses
    // it.
    EXPECT_FALSE(list.RemoveAt(5));
    ExpectOrder(list, {0, 1, 2, 3, 4});
    // With the next insert the list becomes 1 0 1 2 3 4 1, so Remove has to find matches at the
    // front, inside and at the end, and reports how many it took out.
    list.Add(P(1));
    list.Insert(0, P(1));
    EXPECT_EQ(list.Remove(P(1)), 3u);
    ExpectOrder(list, {0, 2, 3, 4});
    EXPECT_EQ(list.Remove(P(7)), 0u);
    list.DropLast(2);
    ExpectOrder(list, {0, 2});
    list.DropLast(99);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(PtrListTest, IndexOf)
{
    const PtrList list = Make({1, 2, 1});
    EXPECT_EQ(list.IndexOf(P(1)), 0);
    // The second argument is the first index examined. A start at or past the count gives -1, just
    // like a missing pointer.
    EXPECT_EQ(list.IndexOf(P(1), 1), 2);
    EXPECT_EQ(list.IndexOf(P(1), 3), -1);
    EXPECT_EQ(list.IndexOf(P(1), 99), -1);
    EXPECT_EQ(list.IndexOf(P(3)), -1);
    EXPECT_TRUE(list.Contains(P(2)));
}

TEST(PtrListTest, Move)
{
    struct Case
    {
        uint64_t from, to;
        bool moved;
        std::initializer_list<int> order;
    };
    // The target is the index the entry has afterwards: moving 0 to 2 shifts the others down and
    // gives 1 2 0. Moving an entry onto itself counts as success, while a source past the end is
    // refused and changes nothing.
    const Case cases[] = {
        {0, 99, true, {1, 2, 0}}, // at most to the last index
        {0, 2, true, {1, 2, 0}},
        {2, 0, true, {2, 0, 1}},
        {1, 1, true, {0, 1, 2}},
        {1, 0, true, {1, 0, 2}},
        {3, 0, false, {0, 1, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to);
        PtrList list = Make({0, 1, 2});
        EXPECT_EQ(list.Move(c.from, c.to), c.moved);
        ExpectOrder(list, c.order);
    }
}

TEST(PtrListTest, PlainListNeverDeletes)
{
    std::vector<int> log;
    Tracked a(1, &log);
    {
        PtrList list;
        list.Add(&a);
        list.DeleteAll(); // the plain deleter does nothing
        EXPECT_TRUE(list.IsEmpty());
        // Leaves an entry for the list's destructor, which must not delete the stack object
        // either. The destructor of a itself logs only after the final check.
        list.Add(&a);
    }
    EXPECT_TRUE(log.empty());
}

TEST(DynListTest, DestroyingTheListLeavesItemsAlive)
{
    std::vector<int> log;
    Tracked* a = new Tracked(1, &log);
    {
        DynList<Tracked> list;
        list.Add(a);
    }
    EXPECT_TRUE(log.empty());
    delete a;
    EXPECT_EQ(log, std::vector<int>{1});
}

TEST(DynListTest, DeleteAllDeletesDuplicatesOnceInFirstEntryOrder)
{
    std::vector<int> log;
    DynList<Tracked> list;
    Tracked* a = new Tracked(1, &log);
    Tracked* b = new Tracked(2, &log);
    Tracked* c = new Tracked(3, &log);
    list.Add(b);
    list.Add(a);
    list.Add(b);
    list.Add(nullptr);
    list.Add(c);
    list.Add(a);
    const uint64_t capacity = list.Capacity();
    list.DeleteAll();
    // The entries were b a b null c a. Going by first appearance gives 2, 1, 3; the repeats and
    // the null add nothing.
    EXPECT_EQ(log, (std::vector<int>{2, 1, 3}));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Capacity(), capacity);
    list.Add(new Tracked(4, &log)); // still usable
    list.DeleteAll();
    EXPECT_EQ(log.back(), 4);
}

TEST(DynListTest, DeleteAtAndDeleteLast)
{
    std::vector<int> log;
    DynList<Tracked> list;
    for (int i = 0; i < 5; ++i)
        list.Add(new Tracked(i, &log));
    EXPECT_TRUE(list.DeleteAt(1));
    // Four entries are left after the first deletion, so index 4 is out of range and nothing more
    // is logged.
    EXPECT_FALSE(list.DeleteAt(4));
    EXPECT_EQ(log, std::vector<int>{1});
    list.DeleteLast(2);
    // DeleteLast works from the back, so 4 is destroyed before 3.
    EXPECT_EQ(log, (std::vector<int>{1, 4, 3}));
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0]->id, 0);
    EXPECT_EQ(list.Last()->id, 2);
    list.DeleteLast(10);
    EXPECT_EQ(log, (std::vector<int>{1, 4, 3, 2, 0}));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Last(), nullptr);
}

TEST(DynListTest, TypedAccessAndIteration)
{
    std::vector<int> log;
    DynList<Tracked> list;
    for (int i = 0; i < 3; ++i)
        list.Add(new Tracked(i * 10, &log));
    int sum = 0;
    for (Tracked* t : list)
        sum += t->id;
    EXPECT_EQ(sum, 30);
    EXPECT_EQ(list.First()->id, 0);
    EXPECT_EQ(list.Item(3), nullptr);
    DynList<Tracked> moved(std::move(list));
    EXPECT_TRUE(list.IsEmpty()); // NOLINT(bugprone-use-after-move): moved-from lists are empty
    EXPECT_EQ(moved.Count(), 3u);
    moved.DeleteAll();
    // Moving the list handed over the pointers without deleting; three log entries mean each
    // object was destroyed once.
    EXPECT_EQ(log.size(), 3u);
}

TEST(DynListTest, DeleteAllOfManyItemsStaysLinear)
{
    // 100000 entries with duplicates: a quadratic removal would take many seconds.
    std::vector<int> log;
    log.reserve(50000);
    DynList<Tracked> list;
    for (int i = 0; i < 50000; ++i)
    {
        Tracked* t = new Tracked(i, &log);
        list.Add(t);
        list.Add(t);
    }
    list.DeleteAll();
    ASSERT_EQ(log.size(), 50000u);
    EXPECT_EQ(log.front(), 0);
    EXPECT_EQ(log.back(), 49999);
}
