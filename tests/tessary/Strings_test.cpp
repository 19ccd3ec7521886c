/*
 * Exercises a string list that grows in fixed steps and covers finding, removing, trimming,
 * joining and splitting. Make feeds literals through Add, so a null literal becomes an empty item,
 * and ExpectItems compares a whole list in order. The split cases start from a list that already
 * holds an item, which shows that new parts are appended and that the returned count covers just
 * those.
 */
#include "tessary/Strings.h"

#include "StringPrint.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

Strings Make(std::initializer_list<const char*> items)
{
    Strings s;
    for (const char* i : items)
        s.Add(i);
    return s;
}

void ExpectItems(const Strings& s, std::initializer_list<const char*> items)
{
    // ASSERT leaves this helper on a size mismatch, so the loop below cannot index past the end.
    ASSERT_EQ(s.Count(), items.size());
    uint64_t i = 0;
    // The message is built after s[i++] has run, so i - 1 names the item compared.
    for (const char* e : items)
        EXPECT_EQ(s[i++], e) << "item " << i - 1;
}

} // namespace

TEST(StringsTest, CapacityGrowsInSteps256)
{
    Strings s;
    EXPECT_EQ(s.Capacity(), 0u);
    s.Add("a");
    EXPECT_EQ(s.Capacity(), 256u);
    // 1 + 255 fills the first step exactly; only the 257th item makes it grow to 512.
    s.AddEmpty(255);
    EXPECT_EQ(s.Capacity(), 256u);
    s.Add(nullptr);
    EXPECT_EQ(s.Count(), 257u);
    EXPECT_EQ(s.Capacity(), 512u);
    EXPECT_TRUE(s[256].IsEmpty());
    s.Reserve(513);
    EXPECT_EQ(s.Capacity(), 768u);
    s.Clear();
    EXPECT_EQ(s.Count(), 0u);
    EXPECT_EQ(s.Capacity(), 768u);
}

TEST(StringsTest, ItemsSurviveGrowth)
{
    Strings s;
    for (int i = 0; i < 600; ++i)
        s.Add(String(i));
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(s[static_cast<uint64_t>(i)], String(i));
    const Strings copy(s);
    EXPECT_EQ(copy.Count(), 600u);
    EXPECT_EQ(copy.Capacity(), 768u);
    EXPECT_EQ(copy[599], "599");
}

TEST(StringsTest, RemoveAndFind)
{
    Strings s = Make({"a", "B", "c", "b"});
    EXPECT_EQ(s.Find("b"), 3);
    // With false, case is ignored, so "B" at 1 matches before "b" at 3.
    EXPECT_EQ(s.Find("b", 0, false), 1);
    EXPECT_EQ(s.Find("b", 2, false), 3);
    EXPECT_EQ(s.Find("b", 4), -1);
    EXPECT_EQ(s.Find("zz"), -1);
    // Ignoring case, "C" equals "c" and its index 2 comes back; with case it is new and goes in at
    // 4.
    EXPECT_EQ(s.AddUnique("C", false), 2);
    EXPECT_EQ(s.AddUnique("C", true), 4);
    ExpectItems(s, {"a", "B", "c", "b", "C"});
    EXPECT_TRUE(s.RemoveAt(1));
    EXPECT_FALSE(s.RemoveAt(4));
    ExpectItems(s, {"a", "c", "b", "C"});
}

TEST(StringsTest, TrimAllAndRemoveEmpty)
{
    // "\t" becomes empty only through TrimAll, so RemoveEmpty has to run second.
    Strings s = Make({" a ", "", "\t", "b\t", nullptr, "c"});
    s.TrimAll();
    s.RemoveEmpty();
    ExpectItems(s, {"a", "b", "c"});
}

TEST(StringsTest, Join)
{
    EXPECT_EQ(Make({"a", "b"}).Join(",", true), "a,b,");
    EXPECT_EQ(Make({"a", "b"}).Join(", "), "a, b");
    EXPECT_EQ(Make({"a"}).Join(","), "a");
    EXPECT_EQ(Strings().Join(";", true), ";");
    EXPECT_EQ(Strings().Join(";"), "");
}

TEST(StringsTest, Split)
{
    struct Case
    {
        const char* text;
        const char* separator;
        std::initializer_list<const char*> items;
    };
    const Case cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"a,", ",", {"a", ""}},
        {",a", ",", {"", "a"}},
        {"a", ",", {"a"}},
        {"", ",", {}},
        {nullptr, ",", {}},
        {"a,b", "", {"a,b"}},
        {"a::b:c", "::", {"a", "b:c"}},
        {"jpg;jpeg;jpe", ";", {"jpg", "jpeg", "jpe"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        Strings s = Make({"keep"});
        EXPECT_EQ(s.Split(c.text, c.separator), c.items.size());
        ASSERT_EQ(s.Count(), c.items.size() + 1);
        EXPECT_EQ(s[0], "keep");
        uint64_t i = 1;
        for (const char* e : c.items)
            EXPECT_EQ(s[i++], e);
    }
}

TEST(StringsTest, SplitThenJoinRoundTrips)
{
    Strings s;
    s.Split("x|y||z|", "|");
    EXPECT_EQ(s.Join("|"), "x|y||z|");
}
