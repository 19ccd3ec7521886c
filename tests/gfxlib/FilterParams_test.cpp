// FilterParams: the parameter grammar, typed getters and setters with their
// clamping and scaling, the value block and the text form.
#include "gfxlib/FilterParams.h"

#include "support/ScopedLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{

// Copies into a std::string so that a failed comparison prints readable text. It is also used on
// empty Strings, so c_str() has to give a terminated string there too; a std::string cannot be
// built from null.
std::string Str(const String& s)
{
    return s.c_str();
}

// One row of the integer table. A scale of 0 asks for the clamped value itself; any other scale
// maps the range min..max onto 0..scale.
struct IntCase
{
    const char* text;
    int32_t scale;
    int32_t expected;
};

// Each row builds a fresh one-parameter object and reads index 0, so no row depends on another.
// With min=10, max=20 and def=15, scale 100 gives (15 - 10) * 100 / 10 = 50. Clamping comes before
// scaling: def=5 is raised to 10, which is 0 on the scale. Fractions are cut off, as 50 * 255 /
// 100 = 127.5 reads 127. The row with limits of 2147483647 spans 4294967294, more than 32 bits
// hold. A double scales before it is truncated: 2.5 of 10 gives 25 at scale 100, not 20.
TEST(FilterParams, GetIntTable)
{
    const IntCase cases[] = {
        {"int a; min=10; max=20; def=5;", 0, 10},
        {"int a; min=10; max=20; def=5;", 100, 0},
        {"int a; min=10; max=20; def=15;", 100, 50},
        {"int a; min=0; max=-1; def=-7;", 0, -7},
        {"int a; min=0; max=-1; def=-7;", 100, -7}, // no bounds, no scaling
        {"int a; def=50;", 255, 127},               // default range 0..100
        {"int a; def=500;", 0, 100},
        {"int a; def=0x1F;", 0, 31},
        {"int a; def=#1f;", 0, 31},
        {"int a; min=-2147483647; max=2147483647; def=2147483647;", 2147483647, 2147483647},
        {"pct p; def=150;", 0, 100},
        {"pct p; def=-4;", 0, 0},
        {"pct p; def=50;", 255, 127},
        {"bool b; def=yes;", 0, 1},
        {"bool b; def=7;", 0, 1},
        {"bool b; def=false;", 0, 0},
        {"angle a; def=-90;", 0, 270},
        {"angle a; def=725;", 0, 5},
        {"angle a; def=360;", 0, 0},
        {"color c; def=#FF112233;", 0, static_cast<int32_t>(0xFF112233u)},
        {"opt o; items=A|B|C; def=5; max=2;", 0, 2},
        {"opt o; items=A|B|C; def=2;", 10, 2}, // options never scale
        {"double d; def=2.5;", 0, 1},          // default max 1
        {"double d; max=10; def=2.5;", 0, 2},
        {"double d; max=10; def=2.5;", 100, 25},
        {"text t; def=12;", 0, 0},
        {"font f;", 0, 0},
        {"pos p;", 0, 0},
        {"float x; def=3;", 0, 0},
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(FilterParams(c.text).GetInt(0, c.scale), c.expected) << c.text << " scale " << c.scale;
}

// Same layout as the integer table, with a fractional scale, so 1 yields the position within the
// range as 0..1.
struct DoubleCase
{
    const char* text;
    double scale;
    double expected;
};

// The offset from min counts, not the bare value: 0 in -100..100 reads (0 + 100) / 200 = 0.5. An
// angle is a share of the full turn, so 90 / 360 = 0.25. A max below min turns off both clamping
// and scaling, while bool and opt values are returned unscaled. The row with "2,5" shows that a
// decimal comma is accepted as well as a point.
TEST(FilterParams, GetDoubleTable)
{
    const DoubleCase cases[] = {
        {"double d; def=2.5;", 0, 1.0},
        {"double d; max=10; def=2,5;", 0, 2.5},
        {"double d; max=100; def=25;", 1, 0.25},
        {"double d; min=0; max=-1; def=-3.5;", 0, -3.5},
        {"double d; min=0; max=-1; def=-3.5;", 1, -3.5},
        {"double d; min=2; max=4; def=1;", 0, 2},
        {"int a; def=25;", 1, 0.25},
        {"int a; min=-100; max=100; def=0;", 1, 0.5},
        {"int a; min=0; max=-1; def=-9;", 1, -9},
        {"pct p; def=50;", 2, 1.0},
        {"angle a; def=90;", 1, 0.25},
        {"bool b; def=1;", 5, 1},
        {"opt o; items=a|b|c; def=2;", 10, 2},
        {"text t; def=4;", 0, 0},
    };
    for (const DoubleCase& c : cases)
        EXPECT_DOUBLE_EQ(FilterParams(c.text).GetDouble(0, c.scale), c.expected)
            << c.text << " scale " << c.scale;
}

// Coordinates are stored as fractions of 65536 and converted only when a size is passed: 16384 *
// 400 / 65536 = 100. A size of 0 leaves that axis in stored units, which is why the second result
// mixes 100 with 49152. A single number in "def" serves both axes, and 65536 itself is accepted as
// the far edge, giving 10 of 10.
TEST(FilterParams, Positions)
{
    FilterParams params("pos centre; pos corner; def=16384|49152; pos both; def=100; int n;");
    EXPECT_EQ(params.GetPos(0), IntPoint(0x8000, 0x8000));
    EXPECT_EQ(params.GetPos(0, 200, 100), IntPoint(100, 50));
    EXPECT_EQ(params.GetPos(1), IntPoint(16384, 49152));
    EXPECT_EQ(params.GetPos(1, 400, 0), IntPoint(100, 49152));
    EXPECT_EQ(params.GetPos(2), IntPoint(100, 100));
    params.SetPos(0, 65536, 0);
    EXPECT_EQ(params.GetPos(0, 10, 10), IntPoint(10, 0));
    // A parameter of another type reads its "def" attribute, or the centre.
    EXPECT_EQ(params.GetPos(3), IntPoint(0x8000, 0x8000));
}

// Numeric setters convert to the type of the parameter, and range limits are applied on reading.
// The conversions must be defined for awkward doubles: 55.7 truncates to 55, NaN becomes 0, and
// 4294967295.0 keeps all 32 bits of a colour although it exceeds the int32 range.
TEST(FilterParams, SettersStoreByType)
{
    FilterParams params("pct p; double d; color c; int i; text t; pos q; bool b;");
    params.SetDouble(0, 55.7);
    EXPECT_EQ(params.GetInt(0), 55);
    params.SetInt(1, 3);
    EXPECT_DOUBLE_EQ(params.GetDouble(1), 1.0); // stored 3, read clamped to the default max 1
    EXPECT_EQ(params.ValueToText(1), String("3"));
    params.SetDouble(2, 4294967295.0);
    EXPECT_EQ(static_cast<uint32_t>(params.GetInt(2)), 0xFFFFFFFFu);
    params.SetDouble(3, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(params.GetInt(3), 0);
    params.SetDouble(3, 1e300);
    EXPECT_EQ(params.ValueToText(3), String("100")); // stored saturated, read clamped to max 100
    params.SetInt(3, 1000);
    EXPECT_EQ(params.GetInt(3), 100); // stored unclamped, read clamped

    // Taken after the valid writes, so an equal hash afterwards shows that setters which don't
    // match the parameter's type changed no value.
    const uint32_t hash = params.GetHash();
    params.SetInt(4, 5);      // text
    params.SetDouble(5, 1.0); // pos
    params.SetPos(3, 1, 2);   // int
    params.SetText(3, "x");   // int
    EXPECT_EQ(params.GetHash(), hash);
}

// FindParam returns -1 for an unknown name, and that result may be passed straight to a getter or
// setter. The description has six parameters, so 6 is the first index past the end, and the
// smallest int catches range checks that do arithmetic on the index.
TEST(FilterParams, InvalidIndexReadsZeroAndWritesNothing)
{
    FilterParams params("int a; def=3; text t; def=x; font f; aspectratio r; histogram h; pos p;");
    ASSERT_EQ(params.FindParam("missing"), -1);
    const uint32_t hash = params.GetHash();
    for (int index : {-1, 6, 1000, std::numeric_limits<int>::min()})
    {
        EXPECT_EQ(params.GetType(index), kParamUnknown);
        EXPECT_TRUE(params.GetName(index).IsEmpty());
        EXPECT_EQ(params.GetInt(index, 100), 0);
        EXPECT_EQ(params.GetDouble(index, 1), 0);
        EXPECT_EQ(params.GetPos(index, 10, 10), IntPoint(0, 0));
        EXPECT_TRUE(params.GetText(index).IsEmpty());
        EXPECT_TRUE(params.ValueToText(index).IsEmpty());
        FilterFontRecord font;
        EXPECT_FALSE(params.GetFont(index, font));
        // Prefilled with a marker, because a failed GetHistogram must leave the caller's array as
        // it was, not zero it.
        int32_t values[3] = {7, 7, 7};
        EXPECT_FALSE(params.GetHistogram(index, values));
        EXPECT_EQ(values[0], 7);
        // The neutral result has ratio 1.0 rather than 0.
        const FilterAspectRatio aspect = params.GetAspectRatio(index);
        EXPECT_EQ(aspect.mode, 0);
        EXPECT_EQ(aspect.ratio, 1.0);
        EXPECT_EQ(params.GetAttribute(index, "def", "fallback"), String("fallback"));
        EXPECT_EQ(params.GetAttributeInt(index, "def", 42), 42);
        params.SetInt(index, 9);
        params.SetDouble(index, 9);
        params.SetPos(index, 9, 9);
        params.SetText(index, "changed");
    }
    EXPECT_EQ(params.GetHash(), hash);
}

// Two names here differ only in case, and the lookup gives the first, index 0. The whole name has
// to match, inner blanks included, so "Enhance" alone finds nothing; a null name is reported as
// missing.
TEST(FilterParams, FindParamIgnoresCase)
{
    const FilterParams params("int Opacity; max=256; def=256; pct    Enhance detail; int opacity; def=1;");
    EXPECT_EQ(params.FindParam("opacity"), 0);
    EXPECT_EQ(params.FindParam("OPACITY"), 0);
    EXPECT_EQ(params.FindParam("enhance DETAIL"), 1);
    EXPECT_EQ(params.FindParam("Enhance"), -1);
    EXPECT_EQ(params.FindParam(nullptr), -1);
    EXPECT_EQ(params.GetInt(0), 256);
    EXPECT_EQ(Str(params.GetName(1)), "Enhance detail");
}

TEST(FilterParams, GrammarAndAttributes)
{
    // An attribute before the first declaration is dropped; attribute names
    // ignore case, values keep theirs; empty items are skipped.
    const FilterParams params(
        " max=5; ;; Int  A ;MAX=7; Def=3 ;text   T; def=  Hello World ;bogus; float F; def=1;");
    ASSERT_EQ(params.GetCount(), 3);
    EXPECT_EQ(params.GetType(0), kParamInt);
    EXPECT_EQ(Str(params.GetName(0)), "A"); // the name after the first blank, leading blanks removed
    EXPECT_EQ(params.GetInt(0), 3);
    EXPECT_EQ(params.GetAttributeInt(0, "max", 0), 7);
    EXPECT_EQ(Str(params.GetText(1)), "Hello World");
    // An unknown type such as float still takes an index and keeps its attributes, so the
    // parameters after it aren't renumbered. The bare word "bogus" has neither a type nor a '='
    // and takes none.
    EXPECT_EQ(params.GetType(2), kParamUnknown);
    EXPECT_EQ(Str(params.GetAttribute(2, "DEF", "")), "1");
}

// Parse replaces the description and attributes but leaves stored values alone, so the new def=9
// is not applied and 3 stays. SetDescription, by contrast, rebuilds the values.
TEST(FilterParams, ParseKeepsTheValues)
{
    FilterParams params("int a; def=3;");
    params.Parse("int a; def=9; max=1000;");
    EXPECT_EQ(params.GetInt(0), 3);
    EXPECT_EQ(Str(params.GetDescription()), "int a; def=9; max=1000;");
}

// A missing "def" yields the word "Text", while an empty one yields an empty string; the two cases
// must stay apart.
TEST(FilterParams, TextValues)
{
    FilterParams params(
        "text a; def=one; text b; def=two; int n; def=7; text c; text d; def=; int m; def=4;");
    EXPECT_EQ(Str(params.GetText(3)), "Text");
    EXPECT_EQ(Str(params.GetText(4)), "");
    EXPECT_EQ(Str(params.GetText(2)), "7"); // another type: its "def"
    EXPECT_EQ(Str(params.GetText(5)), "4");

    // Texts vary in length, so growing or emptying one must not disturb the values declared after
    // it. The neighbouring text and the int are checked after each change, and a null text is
    // stored as empty.
    params.SetText(0, "a much longer replacement text");
    EXPECT_EQ(Str(params.GetText(0)), "a much longer replacement text");
    EXPECT_EQ(Str(params.GetText(1)), "two");
    EXPECT_EQ(params.GetInt(2), 7);
    params.SetText(0, "");
    params.SetText(1, nullptr);
    EXPECT_EQ(Str(params.GetText(0)), "");
    EXPECT_EQ(Str(params.GetText(1)), "");
    EXPECT_EQ(params.GetInt(2), 7);
    params.SetInt(2, 11);
    EXPECT_EQ(params.GetInt(2), 11);
    EXPECT_EQ(Str(params.GetText(3)), "Text");
}

// Omitted parts take defaults: the font sets just its colour and still gets a face and a size. For
// an aspect ratio, "landscape" gives mode 2 and "p" mode 1, so a word or a single letter will do,
// and an empty number before the bar reads as 1.0.
TEST(FilterParams, CompoundValues)
{
    const FilterParams params("font f; color=0xFF0000; aspectratio r; def=1.5|landscape; aspectratio s; "
                              "def=|p; aspectratio t; histogram h;");
    FilterFontRecord font;
    ASSERT_TRUE(params.GetFont(0, font));
    EXPECT_EQ(Str(font.face), "Arial");
    EXPECT_EQ(font.size, 25);
    EXPECT_EQ(font.color, 0xFF0000u);
    EXPECT_EQ(font.color2, 0u);

    EXPECT_EQ(params.GetAspectRatio(1).mode, 2);
    EXPECT_DOUBLE_EQ(params.GetAspectRatio(1).ratio, 1.5);
    EXPECT_EQ(params.GetAspectRatio(2).mode, 1);
    EXPECT_DOUBLE_EQ(params.GetAspectRatio(2).ratio, 1.0);
    EXPECT_EQ(params.GetAspectRatio(3).mode, 0);
    EXPECT_DOUBLE_EQ(params.GetAspectRatio(3).ratio, 1.0);

    int32_t values[3] = {};
    ASSERT_TRUE(params.GetHistogram(4, values));
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 128);
    EXPECT_EQ(values[2], 255);
    // The index is valid but belongs to a histogram, so the type check has to refuse it.
    EXPECT_FALSE(params.GetFont(4, font));
}

struct TextCase
{
    const char* params;
    const char* expected;
};

// An option is written as its item text when the index has one, otherwise as the number: 1 gives
// "CPU+GPU" but 5 stays "5". Ints, angles and percentages are written as read, so 99 with max=20
// becomes 20 and -1 degrees becomes 359. The bar is escaped in aspect ratios but not in fonts,
// positions or histograms. An unknown type keeps its name with an empty value, a gui_label is left
// out, and a '=' inside a name is escaped.
TEST(FilterParams, ToTextTable)
{
    const TextCase cases[] = {
        {"font f; color=0xFF0000;", "f=FONTv1|Arial|25|#FF0000|#0|#0"},
        {"opt Type; items=CPU Only|CPU+GPU; def=1;", "Type=CPU+GPU"},
        {"opt Type; items=CPU Only|CPU+GPU; def=5;", "Type=5"},
        {"opt Type; def=0;", "Type=0"},
        {"double d; max=10; def=1.23456789;", "d=1.2345679"},
        {"double d; def=0.5; double e; def=-2;", "d=0.5\ne=-2"},
        {"color c; def=#FF112233; color z; def=0;", "c=#FF112233\nz=#0"},
        {"histogram h;", "h=1|0|128|255"},
        {"aspectratio r; aspectratio s; def=0.75|P;", "r=1\\|A\ns=0.75\\|P"},
        {"pos p; pos q; def=1|2;", "p=32768|32768\nq=1|2"},
        {"int a; min=10; max=20; def=99; angle w; def=-1; bool b; def=true; pct p; def=101;",
         "a=20\nw=359\nb=1\np=100"},
        {"float x; def=1; gui_label L; def=Label;", "x="},
        {"int a=b; def=1;", "a\\=b=1"},
        {"text t; def=plain", "t=plain"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Str(FilterParams(c.params).ToText()), c.expected) << c.params;
}

// The characters with a meaning in the text form get a backslash, including the backslash itself.
// The newline is written as a backslash and the letter n, since a real one separates parameters.
TEST(FilterParams, ToTextEscapesTexts)
{
    FilterParams params("text t;");
    params.SetText(0, "a=b;c|d\\e\nf");
    EXPECT_EQ(Str(params.ToText()), "t=a\\=b\\;c\\|d\\\\e\\nf");
}

// Both lists hold names split by '|' and ignore case. Exclusion wins over inclusion, so "a|b|l"
// without "b" leaves A alone, and L stays out even when asked for because it is a label. A null
// include list means no restriction, whereas an empty one selects nothing.
TEST(FilterParams, ToTextIncludeAndExclude)
{
    const FilterParams params("int A; def=1; int b; def=2; gui_label L; def=Hi; double C; def=0.5;");
    EXPECT_EQ(Str(params.ToText()), "A=1\nb=2\nC=0.5");
    EXPECT_EQ(Str(params.ToText("a|c")), "A=1\nC=0.5");
    EXPECT_EQ(Str(params.ToText(nullptr, "B")), "A=1\nC=0.5");
    EXPECT_EQ(Str(params.ToText("a|b|l", "b")), "A=1");
    EXPECT_EQ(Str(params.ToText("")), "");
}

// Descriptor and parameter numbers are read and written with '.' whatever
// the C locale says.
TEST(FilterParams, NumbersIgnoreTheCLocale)
{
    // Set before the parameters are built, so that both parsing and writing run under a locale
    // with a decimal comma.
    amtest::ScopedLocale locale("de_DE.UTF-8");
    if (!locale.Ok())
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    const FilterParams params("double d; max=10; def=2.5; aspectratio r; def=1.25|L;");
    EXPECT_DOUBLE_EQ(params.GetDouble(0), 2.5);
    EXPECT_EQ(Str(params.ToText()), "d=2.5\nr=1.25\\|L");
}

// Descriptions are identical, so the drawn seed is the one thing that can tell the objects apart,
// and it counts towards the hash.
TEST(FilterParams, SeedsDifferBetweenInstances)
{
    const FilterParams a("seed s; int n;");
    const FilterParams b("seed s; int n;");
    EXPECT_NE(a.GetInt(0), b.GetInt(0));
    EXPECT_NE(a.GetHash(), b.GetHash());
    // A rebuilt block draws a new seed too.
    FilterParams c("seed s;");
    const int32_t first = c.GetInt(0);
    c.SetDescription("seed s;");
    EXPECT_NE(c.GetInt(0), first);
}

// The hash depends on the current values, not on how they were reached: going from 1 to 2 and back
// restores it.
TEST(FilterParams, HashFollowsTheValues)
{
    FilterParams a("int n; def=1; double d;");
    const FilterParams b("int n; def=1; double d;");
    EXPECT_EQ(a.GetHash(), b.GetHash());
    a.SetInt(0, 2);
    EXPECT_NE(a.GetHash(), b.GetHash());
    a.SetInt(0, 1);
    EXPECT_EQ(a.GetHash(), b.GetHash());
}

// An object without a description acts like one with no valid index. A copy owns its values:
// changing its text leaves the original alone, and the int behind the longer text still reads 5.
TEST(FilterParams, EmptyAndCopied)
{
    FilterParams empty;
    EXPECT_EQ(empty.GetCount(), 0);
    EXPECT_EQ(empty.GetInt(0), 0);
    EXPECT_TRUE(empty.ToText().IsEmpty());

    FilterParams original("text t; def=abc; int n; def=5;");
    FilterParams copy = original;
    copy.SetText(0, "changed");
    EXPECT_EQ(Str(original.GetText(0)), "abc");
    EXPECT_EQ(Str(copy.GetText(0)), "changed");
    EXPECT_EQ(copy.GetInt(1), 5);
}

} // namespace
