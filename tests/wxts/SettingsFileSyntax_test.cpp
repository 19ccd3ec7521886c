// The store reads and writes the toolkit's file syntax: a clean file reads
// the same through the store as through the toolkit's own file
// configuration, and what the store writes the toolkit reads back.
#include "ConfigTestEnv.h"

#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <map>

namespace
{

using Settings = std::map<wxString, wxString>;

// Every entry below the configuration's current group, by absolute key.
void Collect(wxConfigBase& config, Settings& settings)
{
    wxString name;
    long index = 0;
    // The current path is empty at the top level, so keys become "/top" there and "/Group/dup"
    // inside a group.
    for (bool more = config.GetFirstEntry(name, index); more; more = config.GetNextEntry(name, index))
        settings[config.GetPath() + "/" + name] = config.Read(name, wxString());
    const wxString path = config.GetPath();
    // Group names are gathered before any is entered, because the recursion changes the current
    // path on which the enumeration depends.
    std::vector<wxString> groups;
    for (bool more = config.GetFirstGroup(name, index); more; more = config.GetNextGroup(name, index))
        groups.push_back(name);
    for (const wxString& group : groups)
    {
        config.SetPath(path + "/" + group);
        Collect(config, settings);
        // Returns to the group this call started in, so the next name is again resolved from
        // there. The top level's empty path is spelled "/".
        config.SetPath(path.empty() ? "/" : path);
    }
}

// The reference reading: the toolkit parses the bytes from memory, with no part of the store
// involved.
Settings ReadByToolkit(const std::string& bytes)
{
    wxLogNull quiet; // repeated keys are warned about
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxFileConfig config(in, wxConvUTF8);
    // Values must compare as the file spells them, whatever the environment of the machine holds.
    config.SetExpandEnvVars(false);
    Settings settings;
    Collect(config, settings);
    return settings;
}

// Without a configuration the map stays empty, so the comparison in the test fails instead of a
// null pointer being used.
Settings ReadByStore()
{
    std::unique_ptr<wxFileConfig> config = OpenProductConfig();
    Settings settings;
    if (config)
        Collect(*config, settings);
    return settings;
}

// The C++ literal doubles the file's backslashes: escapes holds a backslash and a t, which reads
// as a tab. Besides quoting and escapes, the sample has a repeated key, a nested group, a header
// with dot steps and an escaped bracket, a line that is no setting, and an empty header that leads
// back to the top level.
const char kSyntax[] = "; a comment\n"
                       "# another comment\n"
                       "top=1\n"
                       "  indented   =   spaced value  \n"
                       "quoted=\"  leading spaces\"\n"
                       "escapes=a\\tb\\\\c\\\"d\\ne\n"
                       "unknown\\ escape=x\\qy\n"
                       "empty=\n"
                       "\n"
                       "[Group]\n"
                       "key with spaces=x\n"
                       "esc\\=aped=y\n"
                       "dup=first\n"
                       "dup=second\n"
                       "\"quoted name\"=2\n"
                       "again=z\n"
                       "[Group/Sub]\n"
                       "deep=\xE6\x97\xA5\xE6\x9C\xAC\n"
                       "[Other]   ; a comment after the header\n"
                       "x=%HOME%\n"
                       "[./Dots/../Norm\\]al]\n"
                       "n=1\n"
                       "no equals sign here\n"
                       "[]\n"
                       "backToTop=3\n";

} // namespace

TEST_F(ConfigTest, CleanFilesReadAsTheToolkitReadsThem)
{
    std::filesystem::create_directories(FileOf("x").parent_path());
    dir.WriteFile(std::filesystem::relative(FileOf("Ampliora Solo 9"), dir.Path()).string(), kSyntax);
    const Settings expected = ReadByToolkit(kSyntax);
    // The sample yields 15 different keys, with dup counted once and the line without an equals
    // sign left out. The lower bound keeps two equally empty maps from passing as a match.
    ASSERT_GE(expected.size(), 15u);
    EXPECT_EQ(ReadByStore(), expected);
}

TEST_F(ConfigTest, WhatTheStoreWritesTheToolkitReadsBack)
{
    std::filesystem::create_directories(FileOf("x").parent_path());
    dir.WriteFile(std::filesystem::relative(FileOf("Ampliora Solo 9"), dir.Path()).string(), kSyntax);
    // Values that would change if written as they are: spaces at the edges, quotes, backslashes,
    // control characters and characters with a meaning in the syntax. The empty one must still
    // exist as an entry.
    const wxString tricky[] = {
        "  leading",
        "trailing  ",
        "\"quoted\"",
        "back\\slash",
        "tab\tand\nline\rbreaks",
        "a=b;c#d[e]",
        wxString::FromUTF8("\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xB7"),
        "",
    };
    int i = 0;
    for (const wxString& value : tricky)
    {
        ASSERT_TRUE(WriteAppSettingString(wxString::Format("Written/Key %d", i), value));
        // Each value goes both into a new group and into one the file already has. The counter
        // advances only in this second call, so both keys carry the same number.
        ASSERT_TRUE(WriteAppSettingString(wxString::Format("Group/dup%d", i++), value));
    }
    // The file holds two lines for this key, and the new value must win over both when it is read
    // again.
    ASSERT_TRUE(WriteAppSettingString("Group/dup", "replaced"));
    // The slash still separates group from entry, while the equals sign, the brackets and the
    // accented letter belong to the group's name.
    ASSERT_TRUE(WriteAppSettingString(wxString::FromUTF8("Na=me [\xC3\xA9]/x y"), "odd names"));
    {
        // The block ends the object's life, so its changes are in the file before it is read
        // again.
        std::unique_ptr<wxFileConfig> config = OpenProductConfig();
        config->SetPath("/Group");
        ASSERT_TRUE(config->RenameGroup("Sub", "Renamed"));
        ASSERT_TRUE(config->RenameEntry("again", "moved"));
        // Group names are relative to the current path, and Other lies at the top level.
        config->SetPath("/");
        ASSERT_TRUE(config->DeleteGroup("Other"));
    }

    const Settings stored = ReadByStore();
    // Agreement of both readers is not enough, since both could misread a badly written value
    // alike; the checks after this compare with the original values.
    EXPECT_EQ(ReadByToolkit(ProductFileText()), stored) << ProductFileText();
    i = 0;
    for (const wxString& value : tricky)
        EXPECT_EQ(stored.at(wxString::Format("/Written/Key %d", i++)), value);
    EXPECT_EQ(stored.at("/Group/dup"), "replaced");
    EXPECT_EQ(stored.at(wxString::FromUTF8("/Na=me [\xC3\xA9]/x y")), "odd names");
    EXPECT_EQ(stored.at("/Group/Renamed/deep"), wxString::FromUTF8("\xE6\x97\xA5\xE6\x9C\xAC"));
    EXPECT_EQ(stored.at("/Group/moved"), "z");
    EXPECT_EQ(stored.count("/Other/x"), 0u);
}

TEST_F(ConfigTest, NamesThatDifferOnlyInCaseAreOneSetting)
{
    std::filesystem::create_directories(FileOf("x").parent_path());
    // The toolkit compares group and entry names ignoring case; a header
    // repeated in another case opens the same group.
    const std::string before = "[Group]\nKey=1\n[GROUP]\nother=x\n";
    dir.WriteFile(std::filesystem::relative(FileOf("Ampliora Solo 9"), dir.Path()).string(), before);

    wxString value;
    EXPECT_TRUE(ReadAppSettingString("group/KEY", value));
    EXPECT_EQ(value, "1");
    ASSERT_TRUE(WriteAppSettingString("group/KEY", "2"));
    EXPECT_EQ(ProductFileText(), "[Group]\nKey=2\n[GROUP]\nother=x\n") << "the file's spelling stays";
    // Both headers open one group, so a new entry goes to the end of its last part, below the
    // second header.
    ASSERT_TRUE(WriteAppSettingString("GROUP/New", "n"));
    EXPECT_EQ(ProductFileText(), "[Group]\nKey=2\n[GROUP]\nother=x\nNew=n\n");

    // Each spelling used here differs in case from the file's. The group goes with its last entry,
    // and both headers with it.
    EXPECT_TRUE(DeleteAppSettingEntry("GROUP/key"));
    EXPECT_TRUE(DeleteAppSettingEntry("group/OTHER"));
    EXPECT_TRUE(DeleteAppSettingEntry("Group/new"));
    EXPECT_EQ(ProductFileText(), "") << "the emptied group goes with every header of it";
    EXPECT_FALSE(ReadAppSettingString("Group/Key", value));
}
