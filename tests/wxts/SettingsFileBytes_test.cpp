// Settings files holding bytes the store did not write (NULs, junk, another
// encoding): writing one setting keeps the rest of the file byte for byte,
// and the readable settings read as they were meant.
#include "ConfigTestEnv.h"

#include <wx/fileconf.h>

#include <random>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace
{

// Each unit becomes two bytes, so 'A' (0x0041) gives 00 41 in big-endian order and 41 00
// otherwise. No byte-order mark is added; a case that wants one puts it in front itself.
std::string Utf16(const std::u16string& text, bool bigEndian)
{
    std::string bytes;
    for (const char16_t unit : text)
    {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// Bytes that are no text, without line breaks.
std::string Junk(size_t size)
{
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(16);
    std::string bytes;
    while (bytes.size() < size)
    {
        const auto byte = static_cast<char>(random() & 0xFF);
        // A line break would split the junk into several lines. NULs, brackets and equals signs
        // may still occur in it.
        bytes += (byte == '\n' || byte == '\r') ? 'x' : byte;
    }
    return bytes;
}

const wxString kZoe = wxString::FromUTF8("Zo\xC3\xAB");

struct BytesCase
{
    const char* what;
    // A std::string, because the content may hold NULs that would end a C string early.
    std::string file;
    wxString writtenKey;                              // written with the value "new"
    std::string addedLine;                            // the line that write must add, in the file's encoding
    std::vector<std::pair<wxString, wxString>> reads; // key, value expected
};

const std::vector<BytesCase>& Cases()
{
    // The first file needs the s suffix, or its literal would end at the NUL. The expected values
    // show the reading rules: a NUL is dropped, a lone EB byte is taken as Latin-1 while valid
    // UTF-8 in the next line still reads as such, and a header without its closing bracket opens
    // no group, so A stays at the top level. The added line takes on the encoding and the line
    // ending of the file around it.
    static const std::vector<BytesCase> cases = {
        {"a NUL inside a value",
         "A=1\nName=Zo\0e\nUtf8=Zo\xC3\xAB\nLast=end\n"s,
         "Added",
         "Added=new\n",
         {{"A", "1"}, {"Name", "Zoe"}, {"Utf8", kZoe}, {"Last", "end"}}},
        {"10,000 NULs before the settings",
         std::string(10000, '\0') + "[Group]\nA=1\nB=Zo\xC3\xAB\n",
         "Group/Added",
         "Added=new\n",
         {{"Group/A", "1"}, {"Group/B", kZoe}}},
        {"random bytes before the settings",
         Junk(4096) + "\n[Group]\nA=1\n",
         "Group/Added",
         "Added=new\n",
         {{"Group/A", "1"}}},
        {"UTF-16 with a byte-order mark and CRLF",
         "\xFF\xFE" + Utf16(u"[Group]\r\nName=Zo\u00EB\r\nA=1\r\n", false),
         "Group/Added",
         Utf16(u"Added=new\r\n", false),
         {{"Group/Name", kZoe}, {"Group/A", "1"}}},
        {"UTF-16 big-endian without a byte-order mark",
         Utf16(u"Top=\u65E5\u672C\n[Group]\nName=Zo\u00EB\n", true),
         "Group/Added",
         Utf16(u"Added=new\n", true),
         {{"Top", wxString::FromUTF8("\xE6\x97\xA5\xE6\x9C\xAC")}, {"Group/Name", kZoe}}},
        {"a Latin-1 byte in one line",
         "Latin=Zo\xEB\nUtf8=Zo\xC3\xAB\n",
         "Added",
         "Added=new\n",
         {{"Latin", kZoe}, {"Utf8", kZoe}}},
        {"a broken group header with CRLF",
         "[Group\r\nA=1\r\n[Other]\r\nB=2\r\n",
         "Other/Added",
         "Added=new\r\n",
         {{"A", "1"}, {"Other/B", "2"}}},
    };
    return cases;
}

} // namespace

TEST_F(ConfigTest, WritingASettingKeepsEveryOtherByteOfTheFile)
{
    for (const BytesCase& c : Cases())
    {
        SCOPED_TRACE(c.what);
        const std::filesystem::path file = FileOf("Shared");
        std::filesystem::create_directories(file.parent_path());
        // Every case uses the same shared file, and this replaces what the case before left in it.
        dir.WriteFile(std::filesystem::relative(file, dir.Path()).string(), c.file);

        // Reading comes first, so decoding is tested on the untouched bytes and not on a file the
        // store has already rewritten.
        for (const auto& [key, expected] : c.reads)
        {
            wxString value;
            EXPECT_TRUE(ReadSharedSettingString(key, value)) << key;
            EXPECT_EQ(value, expected) << key;
        }
        ASSERT_TRUE(WriteSharedSettingString(c.writtenKey, "new", false));
        wxString added;
        EXPECT_TRUE(ReadSharedSettingString(c.writtenKey, added));
        EXPECT_EQ(added, "new");

        std::string written = SharedFileText();
        const size_t at = written.find(c.addedLine);
        ASSERT_NE(at, std::string::npos);
        // Taking out exactly the added line must give the original back, wherever the store put
        // it. That the line went into the right group is shown by the read above.
        written.erase(at, c.addedLine.size());
        // A plain comparison inside EXPECT_TRUE keeps thousands of raw bytes out of the failure
        // message.
        EXPECT_TRUE(written == c.file) << "the file changed beyond the added line";
    }
}

TEST_F(ConfigTest, ChangingOrDeletingASettingRewritesOnlyItsLine)
{
    // Three lines here are traps for a store that rewrites more than it must: a Latin-1 byte, a
    // NUL inside a value and a line without an equals sign. The expected text is edited step by
    // step alongside the store's writes.
    const std::string before = "; kept comment\nLatin=Zo\xEB\nNul=a\0b\nUtf8=x\ngarbage line\n"s;
    std::filesystem::create_directories(FileOf("x").parent_path());
    dir.WriteFile(std::filesystem::relative(FileOf("Shared"), dir.Path()).string(), before);

    ASSERT_TRUE(WriteSharedSettingString("Utf8", kZoe, false));
    std::string expected = before;
    // 6 is the length of "Utf8=x", so the line break after it stays.
    expected.replace(expected.find("Utf8=x"), 6, "Utf8=Zo\xC3\xAB");
    EXPECT_TRUE(SharedFileText() == expected) << SharedFileText();

    ASSERT_TRUE(WriteSharedSettingString("Latin", "plain", false)) << "a damaged line may be replaced";
    expected.replace(expected.find("Latin=Zo\xEB"), 9, "Latin=plain");
    EXPECT_TRUE(SharedFileText() == expected);

    // The NUL is dropped on reading, so the stored value already reads as "ab". Equal values cause
    // no write, and the NUL stays in the file.
    ASSERT_TRUE(WriteSharedSettingString("Nul", "ab", false)) << "the same value: nothing to write";
    EXPECT_TRUE(SharedFileText() == expected);

    wxFileConfig* held = GetSharedConfig();
    ASSERT_TRUE(held);
    // This deletion goes through the held object, and the file is examined once the object is
    // released.
    EXPECT_TRUE(held->DeleteEntry("Nul"));
    ReleaseSharedConfig();
    // 8 bytes are the whole line: "Nul=", a, the NUL, b and the line break. The search text stops
    // before the NUL because it is a C string.
    expected.erase(expected.find("Nul=a"), 8);
    EXPECT_TRUE(SharedFileText() == expected);
}
