/*
 * Runs the settings functions against real files below a temporary home folder and checks both the
 * values read back and the raw text on disk. The environment variables and the application object
 * of the fixture decide which file a call reaches, so tests share no settings. Typed writes reach
 * the file during the call, while a wxFileConfig object writes its changes out when it is
 * destroyed. Tests that use such an object therefore end it, by an inner block or reset(), before
 * they look at its result in the file.
 */
#include "ChildProcess.h"
#include "ConfigTestEnv.h"

#include "support/ScopedLocale.h"

#include <wx/fileconf.h>

#include <cfloat>
#include <climits>
#include <fstream>
#include <sys/stat.h>

namespace
{

// The mask keeps the permission, set-id and sticky bits and drops the file type, so a folder with
// st_mode 040700 gives 0700. If stat fails, the test is marked as failed but goes on, and the
// zeroed structure gives 0.
mode_t ModeOf(const std::filesystem::path& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

} // namespace

TEST_F(ConfigTest, FilesLieInTheMakersFolderOfTheUsersConfigurationFolder)
{
    EXPECT_EQ(GetPreferencesFilePath("Shared"), wxString::FromUTF8(FileOf("Shared").string()));
    // No setting has been written yet: both folders must exist, open to their owner alone, as soon
    // as a path has been asked for.
    EXPECT_EQ(ModeOf(configHome / "Halvorn"), 0700u);
    EXPECT_EQ(ModeOf(configHome), 0700u);
    EXPECT_EQ(GetProductConfigName(), "Ampliora Solo 9");

    ASSERT_TRUE(WriteSharedSettingInt("A", 1, false));
    EXPECT_TRUE(std::filesystem::exists(FileOf("Shared")));
}

TEST_F(ConfigTest, WithoutXdgConfigHomeTheFolderIsDotConfigInHome)
{
    // The XDG base directory rules tell programs to ignore a relative path. This value therefore
    // counts as unset, and the path is built from HOME.
    amtest::ScopedEnv relative("XDG_CONFIG_HOME", "relative/path");
    EXPECT_EQ(GetPreferencesFilePath("X"),
              wxString::FromUTF8((dir / "home/.config/Halvorn/X Preferences").string()));
}

TEST_F(ConfigTest, NamesThatWouldLeaveTheFolderHaveNoFile)
{
    // With the suffix appended, "../etc" would name a file beside the folder instead of in it.
    // "a/b" would stay below the folder but is refused as well, so a name is a single path
    // component.
    for (const char* name : {"", ".", "..", "../etc", "a/b"})
        EXPECT_TRUE(GetPreferencesFilePath(name).empty()) << name;
    EXPECT_FALSE(WriteSettingInt(kAlternateSettingsScope, "A", 1, false)) << "no alternate name";
    EXPECT_FALSE(WriteSettingInt(7, "A", 1, false));
    // A read with a scope number that has no file fails like the writes above and must leave the
    // caller's 5 as it is.
    int out = 5;
    EXPECT_FALSE(ReadSettingInt(-1, "A", out));
    EXPECT_EQ(out, 5);
}

TEST_F(ConfigTest, AWriteIsOnDiskWhenTheCallReturns)
{
    // The leading slash makes the key absolute. The file holds the group as a heading and only the
    // last part of the key on the entry's line, hence the search for "PreviewThreads=6".
    ASSERT_TRUE(WriteAppSettingInt("/Processing/PreviewThreads", 6));
    EXPECT_NE(ProductFileText().find("PreviewThreads=6"), std::string::npos);
    std::unique_ptr<wxFileConfig> config = OpenProductConfig();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->ReadLong("/Processing/PreviewThreads", 0), 6);
}

TEST_F(ConfigTest, EveryTypedValueSurvivesARoundTrip)
{
    struct TextCase
    {
        const char* key;
        wxString value;
    };
    // Texts that a plain key=value line could damage: outer spaces may be trimmed, line breaks
    // would end the entry, and quotes and backslashes need escaping.
    const TextCase texts[] = {
        {"Plain", "K-Ribbon Max"},
        {"Unicode", wxString::FromUTF8("日本語 – Ünïcödé ″")},
        {"Spaces", "  leading and trailing  "},
        {"Syntax", "a=b;c # not a comment [group]"},
        {"Quotes", "\"quoted\" and \\backslash\\"},
        {"Lines", "first\nsecond\ttab"},
        {"Empty", ""},
    };
    const int ints[] = {0, 1, -1, 100, INT_MAX, INT_MIN};
    for (const TextCase& c : texts)
        ASSERT_TRUE(WriteAppSettingString(wxString("Texts/") + c.key, c.value));
    for (size_t i = 0; i < std::size(ints); ++i)
        ASSERT_TRUE(WriteAppSettingInt(wxString::Format("Ints/%zu", i), ints[i]));
    ASSERT_TRUE(WriteSettingBool(kProductSettingsScope, "Flags/On", true, false));
    ASSERT_TRUE(WriteSettingBool(kProductSettingsScope, "Flags/Off", false, false));
    ASSERT_TRUE(WriteSharedSettingString("Name", "shared", false));
    ASSERT_TRUE(WriteSharedSettingInt("Count", -42, true));

    // The checks below compare doubles exactly, so the file must hold enough digits; 17
    // significant ones bring back every finite double. 1e-300 and DBL_MAX test exponents far from
    // zero.
    const double doubles[] = {0.1, -2.5, 1e-300, DBL_MAX, 1.0 / 3.0, 300.0};
    const long long bigs[] = {LLONG_MAX, LLONG_MIN};
    {
        // The block ends this object before the reads, so its entries are in the file when another
        // object opens it further down.
        std::unique_ptr<wxFileConfig> config = OpenProductConfig();
        ASSERT_TRUE(config);
        for (size_t i = 0; i < std::size(doubles); ++i)
            config->Write(wxString::Format("Doubles/%zu", i), doubles[i]);
        for (size_t i = 0; i < std::size(bigs); ++i)
            config->Write(wxString::Format("Bigs/%zu", i), static_cast<wxLongLong_t>(bigs[i]));
        // Needs more than 32 bits, so a detour through int would change it.
        config->Write("Long", 1234567890123L);
    }

    for (const TextCase& c : texts)
    {
        // Starting from "unset" shows that the empty text was really read; an empty variable would
        // pass without a read.
        wxString out = "unset";
        EXPECT_TRUE(ReadAppSettingString(wxString("Texts/") + c.key, out)) << c.key;
        EXPECT_EQ(out, c.value) << c.key;
    }
    for (size_t i = 0; i < std::size(ints); ++i)
    {
        int out = 7;
        EXPECT_TRUE(ReadAppSettingInt(wxString::Format("Ints/%zu", i), out));
        EXPECT_EQ(out, ints[i]);
    }
    // Both start with the opposite of the stored value, so a read that succeeds without assigning
    // is noticed.
    bool on = false, off = true;
    EXPECT_TRUE(ReadSettingBool(kProductSettingsScope, "Flags/On", on));
    EXPECT_TRUE(ReadSettingBool(kProductSettingsScope, "Flags/Off", off));
    EXPECT_TRUE(on);
    EXPECT_FALSE(off);
    wxString name;
    int count = 0;
    EXPECT_TRUE(ReadSharedSettingString("Name", name));
    EXPECT_TRUE(ReadSharedSettingInt("Count", count));
    EXPECT_EQ(name, "shared");
    EXPECT_EQ(count, -42);

    std::unique_ptr<wxFileConfig> config = OpenProductConfig();
    for (size_t i = 0; i < std::size(doubles); ++i)
    {
        double out = 0;
        EXPECT_TRUE(config->Read(wxString::Format("Doubles/%zu", i), &out));
        EXPECT_EQ(out, doubles[i]) << i;
    }
    for (size_t i = 0; i < std::size(bigs); ++i)
    {
        wxLongLong_t out = 0;
        EXPECT_TRUE(config->Read(wxString::Format("Bigs/%zu", i), &out));
        EXPECT_EQ(out, bigs[i]);
    }
    EXPECT_EQ(config->ReadLong("Long", 0), 1234567890123L);
}

TEST_F(ConfigTest, NumbersAreWrittenInTheCLocaleWhateverTheInterfaceLocale)
{
    amtest::ScopedLocale german("de_DE.UTF-8");
    if (!german.Ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    {
        // The German locale prints 1.25 as "1,25". The file needs the point, or a value saved
        // under one locale would be misread under another. The read below also runs under the
        // German locale.
        std::unique_ptr<wxFileConfig> config = OpenProductConfig();
        config->Write("Zoom", 1.25);
    }
    EXPECT_NE(ProductFileText().find("Zoom=1.25"), std::string::npos) << ProductFileText();
    double out = 0;
    EXPECT_TRUE(OpenProductConfig()->Read("Zoom", &out));
    EXPECT_EQ(out, 1.25);
}

TEST_F(ConfigTest, ValuesThatCannotBeReadFallBack)
{
    // FileOf only builds a path, so the folder has to be made before a stream can create the file
    // in it.
    std::filesystem::create_directories(FileOf("x").parent_path());
    {
        // "12x" starts as a number but does not end as one, and Huge does not fit in 64 bits.
        // BeyondInt is 2^32: it fits a 64-bit long, but cutting it down to 32 bits would give 0.
        // The last line has no value at all and must not stop the rest from loading.
        std::ofstream(FileOf("Ampliora Solo 9"))
            << "Word=abc\nHalf=12x\nHuge=99999999999999999999\n"
            << "BeyondInt=4294967296\nBool=2\nBoolText=yes\n"
            << "Double=1.5.5\nInfinite=inf\nlonely line without equals\n";
    }
    for (const char* key : {"Word", "Half", "Huge", "BeyondInt", "Missing"})
    {
        int out = 17;
        EXPECT_FALSE(ReadAppSettingInt(key, out)) << key;
        EXPECT_EQ(out, 17) << key;
    }
    // 2 and "yes" are refused instead of being taken as true. The variable starts as true, so a
    // read that cleared it would fail the check.
    for (const char* key : {"Bool", "BoolText", "Missing"})
    {
        bool out = true;
        EXPECT_FALSE(ReadSettingBool(kProductSettingsScope, key, out)) << key;
        EXPECT_TRUE(out) << key;
    }
    std::unique_ptr<wxFileConfig> config = OpenProductConfig();
    ASSERT_TRUE(config);
    // strtod would take 1.5 from the first text and infinity from the second. Both must give the
    // default instead.
    for (const char* key : {"Double", "Infinite"})
        EXPECT_EQ(config->ReadDouble(key, 0.5), 0.5) << key;
    EXPECT_FALSE(config->ReadBool("Bool", false));
}

TEST_F(ConfigTest, ReadStringWithAndWithoutDefault)
{
    wxString out = "before";
    EXPECT_FALSE(ReadAppSettingString("Missing", out));
    EXPECT_EQ(out, "before");
    // With a default, the result still tells that the entry is missing, but the variable now takes
    // the default instead of keeping its old value.
    EXPECT_FALSE(ReadAppSettingString("Missing", out, "fallback"));
    EXPECT_EQ(out, "fallback");
    ASSERT_TRUE(WriteAppSettingString("Present", "value"));
    EXPECT_TRUE(ReadAppSettingString("Present", out, "fallback"));
    EXPECT_EQ(out, "value");
}

TEST_F(ConfigTest, ObjectsOnOneFileKeepEachOthersChanges)
{
    ASSERT_TRUE(WriteAppSettingString("Doomed", "x"));
    std::unique_ptr<wxFileConfig> first = OpenProductConfig();
    std::unique_ptr<wxFileConfig> second = OpenProductConfig();
    ASSERT_TRUE(first && second);
    first->Write("Group/First", 1L);
    first->DeleteEntry("Doomed");
    // Written after both objects were opened, so neither found this entry when it loaded the file.
    // It must still be there once they have closed.
    ASSERT_TRUE(WriteAppSettingInt("Typed", 2));
    second->Write("Group/Second", 3L);
    second->Write("Shared/Key", "second");
    second.reset();
    first->Write("Shared/Key", "first"); // the later write of one key wins
    // The file now holds what second and the typed write stored. Closing first may only apply its
    // own changes: it adds Group/First, removes Doomed and sets Shared/Key. Writing back its whole
    // content as loaded would lose Typed and Group/Second.
    first.reset();

    std::unique_ptr<wxFileConfig> check = OpenProductConfig();
    EXPECT_EQ(check->ReadLong("Group/First", 0), 1);
    EXPECT_EQ(check->ReadLong("Group/Second", 0), 3);
    EXPECT_EQ(check->ReadLong("Typed", 0), 2);
    EXPECT_EQ(check->Read("Shared/Key", ""), "first");
    EXPECT_FALSE(check->HasEntry("Doomed"));
}

TEST_F(ConfigTest, RelativeKeysAndRenamesMergeAtTheirAbsolutePlace)
{
    ASSERT_TRUE(WriteAppSettingString("Profiles/1/Name", "one"));
    {
        std::unique_ptr<wxFileConfig> config = OpenProductConfig();
        // Relative keys start from this path, so "../2/Name" becomes /Profiles/2/Name and "./Size"
        // becomes /Profiles/1/Size.
        config->SetPath("Profiles/1");
        config->Write("../2/Name", "two");
        config->Write("./Size", 5L);
        config->SetPath("/Profiles");
        // RenameGroup takes a name directly below the current path, hence the move to /Profiles.
        // The renamed group has to carry both Name, which was in the file, and Size, which this
        // object added.
        ASSERT_TRUE(config->RenameGroup("1", "First"));
        // Stored while the object still has changes to write; its end must keep this entry.
        ASSERT_TRUE(WriteAppSettingString("Other", "kept"));
    }
    std::unique_ptr<wxFileConfig> check = OpenProductConfig();
    EXPECT_EQ(check->Read("Profiles/First/Name", ""), "one");
    EXPECT_EQ(check->ReadLong("Profiles/First/Size", 0), 5);
    EXPECT_EQ(check->Read("Profiles/2/Name", ""), "two");
    EXPECT_FALSE(check->HasGroup("Profiles/1"));
    EXPECT_EQ(check->Read("Other", ""), "kept");
}

TEST_F(ConfigTest, AFileThatCannotBeReadIsNeverReplaced)
{
    ASSERT_TRUE(WriteAppSettingString("Precious", "yes"));
    const std::filesystem::path file = FileOf("Ampliora Solo 9");
    std::filesystem::permissions(file, std::filesystem::perms::none);
    // In a child, where the super-user can give up reading every file.
    const int status = amtest::RunInChild(
        []
        {
            // Without this step root would read the file in spite of its mode, and the check would
            // prove nothing. A child that cannot give up the right reports a skip, not a failure.
            if (::geteuid() == 0 && !amtest::DropPermissionOverride())
                return amtest::kChildSkipped;
            // Both calls have to fail, because a write that could not load the old content first
            // would drop Precious. Expectations that fail in a forked child do not reach the
            // parent, so the outcome travels as the exit status.
            if (WriteAppSettingString("Other", "no") || OpenProductConfig())
                return amtest::ChildFails(1, "an unreadable file was opened or written");
            return 0;
        });
    // Comes before the skip and the checks, since this process has to read the file itself.
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    if (status == amtest::kChildSkipped)
        GTEST_SKIP() << "the permission checks cannot be switched on here";
    EXPECT_EQ(status, 0);
    EXPECT_NE(ProductFileText().find("Precious=yes"), std::string::npos);
}

TEST_F(ConfigTest, ASettingsPathThatCannotBeReadAsAFileIsLeftAlone)
{
    // A folder in the file's place reads as an error for every user, root too.
    const std::filesystem::path file = FileOf("Ampliora Solo 9");
    std::filesystem::create_directories(file);
    // The content shows later that the folder was not removed and made anew.
    std::ofstream(file / "inside") << "kept";
    EXPECT_FALSE(WriteAppSettingInt("A", 1));
    EXPECT_FALSE(OpenProductConfig());
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_EQ(amtest::ReadFileBytes(file / "inside"), "kept");
    // The failed write must not leave a partial file beside the folder either.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));
}

TEST_F(ConfigTest, NonAsciiFoldersWork)
{
    // The path is given as UTF-8 bytes. The folder does not exist yet, so the write below has to
    // create it together with the folder inside it.
    const std::filesystem::path folder = dir / "Fotos \xc3\x84rger \xe2\x80\x93 ok";
    amtest::ScopedEnv other("XDG_CONFIG_HOME", folder.string());
    ASSERT_TRUE(WriteAppSettingString("Name", wxString::FromUTF8("\xc3\xa9t\xc3\xa9")));
    wxString out;
    EXPECT_TRUE(ReadAppSettingString("Name", out));
    EXPECT_EQ(out, wxString::FromUTF8("\xc3\xa9t\xc3\xa9"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Halvorn/Ampliora Solo 9 Preferences"));
}

TEST_F(ConfigTest, SharedBracketServesTypedAccessesAndStaysUsable)
{
    wxFileConfig* held = GetSharedConfig();
    ASSERT_TRUE(held);
    held->Write("Held", "through the bracket");
    ASSERT_TRUE(WriteSharedSettingString("Quiet", "q", true));
    ASSERT_TRUE(WriteSharedSettingInt("Loud", 3, false));
    EXPECT_NE(SharedFileText().find("Quiet=q"), std::string::npos) << "written at once";

    // While the bracket is open, a further call gives the same object, and that object shows what
    // the typed writes have stored in the meantime.
    EXPECT_EQ(GetSharedConfig(), held);
    EXPECT_EQ(held->Read("Quiet", ""), "q");
    EXPECT_EQ(held->ReadLong("Loud", 0), 3);
    int loud = 0;
    EXPECT_TRUE(ReadSharedSettingInt("Loud", loud));
    EXPECT_EQ(loud, 3);
    // Removes an entry that a typed call wrote during the bracket. The deletion has to outlast the
    // release, or the last read would find 3 again.
    held->DeleteEntry("Loud");
    ReleaseSharedConfig();

    wxString text;
    EXPECT_TRUE(ReadSharedSettingString("Held", text));
    EXPECT_EQ(text, "through the bracket");
    EXPECT_TRUE(ReadSharedSettingString("Quiet", text));
    EXPECT_FALSE(ReadSharedSettingInt("Loud", loud));
}

TEST_F(ConfigTest, AccessesLeaveTheToolkitsCurrentConfigurationAlone)
{
    std::unique_ptr<wxFileConfig> own = CreateConfig("Own");
    ASSERT_TRUE(own);
    // Set hands back the object that was current and deletes neither of them. own still belongs to
    // the unique_ptr, so previous is put back before own is destroyed.
    wxConfigBase* previous = wxConfigBase::Set(own.get());
    own->Write("Unsaved", "change");

    WriteAppSettingInt("A", 1);
    // With false, Get reports the current object without creating one on demand.
    EXPECT_EQ(wxConfigBase::Get(false), own.get());

    // With a sub-path the product object is current during the access only.
    SettingKeyList store(nullptr, 0, "", "Sub");
    // As long as store exists, product keys lie below "Sub", so B ends up under the [Sub] heading
    // that the last check looks for.
    ASSERT_TRUE(WriteAppSettingInt("B", 2));
    // This leaves the access open, and own is not current until EndSettingsAccess restores it. The
    // two calls have to be paired.
    EXPECT_NE(GetSettingsConfig(kProductSettingsScope, false), nullptr);
    EXPECT_NE(wxConfigBase::Get(false), own.get());
    EndSettingsAccess(kProductSettingsScope, false);
    EXPECT_EQ(wxConfigBase::Get(false), own.get());

    wxConfigBase::Set(previous);
    // Ending own writes its waiting entry, which proves that the accesses in between did not
    // discard it.
    own.reset();
    EXPECT_NE(amtest::ReadFileBytes(FileOf("Own")).find("Unsaved=change"), std::string::npos);
    EXPECT_NE(ProductFileText().find("[Sub]\nB=2"), std::string::npos) << ProductFileText();
}

TEST_F(ConfigTest, LanguageSettingPrefersSharedThenProductThenDefault)
{
    EXPECT_EQ(ReadLanguageSetting("en"), "en");
    ASSERT_TRUE(WriteAppSettingString("/Language", "fr_FR"));
    EXPECT_EQ(ReadLanguageSetting("en"), "fr_FR");
    // Goes to the shared file, as the last check shows, and moves the answer from fr_FR to de_DE.
    WriteLanguageSetting("de_DE", true);
    EXPECT_EQ(ReadLanguageSetting("en"), "de_DE");
    EXPECT_NE(SharedFileText().find("Language=de_DE"), std::string::npos);
}

TEST_F(ConfigTest, DeletingTheLastEntryOfAGroupDeletesTheGroup)
{
    ASSERT_TRUE(WriteAppSettingString("Window/Pos", "1"));
    ASSERT_TRUE(WriteAppSettingString("Keep", "1"));
    EXPECT_TRUE(DeleteAppSettingEntry("Window/Pos"));
    // The entry is already gone, so a repeated deletion reports false.
    EXPECT_FALSE(DeleteAppSettingEntry("Window/Pos"));
    // The search covers the heading as well, so an empty [Window] left behind would fail here.
    EXPECT_EQ(ProductFileText().find("Window"), std::string::npos) << ProductFileText();
    EXPECT_NE(ProductFileText().find("Keep=1"), std::string::npos);
}
