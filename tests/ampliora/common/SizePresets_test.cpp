// The built-in preset table, the lookup by name and the menu labels.
#include "SizeTestSupport.h"

#include "SizePresetTable.h"
#include "wxts/TranslationCatalogue.h"

#include <set>
#include <string>

namespace
{

// Index of the nth preset (from 0) whose name is name.
size_t IndexOf(const wxString& name, int nth = 0)
{
    // The name is compared first, so nth is decremented only on a match: with nth 2, two rows
    // called WXGA are passed over and the third is returned.
    for (size_t i = 0; i < GetSizePresetCount(); ++i)
        if (GetSizePreset(i)->GetName() == name && nth-- == 0)
            return i;
    return SIZE_MAX;
}

// An unknown name passes SIZE_MAX on to GetSizePreset, so the result needs a null check before
// use.
const Dimension* Preset(const wxString& name, int nth = 0)
{
    return GetSizePreset(IndexOf(name, nth));
}

TEST_F(SizePresetTest, BuiltInTableHasItsGroupsAndSeparators)
{
    // A null table selects the built-in presets; a table that is given with a count of 0 adds no
    // rows.
    BuildSizePresets(nullptr, 0);
    ASSERT_EQ(GetSizePresetCount(), 197u);
    EXPECT_EQ(GetSizePreset(0)->GetName(), "Original Size");
    EXPECT_EQ(GetSizePreset(0)->GetUnit(), kUnitPixelPercent);
    const std::set<wxString> paperGroups = {"+Sheets", "+Photos", "+Envelopes"};
    int groups = 0, separators = 0;
    // Tracks whether the loop is inside a group: a "+" row opens one, a "-" row closes it, and
    // separators may stand only in between.
    bool open = false;
    for (size_t i = 0; i < GetSizePresetCount(); ++i)
    {
        const Dimension& d = *GetSizePreset(i);
        SCOPED_TRACE(std::to_string(i) + " " + d.GetName().ToStdString());
        if (d.GetName().StartsWith("+"))
        {
            EXPECT_FALSE(open) << "groups do not nest";
            open = true;
            ++groups;
            EXPECT_EQ(d.GetWidth(), 0);
            EXPECT_EQ(d.GetUnit(), paperGroups.count(d.GetName()) ? kUnitMillimetre : kUnitPixels);
        }
        else if (d.GetName() == "-")
        {
            // The closing row is picked out by name before IsSeparator is asked, so it cannot be
            // counted among the separators.
            EXPECT_TRUE(open);
            open = false;
            EXPECT_EQ(d.GetUnit(), kUnitNone);
        }
        else if (d.IsSeparator())
        {
            EXPECT_TRUE(open);
            ++separators;
        }
        else
        {
            // The first row, "Original Size", is the one size allowed outside a group.
            EXPECT_TRUE(open || i == 0);
            EXPECT_GT(d.GetWidth(), 0);
            EXPECT_GT(d.GetHeight(), 0);
            EXPECT_TRUE(IsValidUnit(d.GetUnit()));
        }
    }
    EXPECT_FALSE(open);
    EXPECT_EQ(groups, 14);
    EXPECT_EQ(separators, 4);
    // Wider than high, as listed.
    const Dimension* b6 = Preset("B6");
    ASSERT_TRUE(b6);
    EXPECT_EQ(b6->GetWidth(), 176);
    EXPECT_EQ(b6->GetHeight(), 125);
}

TEST_F(SizePresetTest, MarkedNamesAreTranslatedAndGroupsKeepTheirMark)
{
    // Collects the catalogue's texts at index 0, which are what the English preset names are
    // looked up by.
    std::set<std::string> keys;
    for (size_t k = 0; k < CatalogueKeyCount(); ++k)
        keys.insert(CatalogueText(k, 0));
    // Names are translated while the table is being built, so the language has to change before
    // the rebuild.
    UseGerman();
    // The loop pairs built presets with table rows by index, which works only if both have the
    // same length.
    ASSERT_EQ(GetSizePresetCount(), kBuiltInSizePresetCount);
    int marked = 0;
    for (size_t i = 0; i < kBuiltInSizePresetCount; ++i)
    {
        const SizePresetRow& row = kBuiltInSizePresets[i];
        const std::string english = row.name;
        // The group mark is not part of the catalogue text. It is cut off for the lookup and put
        // back in front of the translation, as in "+Papierformate".
        const bool group = english[0] == '+';
        const std::string bare = group ? english.substr(1) : english;
        const wxString shown = GetSizePreset(i)->GetName();
        if (!row.translate)
        {
            EXPECT_EQ(shown, wxString::FromUTF8(row.name));
            continue;
        }
        ++marked;
        EXPECT_TRUE(keys.count(bare)) << bare << " is not in the catalogue";
        EXPECT_EQ(shown, (group ? "+" : "") + TranslateTo(wxString::FromUTF8(bare), kCurrentLanguage))
            << bare;
    }
    // Without this count, a row that lost its translate flag would pass as an untranslated name.
    EXPECT_EQ(marked, 40);
    EXPECT_EQ(GetSizePreset(0)->GetName(), wxString::FromUTF8("Originalgröße"));
    EXPECT_EQ(GetSizePreset(IndexOf("+Papierformate"))->GetUnit(), kUnitMillimetre);
}

TEST_F(SizePresetTest, FindsByNormalisedNameThenByUniquePrefix)
{
    BuildSizePresets(nullptr, 0);
    // Case, blanks and punctuation do not count, so "A-4" and "a4" find the same row, and "  %"
    // has nothing left to search for. The expected indices are looked up right here, which is why
    // the table is built first.
    const struct
    {
        const char* text;
        size_t expected; // SIZE_MAX: none
    } cases[] = {
        {"a4", IndexOf("A4")},
        {"A-4", IndexOf("A4")},
        {"fullhd", IndexOf("Full HD")},         // the first of three
        {"Full HD+", IndexOf("Full HD")},       // '+' is no letter: the first Full HD
        {"4k", IndexOf("+4K")},                 // a group row takes part with its full name
        {"original", IndexOf("Original Size")}, // the one name four letters longer
        {"dci4kfl", IndexOf("DCI 4K (Flat)")},  // two letters missing
        {"wxga", IndexOf("WXGA+")},             // "WXGA+" 1440 x 900 comes before every "WXGA"
        {"dl", IndexOf("DL ")},                 // trailing blank ignored
        {"#10", IndexOf("#10")},
        {"nosuchsize", SIZE_MAX},
        {"", SIZE_MAX},
        {"  %", SIZE_MAX},
    };
    for (const auto& c : cases)
    {
        // Comparing pointers demands the very row, which matters where several presets share a
        // name.
        const Dimension* found = FindSizePreset(c.text);
        if (c.expected == SIZE_MAX)
            EXPECT_EQ(found, nullptr) << c.text;
        else
            EXPECT_EQ(found, GetSizePreset(c.expected)) << c.text;
    }
}

TEST_F(SizePresetTest, LabelsShowSizeUnitAndAspect)
{
    BuildSizePresets(nullptr, 0);
    // An exact ratio is shown plainly and a near one gets the approximation sign: 1366 / 768 is
    // 1.7786, close to 16:9 at 1.7778. 1280 x 800 would reduce to 8:5 but is shown as 16:10, while
    // 4096 x 1716 divided by 4 gives 1024:429.
    const struct
    {
        size_t index;
        // Where the sign is followed by digits the literal is split, because a hex escape would
        // otherwise take in the digits of the ratio.
        const char* label;
    } cases[] = {
        {IndexOf("Full HD"), "Full HD, 1920 x 1080 pixels (16:9)"},
        {IndexOf("WXGA"), "WXGA, 1366 x 768 pixels ( \xE2\x89\x88"
                          "16:9)"},
        {IndexOf("WXGA", 2), "WXGA, 1280 x 800 pixels (16:10)"},
        {IndexOf("WXGA", 3), "WXGA, 1280 x 768 pixels (5:3)"},
        {IndexOf("WSVGA"), "WSVGA, 1024 x 600 pixels ( \xE2\x89\x88"
                           "17:10)"},
        {IndexOf("DCI 4K (Scope)"), "DCI 4K (Scope), 4096 x 1716 pixels (1024:429)"},
        {IndexOf("+8K") + 1, "8192 x 8192 pixels (1:1)"},
        {IndexOf("#10"), "#10, 4 1/8 x 9 1/2 inch"},
        {IndexOf("Executive"), "Executive, 7 1/4 x 10 1/2 inch"},
        {IndexOf("A4"), "A4, 210 x 297 mm"},
        {IndexOf("Original Size"), "Original Size, 100%"},
    };
    for (const auto& c : cases)
    {
        ASSERT_NE(GetSizePreset(c.index), nullptr) << c.label;
        EXPECT_EQ(GetSizePreset(c.index)->GetLabel(), wxString::FromUTF8(c.label));
    }
}

TEST_F(SizePresetTest, LabelsUseTheInterfaceLanguage)
{
    UseGerman();
    // The name "Full HD" is the same in the German table, so the lookup works and only the unit
    // word differs.
    EXPECT_EQ(GetSizePreset(IndexOf("Full HD"))->GetLabel(), "Full HD, 1920 x 1080 Pixel (16:9)");
}

TEST_F(SizePresetTest, GivenTableIsAppendedAndCountZeroAddsNothing)
{
    const SizePresetRow rows[] = {{"+Mine", false, 0, 0, kUnitPixels},
                                  {"Square", false, 500, 500, kUnitPixels},
                                  {"-", false, 0, 0, kUnitNone}};
    BuildSizePresets(rows, 0);
    EXPECT_EQ(GetSizePresetCount(), 0u);
    BuildSizePresets(rows, 3);
    // A second build appends to the first, giving 6 rows with "Square" at 1 and 4. A rebuild that
    // should replace the table needs ClearSizePresets first.
    BuildSizePresets(rows, 3);
    ASSERT_EQ(GetSizePresetCount(), 6u);
    EXPECT_EQ(GetSizePreset(4)->GetLabel(), "Square, 500 x 500 pixels (1:1)");
    // An index just past the end gives null.
    EXPECT_EQ(GetSizePreset(6), nullptr);
    ClearSizePresets();
    EXPECT_EQ(GetSizePresetCount(), 0u);
}

} // namespace
