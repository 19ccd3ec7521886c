// The size text: written in index order with unit words, read back through
// the toolkit's parser with the size mode it implies; both resolutions
// survive; unreadable texts and values stop the reading.
#include "documents/FilterDoc.h"

#include "common/SizeValue.h"
#include "support/GuiTestEnv.h"
#include "support/ScopedLocale.h"

#include <gtest/gtest.h>

namespace
{

// Fills amSizeSettings by SetValue, writes it with ToText, reads texts with FromText, and compares
// which values are set, their units, numbers and the resulting size mode. Most tests run through
// tables whose rows name a value by its index. Reading adds to what the settings already hold, and
// it fails in two ways: a malformed option list changes nothing, while an unreadable value keeps
// what was read before it. The last test does the same on the document class, which additionally
// ties the two print units together.
class SizeTextTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, because the texts are read by the toolkit's
    // parser.
    static void SetUpTestSuite() { amtest::EnsureToolkit(); }
};

// One set value in a table row. The index counts width, height, print width, print height, x
// resolution and y resolution from 0 to 5.
struct Value
{
    int index, unit;
    double value;
};

TEST_F(SizeTextTest, WrittenInIndexOrderWithUnitWords)
{
    amSizeSettings s;
    EXPECT_EQ(s.ToText(), "");
    s.SetValue(kFieldWidth, kUnitPixels, 1500.4);
    s.SetValue(kFieldHeight, kUnitPixelPercent, 50);
    s.SetValue(kFieldXResolution, kUnitDpi, 300);
    // Pixels are written as whole numbers, so 1500.4 becomes 1500, and each option ends with a
    // space, the last one too.
    EXPECT_EQ(s.ToText(), "-w 1500pixels -h 50% -res 300dpi ");
    amSizeSettings p;
    p.SetValue(kFieldPrintWidth, kUnitCentimetre, 12.125);
    p.SetValue(kFieldPrintHeight, kUnitPrintPercent, 33.333333);
    p.SetValue(kFieldXResolution, kUnitDpcm, 118.11);
    p.SetValue(kFieldYResolution, kUnitResolutionPercent, 50);
    // Other numbers keep up to four decimals, so 33.333333 is cut to 33.3333. All percentages
    // share the bare % sign; the option in front tells which kind is meant. Both resolutions are
    // written as -res, x before y.
    EXPECT_EQ(p.ToText(), "-printw 12.125cm -printh 33.3333% -res 118.11dpcm -res 50% ");
    amSizeSettings half;
    half.SetValue(kFieldWidth, kUnitPixelPercent, 50);
    EXPECT_EQ(half.ToText(), "-w 50% ");
}

TEST_F(SizeTextTest, EveryUnitRoundTrips)
{
    // The numbers have at most four decimals, and the pixels none, because the text holds no more;
    // 118.1102 just fits. A finer value would come back changed.
    const std::vector<std::vector<Value>> cases = {
        {{0, kUnitPixels, 1500}, {1, kUnitPixels, 1000}},
        {{0, kUnitPixelPercent, 50}},
        {{1, kUnitPixelPercent, 12.5}},
        {{2, kUnitInch, 10}, {3, kUnitInch, 8}, {4, kUnitDpi, 300}},
        {{2, kUnitMillimetre, 210}, {3, kUnitMillimetre, 297}},
        {{2, kUnitCentimetre, 12.5}, {4, kUnitDpcm, 118.1102}},
        {{2, kUnitPica, 6}, {3, kUnitPoint, 72}},
        {{2, kUnitPrintPercent, 75}},
        {{0, kUnitPixels, 800}, {4, kUnitResolutionPercent, 150}},
        {{4, kUnitDpi, 300}, {5, kUnitDpi, 200}},
        {{0, kUnitPixels, 640}, {4, kUnitDpcm, 40}, {5, kUnitDpi, 72.25}},
    };
    // German writes a decimal comma. The locale stays in force for writing and reading alike, so
    // values such as 12.5 must survive it.
    amtest::ScopedLocale german("de_DE.UTF-8");
    for (const auto& values : cases)
    {
        amSizeSettings written;
        for (const Value& v : values)
            written.SetValue(v.index, v.unit, v.value);
        const wxString text = written.ToText();
        amSizeSettings read;
        read.FromText(text, 0);
        for (int i = 0; i < kSizeValueCount; ++i)
        {
            // Comparing the set state for all indexes also catches a value that was read into the
            // wrong place, such as a print width arriving as a width.
            EXPECT_EQ(read.IsSet(i), written.IsSet(i)) << text << " index " << i;
            if (!written.IsSet(i))
                continue;
            EXPECT_EQ(read.GetUnit(i), written.GetUnit(i)) << text << " index " << i;
            EXPECT_NEAR(read.GetValue(i), written.GetValue(i), 1e-9) << text << " index " << i;
        }
    }
}

TEST_F(SizeTextTest, ReadingSetsTheModeTheValuesImply)
{
    const struct
    {
        // Values set before the reading. They are kept, so a width of 1000 followed by "-h 800"
        // ends with both sides set and the stretch mode.
        std::vector<Value> before;
        const char* text;
        std::vector<Value> after; // every set value afterwards
        int mode;
    } cases[] = {
        {{}, "-w 50% ", {{0, kUnitPixelPercent, 50}}, kSizeModeHeightFollows},
        {{}, "-w 10inch", {{2, kUnitInch, 10}}, kSizeModeHeightFollows}, // a length is a print size
        {{}, "--width=25cm", {{2, kUnitCentimetre, 25}}, kSizeModeHeightFollows},
        {{}, "-h 40%", {{1, kUnitPixelPercent, 40}}, kSizeModeWidthFollows},
        {{}, "-h 5 -printw 3", {{1, kUnitPixels, 5}, {2, kUnitInch, 3}}, kSizeModeStretch},
        {{{0, kUnitPixels, 1000}},
         "-h 800",
         {{0, kUnitPixels, 1000}, {1, kUnitPixels, 800}},
         kSizeModeStretch},
        {{}, "-printh 4", {{3, kUnitInch, 4}}, kSizeModeWidthFollows},
        {{}, "-res 300", {{4, kUnitDpi, 300}}, kSizeModeHeightFollows},
        {{}, "--resolution 118dpcm", {{4, kUnitDpcm, 118}}, kSizeModeHeightFollows},
        {{}, "-w 1500 -w 1200", {{0, kUnitPixels, 1200}}, kSizeModeHeightFollows},
    };
    for (const auto& c : cases)
    {
        amSizeSettings s;
        // No row expects the free mode, so a reading that failed to set the mode would be noticed.
        s.SetSizeMode(kSizeModeFree);
        for (const Value& v : c.before)
            s.SetValue(v.index, v.unit, v.value);
        s.FromText(c.text, 0);
        // A width of either kind, or a resolution alone, lets the height follow; a height alone
        // lets the width follow. One of each gives stretch, even when they differ in kind, as with
        // 5 pixels high and 3 inches of print width.
        EXPECT_EQ(s.GetSizeMode(), c.mode) << c.text;
        amSizeSettings want;
        for (const Value& v : c.after)
            want.SetValue(v.index, v.unit, v.value);
        for (int i = 0; i < kSizeValueCount; ++i)
        {
            EXPECT_EQ(s.IsSet(i), want.IsSet(i)) << c.text << " index " << i;
            if (want.IsSet(i))
            {
                EXPECT_EQ(s.GetUnit(i), want.GetUnit(i)) << c.text << " index " << i;
                EXPECT_DOUBLE_EQ(s.GetValue(i), want.GetValue(i)) << c.text << " index " << i;
            }
        }
    }
}

TEST_F(SizeTextTest, WhatCannotBeReadStopsTheReading)
{
    const struct
    {
        const char* text;
        // Passed on to FromText; with kSizeValueAllowZero the text "-w 0" is a value, without it
        // the reading stops there.
        int flags;
        bool width, height, resolution;
        int mode;
    } cases[] = {
        {"-x 5 -w 100", 0, false, false, false, kSizeModeFree},           // unknown option: nothing
        {"-w", 0, false, false, false, kSizeModeFree},                    // no value: nothing
        {"-w 100 stray", 0, false, false, false, kSizeModeFree},          // a word of no option
        {"-w 100 -h abc -res 300", 0, true, false, false, kSizeModeFree}, // stops at the height
        {"-w 100 -res many", 0, true, false, false, kSizeModeHeightFollows},
        {"-w 0 -res 300", 0, false, false, false, kSizeModeFree}, // zero only with the flag
        {"-w 0 -res 300", kSizeValueAllowZero, true, false, true, kSizeModeHeightFollows},
    };
    for (const auto& c : cases)
    {
        amSizeSettings s;
        // Starting from the free mode makes it visible whether the reading got as far as setting a
        // mode.
        s.SetSizeMode(kSizeModeFree);
        s.FromText(c.text, c.flags);
        EXPECT_EQ(s.IsSet(kFieldWidth), c.width) << c.text;
        EXPECT_EQ(s.IsSet(kFieldHeight), c.height) << c.text;
        EXPECT_EQ(s.IsSet(kFieldXResolution), c.resolution) << c.text;
        // The mode depends on the sizes only: a bad height leaves it free although the width was
        // taken, while a bad resolution after a good width still gives kSizeModeHeightFollows.
        EXPECT_EQ(s.GetSizeMode(), c.mode) << c.text;
    }
}

TEST_F(SizeTextTest, BothResolutionsSurvive)
{
    amSizeSettings s;
    // A repeated -res fills the y resolution instead of replacing the first value, unlike a
    // repeated -w, where the last one wins.
    s.FromText("-res 300dpi -res 200dpi", 0);
    EXPECT_EQ(s.GetValue(kFieldXResolution), 300);
    EXPECT_EQ(s.GetValue(kFieldYResolution), 200);
    amSizeSettings one;
    one.FromText("--resolution=72", 0);
    EXPECT_EQ(one.GetValue(kFieldXResolution), 72);
    // A single resolution is not copied to the y side; that stays unset.
    EXPECT_FALSE(one.IsSet(kFieldYResolution));
}

TEST_F(SizeTextTest, TheDocumentKeepsBothPrintUnitsEqual)
{
    ResampleJobMain doc;
    // The unit read last wins for both sides, and the number is not converted: 10cm becomes 10
    // inches once "4inch" has been read.
    doc.FromText("-printw 10cm -printh 4inch", 0);
    EXPECT_EQ(doc.GetUnit(kFieldPrintWidth), kUnitInch);
    EXPECT_EQ(doc.GetUnit(kFieldPrintHeight), kUnitInch);
    EXPECT_EQ(doc.GetValue(kFieldPrintWidth), 10);
    doc.SetPrintWidth(kUnitMillimetre, 100);
    EXPECT_EQ(doc.GetUnit(kFieldPrintHeight), kUnitMillimetre);
    // kUnitNone changes the number alone and keeps the unit in force, here the millimetres that
    // SetPrintWidth gave to both sides.
    doc.SetPrintHeight(kUnitNone, 50);
    EXPECT_EQ(doc.GetUnit(kFieldPrintHeight), kUnitMillimetre);
    EXPECT_EQ(doc.GetValue(kFieldPrintHeight), 50);
    // The same text in plain settings keeps two different units, which shows that the coupling
    // belongs to the document class.
    amSizeSettings plain;
    plain.FromText("-printw 10cm -printh 4inch", 0);
    EXPECT_EQ(plain.GetUnit(kFieldPrintWidth), kUnitCentimetre);
    EXPECT_EQ(plain.GetUnit(kFieldPrintHeight), kUnitInch);
}

} // namespace
