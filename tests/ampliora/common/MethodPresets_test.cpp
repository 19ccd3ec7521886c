/*
 * Checks how the presets of a resize method are listed, looked up, chosen as the default and kept
 * in the product configuration. Registering the test method loads its stored default name and
 * custom presets, so entries meant to be found are written before RegisterTestMethod. A restart is
 * imitated by ClearResizeMethods and a second registration, with the configuration carrying the
 * presets over. The last test covers the escaping that lets a preset name serve as a single group
 * name.
 */
#include "TestMethod.h"

#include "common/ConfigNames.h"

#include <wx/fileconf.h>
#include <wx/log.h>

namespace {

std::vector<wxString> Names(const std::vector<amMethodPreset*>& presets)
{
    std::vector<wxString> names;
    for (const amMethodPreset* p : presets)
        names.push_back(p->name);
    return names;
}

// Writes entries straight into the product configuration.
void WriteEntries(const std::vector<std::pair<wxString, wxString>>& entries)
{
    // wxFileConfig writes its changes out when it is destroyed, so the entries are stored by the
    // time this helper returns.
    std::unique_ptr<wxFileConfig> config = OpenProductConfig();
    ASSERT_TRUE(config);
    for (const auto& [key, value] : entries)
        config->Write(key, value);
}

bool HasEntry(const wxString& key)
{
    // Opening the configuration afresh shows what was really stored, not what some other object
    // still holds in memory.
    std::unique_ptr<wxFileConfig> config = OpenProductConfig();
    return config && config->HasEntry(key);
}

} // namespace

using MethodPresetsTest = MethodModelTest;

TEST_F(MethodPresetsTest, ListsAndCustomMade)
{
    TestMethod* method = RegisterTestMethod();
    using V = std::vector<wxString>;
    // The three lists differ in two presets: "Hidden" is missing from the shown ones, and
    // "Custom-made" from the built-in ones.
    EXPECT_EQ(Names(GetAllPresets(*method)), (V{"With Unsharp masking", "Hidden", "Without Unsharp masking", "Custom-made"}));
    EXPECT_EQ(Names(GetShownPresets(*method)), (V{"With Unsharp masking", "Without Unsharp masking", "Custom-made"}));
    EXPECT_EQ(Names(GetBuiltInPresets(*method)), (V{"With Unsharp masking", "Hidden", "Without Unsharp masking"}));
    const amMethodPreset* customMade = GetAllPresets(*method).back();
    EXPECT_EQ(customMade->flags, 7);
    // "Custom-made" starts out with the values of the first preset.
    EXPECT_TRUE(customMade->Equals(FindPreset(*method, "With Unsharp masking", false)->values));
    EXPECT_EQ(FindPreset(*method, "WITH UNSHARP MASKING", true), GetAllPresets(*method).front());
    // The lookup ignores case, so "hidden" fails here because the preset is not shown; the next
    // line finds it among all presets.
    EXPECT_EQ(FindShownPreset(*method, "hidden", false), nullptr);
    EXPECT_NE(FindPreset(*method, "hidden", false), nullptr);
    EXPECT_EQ(FindPreset(*method, "nothing", false), nullptr);
}

TEST_F(MethodPresetsTest, DefaultPresetByNameWithFallback)
{
    TestMethod* method = RegisterTestMethod();
    EXPECT_EQ(GetDefaultPreset(*method)->name, "With Unsharp masking");
    SetDefaultPresetName(*method, "without UNSHARP masking");
    EXPECT_EQ(GetDefaultPreset(*method)->name, "Without Unsharp masking");
    // A default name counts only if it names a shown preset; otherwise the first preset is used.
    SetDefaultPresetName(*method, "Hidden"); // not shown
    EXPECT_EQ(GetDefaultPreset(*method)->name, "With Unsharp masking");
    SetDefaultPresetName(*method, "gone");
    EXPECT_EQ(GetDefaultPreset(*method)->name, "With Unsharp masking");
    // The fallback does not overwrite the name: "gone" is still reported although no preset has
    // it.
    EXPECT_EQ(GetDefaultPresetName(*method), "gone");
}

TEST_F(MethodPresetsTest, StoredDefaultPresetNameIsLoadedAndApplied)
{
    // This has to come before the registration, which is when the stored name is read.
    WriteEntries({{"/Resize Methods/testmethod/DefaultPreset", "Without Unsharp masking"}});
    TestMethod* method = RegisterTestMethod();
    EXPECT_EQ(GetDefaultPresetName(*method), "Without Unsharp masking");
    // The switch is off because registration gave the prototype the values of the stored default
    // preset, not those of the first one.
    EXPECT_FALSE(method->IsSwitchOn(0));
    std::unique_ptr<Filter> instance(CreateResizeMethod(0));
    EXPECT_TRUE(instance->Equals(FindPreset(*method, "Without Unsharp masking", false)->values));
}

TEST_F(MethodPresetsTest, CustomPresetIsSavedAndListedBeforeCustomMadeAfterARestart)
{
    TestMethod* method = RegisterTestMethod();
    auto* mine = new amMethodPreset(*method, "Mine");
    mine->CopyValuesFrom(method->values);
    // Index 2 is the setting written as "-ra", so 4.5 must turn up as "-ra 4.5" in the file.
    mine->SetValue(2, 4.5f);
    AddCustomPreset(*method, mine);
    EXPECT_EQ(mine->flags, 3);
    ASSERT_TRUE(SaveCustomPreset(*method, *mine));
    // The switch at index 0 is on and therefore leaves no text; switched off it would add
    // "-nousm". The backslash before the space is how wxFileConfig writes a space in a group name.
    EXPECT_NE(ProductFileText().find("[Custom\\ presets/testmethod/Mine]\nSettings=-in 1 -ra 4.5 -aa 1"),
              std::string::npos)
        << ProductFileText();

    // Dropping the registry and registering again means "Mine" can come back from the
    // configuration alone.
    ClearResizeMethods();
    method = RegisterTestMethod();
    const std::vector<amMethodPreset*> all = GetAllPresets(*method);
    // Three built-in presets at 0 to 2, "Mine" at 3 and "Custom-made" last.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[3]->name, "Mine");
    EXPECT_EQ(all[3]->flags, 3);
    EXPECT_FLOAT_EQ(all[3]->GetValue(2), 4.5f);
    EXPECT_EQ(all[4]->name, "Custom-made");

    EXPECT_FALSE(DeleteCustomPreset(*method, 0)) << "built-in presets stay";
    // Index 9 lies past the five presets, and -1 is no shorthand for the last one here, unlike in
    // InsertPreset.
    EXPECT_FALSE(DeleteCustomPreset(*method, 9));
    EXPECT_FALSE(DeleteCustomPreset(*method, -1));
    // Deleting removes the preset from the list and its stored entry as well.
    ASSERT_TRUE(DeleteCustomPreset(*method, 3));
    EXPECT_EQ(GetAllPresets(*method).size(), 4u);
    EXPECT_FALSE(HasEntry("/Custom presets/testmethod/Mine/Settings"));
}

TEST_F(MethodPresetsTest, StoredPresetThatDoesNotParseKeepsTheFirstPresetsValues)
{
    // Three kinds of stored group: an unknown key, a text that sets one value only, and a group
    // with no Settings entry.
    WriteEntries({{"/Custom presets/testmethod/Broken/Settings", "-xyz 4"},
                  {"/Custom presets/testmethod/Partial/Settings", "-ra 6"},
                  {"/Custom presets/testmethod/NoSettings/Other", "1"}});
    TestMethod* method = RegisterTestMethod();
    const amMethodPreset* first = FindPreset(*method, "With Unsharp masking", false);
    const amMethodPreset* broken = FindPreset(*method, "Broken", false);
    const amMethodPreset* partial = FindPreset(*method, "Partial", false);
    ASSERT_TRUE(broken && partial);
    EXPECT_EQ(FindPreset(*method, "NoSettings", false), nullptr) << "a group without Settings is skipped";
    EXPECT_TRUE(broken->Equals(first->values));
    // A partial text changes just what it names: "-ra" becomes 6, while index 1 keeps the 1.0 of
    // the first preset.
    EXPECT_FLOAT_EQ(partial->GetValue(2), 6.0f);
    EXPECT_FLOAT_EQ(partial->GetValue(1), 1.0f);
}

TEST_F(MethodPresetsTest, DefaultPresetNamesReachTheConfigurationAtExit)
{
    // Method b starts with a stored default and an unrelated entry, to show that saving removes
    // the first and leaves the second.
    WriteEntries({{"/Resize Methods/b/DefaultPreset", "Hidden"}, {"/Resize Methods/b/Other", "kept"}});
    TestMethod* a = RegisterTestMethod(MakeMethodId("aaaa"), "a");
    TestMethod* b = RegisterTestMethod(MakeMethodId("bbbb"), "b");
    SetDefaultPresetName(*a, "Without Unsharp masking");
    // An empty name means no stored default, so saving deletes the entry instead of writing an
    // empty one.
    SetDefaultPresetName(*b, "");
    SaveDefaultPresets();
    std::unique_ptr<wxFileConfig> config = OpenProductConfig();
    EXPECT_EQ(config->Read("/Resize Methods/a/DefaultPreset", wxString()), "Without Unsharp masking");
    EXPECT_FALSE(config->HasEntry("/Resize Methods/b/DefaultPreset"));
    EXPECT_EQ(config->Read("/Resize Methods/b/Other", wxString()), "kept");
}

// A preset name is a name, never a path: whatever it holds, it is stored in
// one group below the method's and read back unchanged; other groups are
// never written or deleted.
TEST_F(MethodPresetsTest, PresetNamesCannotReachOtherGroups)
{
    // The names hold path parts, separators, line breaks and characters with a meaning in the file
    // format. "%2F" looks like an escaped slash already, so the percent sign must be escaped too,
    // or the name would be read back as "/".
    const wxString names[] = {"../../Resize Methods/testmethod", "a/b", "..", ".", "./x", "%2F", "back\\slash",
                              "new\nline", "Mine/../../Custom presets/other/Victim", " padded ", "100%", wxString::FromUTF8("Größe"),
                              "[x]", "a]\n[Custom presets/other/Victim", "a=b", "#hash", ";semi", "\"quoted\"", "tab\tname", "~"};
    // These two entries lie where some of the names would lead if they were taken as paths, so
    // damage to them would show.
    WriteEntries({{"/Resize Methods/testmethod/DefaultPreset", "With Unsharp masking"},
                  {"/Custom presets/other/Victim/Settings", "-in 2"}});
    TestMethod* method = RegisterTestMethod();
    for (const wxString& name : names)
    {
        auto* preset = new amMethodPreset(*method, name);
        preset->CopyValuesFrom(method->values);
        AddCustomPreset(*method, preset);
        ASSERT_TRUE(SaveCustomPreset(*method, *preset)) << name;
    }
    {
        std::unique_ptr<wxFileConfig> config = OpenProductConfig();
        config->SetPath("/Custom presets/testmethod");
        // Two names stored under the same group would make this count too small.
        EXPECT_EQ(config->GetNumberOfGroups(false), std::size(names));
        for (const wxString& name : names)
            EXPECT_TRUE(config->HasEntry(EscapeConfigName(name) + "/Settings")) << name;
        config->SetPath("/");
        EXPECT_EQ(config->GetNumberOfGroups(false), 2u) << "only the two top groups";
        EXPECT_EQ(config->Read("/Resize Methods/testmethod/DefaultPreset", wxString()), "With Unsharp masking");
        // One Settings entry for each of the 20 names plus the two written at the start: 22.
        EXPECT_EQ(config->GetNumberOfEntries(true), std::size(names) + 2);
    }

    ClearResizeMethods();
    method = RegisterTestMethod();
    // Now the names come from the file, so this checks that unescaping restores them exactly.
    for (const wxString& name : names)
        EXPECT_NE(FindPreset(*method, name, false), nullptr) << name;
    // deleting every one of them leaves the other groups alone
    while (GetAllPresets(*method).size() > 4)
        ASSERT_TRUE(DeleteCustomPreset(*method, 3));
    // The loop stopped at the three built-in presets and "Custom-made"; index 3 was the first
    // custom preset on each pass.
    EXPECT_TRUE(HasEntry("/Custom presets/other/Victim/Settings"));
    EXPECT_TRUE(HasEntry("/Resize Methods/testmethod/DefaultPreset"));
    EXPECT_FALSE(HasEntry("/Custom presets/testmethod/a/b/Settings"));
}

TEST_F(MethodPresetsTest, EmptyOrBlankNamesAreRefusedWithAMessage)
{
    TestMethod* method = RegisterTestMethod();
    wxString why;
    EXPECT_FALSE(IsValidPresetName("", &why));
    EXPECT_EQ(why, "Specify a preset name:");
    // The message pointer is optional, and blanks or tabs alone count as no name.
    EXPECT_FALSE(IsValidPresetName("  \t", nullptr));
    EXPECT_TRUE(IsValidPresetName("x", nullptr));
    amMethodPreset blank(*method, "   ");
    // Silences wxWidgets logging until the end of the test, the refused save included.
    wxLogNull quiet;
    EXPECT_FALSE(SaveCustomPreset(*method, blank));
    // The refusal comes before anything is written, not even a group heading.
    EXPECT_EQ(ProductFileText().find("Custom"), std::string::npos);
}

TEST_F(MethodPresetsTest, InsertPresetAtAnIndex)
{
    TestMethod* method = RegisterTestMethod();
    // Index 0 puts the preset in front and -1 appends it behind "Custom-made"; an index beyond the
    // end is refused.
    EXPECT_TRUE(InsertPreset(*method, new amMethodPreset(*method, "First"), 0));
    EXPECT_TRUE(InsertPreset(*method, new amMethodPreset(*method, "Last"), -1));
    EXPECT_FALSE(InsertPreset(*method, new amMethodPreset(*method, "Beyond"), 99));
    const std::vector<amMethodPreset*> all = GetAllPresets(*method);
    EXPECT_EQ(all.front()->name, "First");
    EXPECT_EQ(all.back()->name, "Last");
    EXPECT_EQ(all.front()->flags, 6);
}

TEST(ConfigNamesTest, EscapingTable)
{
    // Each row is checked in both directions. Only a leading dot is escaped, which is enough to
    // stop "." and ".." from acting as path steps: ".x." becomes "%2Ex.".
    const struct
    {
        const char* name;
        const char* stored;
    } cases[] = {{"Mine", "Mine"}, {"a/b", "a%2Fb"}, {"..", "%2E."}, {".x.", "%2Ex."}, {"100%", "100%25"},
                 {"x\\y", "x%5Cy"}, {"a\nb", "a%0Ab"}, {"", ""}, {"%zz", "%25zz"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(EscapeConfigName(c.name), c.stored) << c.name;
        EXPECT_EQ(UnescapeConfigName(c.stored), c.name) << c.stored;
    }
    // A percent sign without two hex digits after it is no escape and stays as text.
    EXPECT_EQ(UnescapeConfigName("%4"), "%4");
    EXPECT_EQ(UnescapeConfigName("%g1x"), "%g1x");
    EXPECT_EQ(UnescapeConfigName(EscapeConfigName(wxString::FromUTF8("Größe/ü"))), wxString::FromUTF8("Größe/ü"));
}
