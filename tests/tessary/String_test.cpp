/*
 * Checks the String class from construction and growth to slicing, trimming, searching and number
 * conversion. The text ends in a NUL and sits in a buffer that grows in steps of 256 bytes, the
 * NUL included. Positions and counts outside the text do not fail: they are clamped or give an
 * empty text, a NUL, 0 or -1, depending on the call. Slices leave their source unchanged, while
 * assignment, +=, Reserve and Free act on the object itself. Case handling covers ASCII letters
 * only, so the bytes of other UTF-8 characters stay as they are.
 */
#include "tessary/String.h"

#include "StringPrint.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

TEST(StringTest, CapacityGrowsInSteps256)
{
    const String empty(static_cast<const char*>(nullptr));
    EXPECT_TRUE(empty.IsEmpty());
    // Even an empty or null source gets one step of storage, unlike a freed string, whose capacity
    // is 0.
    EXPECT_EQ(empty.Capacity(), 256u);
    EXPECT_EQ(String().Capacity(), 256u);

    struct Case
    {
        uint64_t length, capacity;
    };
    // The buffer holds the length plus the NUL: 255 + 1 just fits 256, while 256 + 1 needs 512.
    for (const Case c : {Case{1, 256}, Case{255, 256}, Case{256, 512}, Case{511, 512}, Case{512, 768}})
    {
        const std::string text(c.length, 'x');
        const String s(text.c_str());
        EXPECT_EQ(s.Length(), c.length);
        EXPECT_EQ(s.Capacity(), c.capacity) << c.length;
    }
}

TEST(StringTest, BuffersNeverShrinkAndGrowWhileAppending)
{
    String s;
    for (int i = 0; i < 600; ++i)
    {
        s += 'a';
        ASSERT_EQ(s.Capacity() % 256, 0u);
        ASSERT_GE(s.Capacity(), s.Length() + 1);
    }
    // 600 characters and the NUL take 601 bytes, so three steps. Assigning a shorter text keeps
    // them.
    EXPECT_EQ(s.Capacity(), 768u);
    s = "short";
    EXPECT_EQ(s.Capacity(), 768u);
    // 1000 rounds up to four steps, and the text has to survive the change of buffer.
    s.Reserve(1000);
    EXPECT_EQ(s.Capacity(), 1024u);
    EXPECT_EQ(s, "short");
}

TEST(StringTest, FreedAndMovedFromStringsStayUsable)
{
    String s("abc");
    s.Free();
    EXPECT_EQ(s.Capacity(), 0u);
    EXPECT_TRUE(s.IsEmpty());
    // After Free there is no buffer left, so this append has to allocate one before it can write.
    s += "again";
    EXPECT_EQ(s, "again");
    EXPECT_EQ(s.Capacity(), 256u);

    String moved(std::move(s));
    EXPECT_EQ(moved, "again");
    EXPECT_TRUE(s.IsEmpty()); // NOLINT(bugprone-use-after-move): the moved-from state is defined
    s = "reuse";
    EXPECT_EQ(s, "reuse");
}

TEST(StringTest, ConstructionFromBytesStopsAtNulOrLength)
{
    const char bytes[] = {'a', 'b', 0, 'c', 'd'};
    // Whichever comes first ends the text: the NUL at index 2 beats the length 5, and in the next
    // line the length 3 beats the NUL. A length of 0 or -4 gives an empty text.
    EXPECT_EQ(String(bytes, 5), "ab");
    EXPECT_EQ(String("abcdef", 3), "abc");
    EXPECT_EQ(String("abcdef", String::kUpToNul), "abcdef");
    EXPECT_EQ(String("abc", 0), "");
    EXPECT_EQ(String("abc", -4), "");
    EXPECT_EQ(String(nullptr, 5), "");
    EXPECT_EQ(String(-42), "-42");
    // A literal 0 is also a null pointer constant, so this makes sure that the number constructor
    // is chosen.
    EXPECT_EQ(String(0), "0");
    // The lowest int has no positive counterpart, so a conversion cannot simply negate it. It is
    // written as a subtraction because 2147483648 does not fit an int.
    EXPECT_EQ(String(-2147483647 - 1), "-2147483648");
}

TEST(StringTest, AssignmentAndConcatenation)
{
    String s;
    s = "abc";
    EXPECT_EQ(s, "abc");
    // Numbers enter as decimal text and a char as one character, while null and empty sources add
    // nothing, so the steps below build 17, x, / and -3.
    s = 17;
    EXPECT_EQ(s, "17");
    s += "x";
    s += '/';
    s += -3;
    s += static_cast<const char*>(nullptr);
    s += "";
    EXPECT_EQ(s, "17x/-3");
    EXPECT_EQ(String("a") + "b", "ab");
    EXPECT_EQ(String("a") + String("b"), "ab");
    EXPECT_EQ(String("n") + 5, "n5");
    EXPECT_EQ(String("C:") + '\\', "C:\\");
    EXPECT_EQ("pre" + String("fix"), "prefix");
    EXPECT_TRUE(String("a") != "b");
    EXPECT_TRUE("a" == String("a"));
    EXPECT_LT(String("a"), String("b"));
}

TEST(StringTest, AppendingOwnTextSurvivesReallocation)
{
    String s(std::string(200, 'q').c_str());
    s += s.c_str(); // 400 bytes: the source buffer is replaced while appending
    EXPECT_EQ(s.Length(), 400u);
    EXPECT_EQ(s, String(std::string(400, 'q').c_str()));
    // The source points into the text being overwritten, and its last 400 - 390 = 10 characters
    // must come through intact.
    s = s.PtrAt(390); // assigning a tail of itself
    EXPECT_EQ(s, "qqqqqqqqqq");
    s = s;
    EXPECT_EQ(s, "qqqqqqqqqq");
}

TEST(StringTest, CaseOperations)
{
    EXPECT_EQ(String("aBc-\xC3\xA4").Upper(), "ABC-\xC3\xA4");
    EXPECT_EQ(String("AbC-\xC3\x84").Lower(), "abc-\xC3\x84");
    EXPECT_EQ(String("ABC").CompareNoCase("abc"), 0);
    EXPECT_TRUE(String("ABC").IsSameAsNoCase("abc"));
    EXPECT_FALSE(String("\xC3\x84").IsSameAsNoCase("\xC3\xA4"));
    EXPECT_EQ(String("abd").CompareNoCase("ABC"), 1);
}

TEST(StringTest, CharacterAccess)
{
    const String s("abc");
    // Counting from the end starts at 1 for the last character, so 0 is already out of range and
    // gives a NUL, as do indexes past the end below.
    EXPECT_EQ(s.CharFromEnd(1), 'c');
    EXPECT_EQ(s.CharFromEnd(3), 'a');
    EXPECT_EQ(s.CharFromEnd(0), 0);
    EXPECT_EQ(s.CharFromEnd(-1), 0);
    EXPECT_EQ(s.CharFromEnd(4), 0);
    EXPECT_EQ(s[1], 'b');
    EXPECT_EQ(s[3], 0);
    EXPECT_EQ(s[1000], 0);
    EXPECT_EQ(*s.PtrAt(2), 'c');
}

struct SliceCase
{
    const char* name;
    // Lambdas without captures convert to this plain function pointer, so each row can carry its
    // own call.
    String (*op)(const String&);
    const char* expected;
};

TEST(StringTest, Slices)
{
    const String s("abcdefghij");
    // Mid clips the range from start to start + count to the text. Mid(-2, 5) covers -2..2, of
    // which 0..2 remain, so abc; Mid(-20, 5) ends before the text begins and is empty. With the
    // extreme values the end is INT64_MIN + INT64_MAX = -1, which again leaves nothing.
    const SliceCase cases[] = {
        {"Left(0)", [](const String& t) { return t.Left(0); }, ""},
        {"Left(-3)", [](const String& t) { return t.Left(-3); }, ""},
        {"Left(3)", [](const String& t) { return t.Left(3); }, "abc"},
        {"Left(99)", [](const String& t) { return t.Left(99); }, "abcdefghij"},
        {"Right(0)", [](const String& t) { return t.Right(0); }, ""},
        {"Right(2)", [](const String& t) { return t.Right(2); }, "ij"},
        {"Right(99)", [](const String& t) { return t.Right(99); }, "abcdefghij"},
        {"Mid(-2,5)", [](const String& t) { return t.Mid(-2, 5); }, "abc"},
        {"Mid(-20,5)", [](const String& t) { return t.Mid(-20, 5); }, ""},
        {"Mid(2,3)", [](const String& t) { return t.Mid(2, 3); }, "cde"},
        {"Mid(8,5)", [](const String& t) { return t.Mid(8, 5); }, "ij"},
        {"Mid(10,1)", [](const String& t) { return t.Mid(10, 1); }, ""},
        {"Mid(3,0)", [](const String& t) { return t.Mid(3, 0); }, ""},
        {"Mid(min,max)", [](const String& t) { return t.Mid(INT64_MIN, INT64_MAX); }, ""},
        {"Mid(-1,max)", [](const String& t) { return t.Mid(-1, INT64_MAX); }, "abcdefghij"},
        {"RemoveLeft(3)", [](const String& t) { return t.RemoveLeft(3); }, "defghij"},
        {"RemoveLeft(99)", [](const String& t) { return t.RemoveLeft(99); }, ""},
        {"RemoveLeft(-1)", [](const String& t) { return t.RemoveLeft(-1); }, "abcdefghij"},
        {"RemoveRight(3)", [](const String& t) { return t.RemoveRight(3); }, "abcdefg"},
        {"RemoveRight(10)", [](const String& t) { return t.RemoveRight(10); }, ""},
        {"Reversed", [](const String& t) { return t.Reversed(); }, "jihgfedcba"},
        {"PathOf", [](const String& t) { return t.PathOf(); }, ""},
        {"NameOf", [](const String& t) { return t.NameOf(); }, "abcdefghij"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.op(s), c.expected) << c.name;
    EXPECT_EQ(s, "abcdefghij"); // copies leave the source alone
}

TEST(StringTest, PathAndNameUseBackslash)
{
    const String s("models\\x4\\net.bin");
    // The path keeps its final backslash, so path and name joined give the full text again. A
    // forward slash does not separate, which makes a/b all name.
    EXPECT_EQ(s.PathOf(), "models\\x4\\");
    EXPECT_EQ(s.NameOf(), "net.bin");
    EXPECT_EQ(String("a/b").NameOf(), "a/b");
    EXPECT_EQ(String("dir\\").NameOf(), "");
}

TEST(StringTest, PaddingAndTrimming)
{
    // The fill text repeats and is cut to fit: the five missing characters come from xy as xyxyx.
    // The last argument decides whether a text that is already too long gets cut.
    EXPECT_EQ(String("ab").PadRight("xy", 7, false), "abxyxyx");
    EXPECT_EQ(String("ab").PadRight("", 7, false), "ab");
    EXPECT_EQ(String("abcdef").PadRight(".", 3, true), "abc");
    EXPECT_EQ(String("abcdef").PadRight(".", 3, false), "abcdef");
    // Without an argument spaces and tabs are trimmed at the ends, but not inside. A null set, as
    // further below, trims nothing.
    EXPECT_EQ(String(" \t x y \t").Trim(), "x y");
    EXPECT_EQ(String(" \t x ").TrimLeft(), "x ");
    EXPECT_EQ(String("--x--").TrimLeft("-"), "x--");
    EXPECT_EQ(String("--x--").TrimRight("-"), "--x");
    EXPECT_EQ(String("x  ").TrimRight(nullptr), "x  ");
    EXPECT_EQ(String("----").TrimRight("-"), "");
    EXPECT_EQ(String("0012300").CountLeading("0"), 2u);
    // The second argument is the start position: from 5 only the last two zeros remain. A negative
    // start counts from the front, and one at or past the end gives 0.
    EXPECT_EQ(String("0012300").CountLeading("0", 5), 2u);
    EXPECT_EQ(String("0012300").CountLeading("0", -5), 2u);
    EXPECT_EQ(String("0012300").CountLeading("0", 7), 0u);
    EXPECT_EQ(String("0012300").CountLeading("0", 70), 0u);
    EXPECT_EQ(String("0012300").CountTrailing("0"), 2u);
    EXPECT_EQ(String("0000").CountTrailing("0"), 4u);
}

TEST(StringTest, Find)
{
    const String s("abcABCabc");
    EXPECT_EQ(s.Find("abc"), 0);
    EXPECT_EQ(s.Find("abc", 1), 6);
    // The third argument turns exact case off, so ABC at 3 matches before abc at 6.
    EXPECT_EQ(s.Find("abc", 1, false), 3);
    EXPECT_EQ(s.Find("abc", -5), 0);
    EXPECT_EQ(s.Find("abc", 7), -1);  // cannot fit
    EXPECT_EQ(s.Find("abc", 99), -1);
    EXPECT_EQ(s.Find(""), -1);
    EXPECT_EQ(s.Find(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(s.Find("abcABCabcX"), -1);
    EXPECT_EQ(s.Find('C'), 5);
    EXPECT_EQ(s.Find('c', 3), 8);
    EXPECT_EQ(s.Find('c', 9), -1);
    // The terminating NUL can be found at index 9, the length, but a start beyond it finds
    // nothing. An empty or null search text, in contrast, gives -1.
    EXPECT_EQ(s.Find('\0'), 9);
    EXPECT_EQ(s.Find('\0', 9), 9);
    EXPECT_EQ(s.Find('\0', 10), -1);
    EXPECT_TRUE(s.Contains('B'));
    EXPECT_FALSE(String("abc").Contains('B'));
    EXPECT_TRUE(String("abc").Contains('B', false));
    EXPECT_TRUE(String("abc").Contains("BC", false));
    EXPECT_FALSE(String("abc").Contains("BC"));
}

TEST(StringTest, Replace)
{
    struct Case
    {
        const char *text, *what, *with;
        bool exact;
        const char* expected;
    };
    // Matches are taken from left to right without overlap, and inserted text is not searched
    // again: aaa turns its first two letters into b and keeps the third, and xx ends as xxxx
    // instead of growing on. An empty search text changes nothing, and a null replacement deletes
    // the match.
    const Case cases[] = {
        {"aaa", "aa", "b", true, "ba"},
        {"a.b.c", ".", "::", true, "a::b::c"},
        {"abc", "", "x", true, "abc"},
        {"abc", "b", nullptr, true, "ac"},
        {"aBcb", "b", "_", false, "a_c_"},
        {"aBcb", "b", "_", true, "aBc_"},
        {"xx", "x", "xx", true, "xxxx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(String(c.text).Replace(c.what, c.with, c.exact), c.expected) << c.text << " " << c.what;
}

TEST(StringTest, FromHex)
{
    // Nothing of an earlier text may show up in the results. The digits come without prefix or
    // leading zeros, and the flag selects upper case.
    String s("old");
    EXPECT_EQ(s.FromHex(0, true), "0");
    EXPECT_EQ(s.FromHex(0xBEEF, true), "BEEF");
    EXPECT_EQ(s.FromHex(0xBEEF, false), "beef");
    EXPECT_EQ(s.FromHex(0xFFFFFFFFFFFFFFFFull, true), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(s.FromHex(0x10, false), "10");
}
