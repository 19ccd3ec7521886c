// Runs the built datapack tool: packing a folder, listing and unpacking the
// archive, and refusing damaged or hostile archives and unpackable names.
#include "tessary/DataFileSys.h"

#include "support/ArchiveBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// POSIX leaves it to the program to declare this variable; it hands the test's own environment on
// to the tool.
extern char** environ;

namespace fs = std::filesystem;

namespace
{

struct Result
{
    // Stays -1 if the tool could not be started or was ended by a signal. Exit codes run from 0 to
    // 255, so no expected status can match it by accident.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs datapack with args (no shell), capturing its output in files of dir.
Result Datapack(const amtest::TempDir& dir, const std::vector<std::string>& args)
{
    const std::string outPath = (dir / "stdout.txt").string();
    const std::string errPath = (dir / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets the two files as its descriptors 1 and 2. O_TRUNC drops the output of an
    // earlier run in the same folder, so each Result holds one run only. Both files lie beside the
    // folder "in", not inside it, where they would be packed too.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The arguments are copied because argv needs writable char pointers and args is const. The
    // vector must not change once the pointers into its strings are taken. By convention the first
    // entry is the program itself.
    std::vector<std::string> all{DATAPACK_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    Result result;
    pid_t pid = 0;
    if (posix_spawn(&pid, DATAPACK_EXE, &actions, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;
        // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first.
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            result.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read only after waitpid has returned, when the tool has written all its output.
    result.out = amtest::ReadFileBytes(outPath);
    result.err = amtest::ReadFileBytes(errPath);
    return result;
}

// Every regular file below root: its path below root and its bytes.
std::map<std::string, std::string> Tree(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
    {
        // Folders count only through the files in them, so an empty one leaves no trace. Keys are
        // relative to root: "out/sub/a" below "out" becomes "sub/a", which lets trees in different
        // places compare equal.
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).string()] = amtest::ReadFileBytes(entry.path());
    }
    return files;
}

// Each test gets a new temporary folder whose "in" holds five files: a text, a large binary, an
// empty file, a dot file and a nested one with a non-ASCII name. The count of 5 and the listing in
// the tests depend on this set.
class DatapackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string binary(200000, '\0');
        // The low byte of i * 31 repeats every 256 bytes; adding i >> 9 raises it by one every
        // 512, so neighbouring blocks differ and a shifted or swapped block is noticed. Byte 0 and
        // byte 256 are 0, byte 512 is 1.
        for (size_t i = 0; i < binary.size(); ++i)
            binary[i] = static_cast<char>(i * 31 + (i >> 9));
        m_dir.WriteFile("in/realesrgan-x4plus.param", "7767517\n999 1000\n");
        m_dir.WriteFile("in/realesrgan-x4plus.bin", binary);
        m_dir.WriteFile("in/empty", "");
        m_dir.WriteFile("in/.hidden", "h");
        // The escapes spell two umlauts in UTF-8. A hex escape runs on as long as hex digits
        // follow; here "m" and "u" end it.
        m_dir.WriteFile("in/sub/deeper/\xc3\xbcml\xc3\xa4ut.txt", "umlaut");
    }

    std::string P(const std::string& name) const { return (m_dir / name).string(); }

    amtest::TempDir m_dir;
};

} // namespace

TEST_F(DatapackTest, PacksListsAndUnpacksAFolder)
{
    const Result pack = Datapack(m_dir, {"pack", P("in"), P("models.dat")});
    ASSERT_EQ(pack.status, 0) << pack.err;
    EXPECT_EQ(pack.out, "packed 5 files into " + P("models.dat") + "\n");
    // Once packing has succeeded, no partial file may remain beside the archive.
    EXPECT_FALSE(fs::exists(P("models.dat.part")));

    const Result list = Datapack(m_dir, {"list", P("models.dat")});
    ASSERT_EQ(list.status, 0) << list.err;
    // Each line is the size, a tab and the name, sorted by name. Folders are separated by
    // backslashes inside the archive, whatever the system uses; the text file has 8 + 9 = 17
    // bytes.
    EXPECT_EQ(list.out, "1\t.hidden\n"
                        "0\tempty\n"
                        "200000\trealesrgan-x4plus.bin\n"
                        "17\trealesrgan-x4plus.param\n"
                        "6\tsub\\deeper\\\xc3\xbcml\xc3\xa4ut.txt\n");

    const Result unpack = Datapack(m_dir, {"unpack", P("models.dat"), P("out")});
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    EXPECT_EQ(Tree(P("out")), Tree(P("in")));
}

TEST_F(DatapackTest, ArchiveIsReadByTheLibraryAndPackingIsRepeatable)
{
    ASSERT_EQ(Datapack(m_dir, {"pack", P("in"), P("one.dat")}).status, 0);
    ASSERT_EQ(Datapack(m_dir, {"pack", P("in"), P("two.dat")}).status, 0);
    const std::string bytes = amtest::ReadFileBytes(P("one.dat"));
    // Equal bytes mean that the archive depends neither on the time of packing nor on the order in
    // which the system lists a folder.
    EXPECT_EQ(bytes, amtest::ReadFileBytes(P("two.dat")));

    // Declared before pack and so destroyed after it, which keeps the memory valid for as long as
    // pack may refer to it.
    const amtest::ExactBlock block(bytes);
    String error;
    std::unique_ptr<DataFileSys> pack(DataFileSys::New(block.data.get(), block.size, false, &error));
    ASSERT_NE(pack, nullptr) << error.c_str();
    // The file was packed under a lower-case name; lookups ignore case.
    IxaFilePtr param(pack->OpenRead("REALESRGAN-X4PLUS.PARAM"));
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->ReadLine(), "7767517");
    // The listing has no entry for a folder, so this one is known only from the name of the file
    // below it.
    EXPECT_TRUE(pack->DirExists("sub\\deeper"));
}

TEST_F(DatapackTest, ArchiveInsideThePackedFolderIsLeftOut)
{
    ASSERT_EQ(Datapack(m_dir, {"pack", P("in"), P("in/models.dat")}).status, 0);
    // The first run left its archive in the folder being packed. Counting it as input would give 6
    // files here, and each further run would wrap the previous archive again.
    const Result again = Datapack(m_dir, {"pack", P("in"), P("in/models.dat")});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "packed 5 files into " + P("in/models.dat") + "\n");
}

TEST_F(DatapackTest, DamagedArchivesAreRefusedWithTheirReason)
{
    ASSERT_EQ(Datapack(m_dir, {"pack", P("in"), P("good.dat")}).status, 0);
    const std::string good = amtest::ReadFileBytes(P("good.dat"));
    // One byte less makes the data of the last file reach past the end of the archive.
    m_dir.WriteFile("cut.dat", good.substr(0, good.size() - 1));
    m_dir.WriteFile("tiny.dat", "ab");

    struct Case
    {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"cut.dat", "lies outside the file"},
        {"tiny.dat", "too short"},
        {"missing.dat", "cannot open"},
    };
    for (const Case& c : cases)
    {
        const Result list = Datapack(m_dir, {"list", P(c.file)});
        EXPECT_EQ(list.status, 1) << c.file;
        EXPECT_NE(list.err.find(c.message), std::string::npos) << list.err;
        // rfind with position 0 can match only at the very start, so this checks that the message
        // begins with the tool's name.
        EXPECT_EQ(list.err.rfind("datapack: ", 0), 0u) << list.err;
        EXPECT_EQ(list.out, "");
        // All cases share the folder "out", so it must still be absent after each of them.
        const Result unpack = Datapack(m_dir, {"unpack", P(c.file), P("out")});
        EXPECT_EQ(unpack.status, 1) << c.file;
        EXPECT_FALSE(fs::exists(P("out"))) << "nothing is written for a damaged archive";
    }
}

TEST_F(DatapackTest, HostileNamesCannotLeaveTheFolder)
{
    using amtest::Archive;
    // The harmless file comes first: if names were checked one at a time while writing, "out"
    // would already exist when the second is refused. The checks below therefore require all names
    // to be checked before anything is written.
    m_dir.WriteFile("evil.dat", Archive({{"ok.txt", "fine"}, {"..\\escaped.txt", "bad"}}));
    const Result unpack = Datapack(m_dir, {"unpack", P("evil.dat"), P("out")});
    EXPECT_EQ(unpack.status, 1);
    EXPECT_NE(unpack.err.find("\"..\\escaped.txt\": the name is not allowed"), std::string::npos)
        << unpack.err;
    EXPECT_FALSE(fs::exists(P("escaped.txt")));
    EXPECT_FALSE(fs::exists(P("out")));
}

TEST_F(DatapackTest, RepeatedNamesAreUnpackedOnceAsLookupsSeeThem)
{
    // The names differ only in case, so a lookup of either finds the first entry. Unpacking keeps
    // that one, reports the other and still succeeds.
    m_dir.WriteFile("twice.dat", amtest::Archive({{"Name.txt", "first"}, {"name.TXT", "second"}}));
    const Result unpack = Datapack(m_dir, {"unpack", P("twice.dat"), P("out")});
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    EXPECT_NE(unpack.err.find("skipping name.TXT"), std::string::npos) << unpack.err;
    // Built outside the macro, because commas within braces would split the arguments of
    // EXPECT_EQ.
    const std::map<std::string, std::string> expected{{"Name.txt", "first"}};
    EXPECT_EQ(Tree(P("out")), expected);
}

TEST_F(DatapackTest, RefusesWhatItCannotDoSafely)
{
    // A backslash is an ordinary character in a Linux file name but separates folders in an
    // archive, so this file would come back as "slash" in a folder "back".
    m_dir.WriteFile("odd/back\\slash", "x");
    const Result pack = Datapack(m_dir, {"pack", P("odd"), P("odd.dat")});
    EXPECT_EQ(pack.status, 1);
    EXPECT_NE(pack.err.find("a backslash in a name would read as a folder"), std::string::npos) << pack.err;
    EXPECT_FALSE(fs::exists(P("odd.dat")));
    EXPECT_FALSE(fs::exists(P("odd.dat.part")));

    EXPECT_EQ(Datapack(m_dir, {"pack", P("no-such-folder"), P("x.dat")}).status, 1);
    ASSERT_EQ(Datapack(m_dir, {"pack", P("in"), P("good.dat")}).status, 0);
    // The target already holds files, and unpacking refuses it rather than mixing the archive into
    // them.
    const Result full = Datapack(m_dir, {"unpack", P("good.dat"), P("in")});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("is not empty"), std::string::npos) << full.err;

    // Status 2 stands for a wrong command line: no command, a missing argument or an unknown
    // command. Status 1 means that a well-formed request failed.
    EXPECT_EQ(Datapack(m_dir, {}).status, 2);
    EXPECT_EQ(Datapack(m_dir, {"pack", P("in")}).status, 2);
    EXPECT_EQ(Datapack(m_dir, {"frobnicate", P("in"), P("x")}).status, 2);
}

TEST_F(DatapackTest, EmptyFolderGivesAnEmptyArchive)
{
    // Made directly, since WriteFile would put a file into it.
    fs::create_directory(P("void"));
    ASSERT_EQ(Datapack(m_dir, {"pack", P("void"), P("void.dat")}).status, 0);
    EXPECT_EQ(amtest::ReadFileBytes(P("void.dat")), amtest::Word(0));
    // An archive without files is valid: listing it succeeds with no output, unlike the two-byte
    // file that is refused as too short.
    const Result list = Datapack(m_dir, {"list", P("void.dat")});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "");
}
