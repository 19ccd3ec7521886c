// The local-disk file system and the operations every file system shares.
#include "tessary/wxIxaFileSys.h"

#include "FileTestUtil.h"
#include "StringPrint.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>

using filetest::Items;
using filetest::ReadRest;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{

// Gives each test its own temporary folder and a disk file system used through the FileSys
// interface, so the shared operations are tested along with the disk ones.
class DiskFileSysTest : public testing::Test
{
protected:
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    // The path of name below the folder, kept alive for the test.
    const char* P(const std::string& name)
    {
        m_paths.push_back(Path(name));
        return m_paths.back().c_str();
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_dir / name); }

    // Declared before m_fs, so the folder object outlives the file system that works in it.
    amtest::TempDir m_dir;
    std::unique_ptr<FileSys> m_fs{wxIxaFileSys::New()};
    // A deque keeps its elements in place on push_back. In a vector, the second P() of a call such
    // as RenameFile(P("old"), P("target")) could move the first string and leave its pointer
    // dangling.
    std::deque<std::string> m_paths;
};

} // namespace

TEST_F(DiskFileSysTest, CreatesOpensAndTellsWhatExists)
{
    IxaFilePtr created(m_fs->Create(P("a.txt")));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Write("hello", 5), 5u);
    // Closes the file, so that the written bytes are on disk for the checks that follow.
    created.reset();

    EXPECT_TRUE(m_fs->FileExists(P("a.txt")));
    EXPECT_FALSE(m_fs->FileExists(P("b.txt")));
    EXPECT_FALSE(m_fs->FileExists(m_dir.Path().c_str())) << "a folder is no file";
    EXPECT_TRUE(m_fs->DirExists(m_dir.Path().c_str()));
    EXPECT_FALSE(m_fs->DirExists(P("a.txt")));
    EXPECT_FALSE(m_fs->FileExists(""));

    IxaFilePtr read(m_fs->OpenRead(P("a.txt")));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetOpenMode(), IxaFile::kRead);
    EXPECT_EQ(ReadRest(*read), "hello");
    EXPECT_EQ(m_fs->OpenRead(P("b.txt")), nullptr);
    // Opening for reading and writing does not create a missing file; that is left to Create.
    EXPECT_EQ(m_fs->OpenReadWrite(P("b.txt")), nullptr);

    int64_t size = -1;
    EXPECT_TRUE(m_fs->GetFileSize(P("a.txt"), size));
    EXPECT_EQ(size, 5);
    EXPECT_FALSE(m_fs->GetFileSize(P("b.txt"), size));
}

TEST_F(DiskFileSysTest, RenameReplacesAndRemoveDeletesFilesOnly)
{
    m_dir.WriteFile("old", "new contents");
    m_dir.WriteFile("target", "replaced");
    EXPECT_TRUE(m_fs->RenameFile(P("old"), P("target")));
    EXPECT_FALSE(Exists("old"));
    EXPECT_EQ(amtest::ReadFileBytes(m_dir / "target"), "new contents");
    // The first rename has already moved "old" away, so there is no source left.
    EXPECT_FALSE(m_fs->RenameFile(P("old"), P("other")));

    EXPECT_TRUE(m_fs->RemoveFile(P("target")));
    EXPECT_FALSE(Exists("target"));
    EXPECT_FALSE(m_fs->RemoveFile(P("target")));

    EXPECT_TRUE(m_fs->MakeDir(P("sub")));
    EXPECT_TRUE(m_fs->DirExists(P("sub")));
    EXPECT_FALSE(m_fs->MakeDir(P("sub"))) << "exists already";
    EXPECT_FALSE(m_fs->RemoveFile(P("sub"))) << "never a folder";
    EXPECT_FALSE(m_fs->MakeDir(P("x/y"))) << "one level only";
}

TEST_F(DiskFileSysTest, ListsMatchingFilesWithTheFlags)
{
    // Written out of order on purpose: the expected lists below are sorted by name.
    m_dir.WriteFile("b.jpg", "");
    m_dir.WriteFile("a.jpg", "");
    m_dir.WriteFile("c.png", "");
    m_dir.WriteFile(".hidden.jpg", "");
    m_dir.WriteFile("sub/d.jpg", "");
    m_dir.WriteFile("sub/deeper/e.jpg", "");
    // A folder whose name matches the pattern must not show up among the files.
    std::filesystem::create_directory(m_dir / "folder.jpg");
    const std::string root = m_dir.Path().string() + "/";

    struct Case
    {
        std::string pattern;
        int flags;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {root + "*.jpg", 0, {".hidden.jpg", "a.jpg", "b.jpg"}},
        {root + "?.*", 0, {"a.jpg", "b.jpg", "c.png"}},
        {root + "*.jpg", FileSys::kListRecursive, {".hidden.jpg", "a.jpg", "b.jpg", "d.jpg", "e.jpg"}},
        {root + "*.jpg",
         FileSys::kListRecursive | FileSys::kListWithPath,
         {root + ".hidden.jpg", root + "a.jpg", root + "b.jpg", root + "sub/d.jpg",
          root + "sub/deeper/e.jpg"}},
        {root + "sub/", 0, {"d.jpg"}},
        {root + "none/*", 0, {}},
    };
    for (const Case& c : cases)
    {
        Strings list;
        // Listing appends, so this item has to stay in front, and the returned count leaves it
        // out.
        list.Add("kept");
        EXPECT_EQ(m_fs->ListFiles(list, c.pattern.c_str(), c.flags), static_cast<int64_t>(c.names.size()))
            << c.pattern;
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(Items(list), expected) << c.pattern << " flags " << c.flags;
    }
}

TEST_F(DiskFileSysTest, CopyGoesThroughAPartFileAndRestoresTheSource)
{
    // With the 65536-byte buffer size below, 3 MiB is 48 full blocks and the 17 extra bytes make a
    // short last one.
    const std::string bytes(3 * 1024 * 1024 + 17, 'q');
    m_dir.WriteFile("source", "head" + bytes);
    m_dir.WriteFile("dest", "previous");
    IxaFilePtr source(m_fs->OpenRead(P("source")));
    // The copy starts at the current position, so "head" must be missing from the target.
    source->Seek(4, IxaFile::kFromStart);
    std::atomic<uint64_t> done{0};
    std::atomic<int64_t> control{0};
    EXPECT_TRUE(m_fs->CopyFromFile(source.get(), P("dest"), 65536, nullptr, &done, &control));
    // On return, control holds the number of bytes to copy, counted from the start position and so
    // without the 4 skipped ones. It matches done once the copy is complete.
    EXPECT_EQ(control.load(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(done.load(), bytes.size());
    EXPECT_EQ(source->Tell(), 4) << "the source's position is put back";
    EXPECT_EQ(amtest::ReadFileBytes(m_dir / "dest"), bytes);
    EXPECT_FALSE(Exists("dest.part"));

    // With a caller's buffer, by name.
    char buffer[1000];
    // The 1000-byte buffer does not divide the 3145749 bytes evenly: 3145 full blocks are followed
    // by 749 bytes.
    EXPECT_TRUE(m_fs->CopyFile(P("source"), P("copy"), sizeof buffer, buffer, nullptr, nullptr));
    EXPECT_EQ(amtest::ReadFileBytes(m_dir / "copy"), "head" + bytes);
    EXPECT_FALSE(m_fs->CopyFile(P("missing"), P("copy2"), 0, nullptr, nullptr, nullptr));
    EXPECT_FALSE(Exists("copy2"));
}

TEST_F(DiskFileSysTest, CopyFromTheEndMakesAnEmptyFile)
{
    m_dir.WriteFile("source", "abc");
    IxaFilePtr source(m_fs->OpenRead(P("source")));
    // No bytes remain from here, yet the copy counts as a success and creates the file. Size 0
    // with a null buffer is accepted as well.
    source->Seek(0, IxaFile::kFromEnd);
    EXPECT_TRUE(m_fs->CopyFromFile(source.get(), P("empty"), 0, nullptr, nullptr, nullptr));
    EXPECT_TRUE(Exists("empty"));
    EXPECT_EQ(amtest::ReadFileBytes(m_dir / "empty"), "");
}

TEST_F(DiskFileSysTest, StoppedOrFailedCopyLeavesTheTargetAlone)
{
    m_dir.WriteFile("source", "abc");
    m_dir.WriteFile("dest", "precious");
    IxaFilePtr source(m_fs->OpenRead(P("source")));
    // The control value also works as input: a stop request set beforehand cancels the copy, and
    // neither the target nor a part file shows a trace of it.
    std::atomic<int64_t> stop{FileSys::kStopCopy};
    EXPECT_FALSE(m_fs->CopyFromFile(source.get(), P("dest"), 0, nullptr, nullptr, &stop));
    EXPECT_EQ(amtest::ReadFileBytes(m_dir / "dest"), "precious");
    EXPECT_FALSE(Exists("dest.part"));

    // A copy into a folder that does not exist fails before anything is written.
    EXPECT_FALSE(m_fs->CopyFromFile(source.get(), P("no/dest"), 0, nullptr, nullptr, nullptr));

    // Copying a file onto itself keeps its contents.
    EXPECT_TRUE(m_fs->CopyFile(P("dest"), P("dest"), 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(amtest::ReadFileBytes(m_dir / "dest"), "precious");
}

TEST_F(DiskFileSysTest, CopyUsesANumberedPartNameWhenThePlainOneExists)
{
    m_dir.WriteFile("source", "abc");
    // A part file that is already there may belong to someone else, so the copy must neither
    // overwrite nor remove it, and must clean up the numbered one it uses instead.
    m_dir.WriteFile("dest.part", "someone else's");
    EXPECT_TRUE(m_fs->CopyFile(P("source"), P("dest"), 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(amtest::ReadFileBytes(m_dir / "dest"), "abc");
    EXPECT_EQ(amtest::ReadFileBytes(m_dir / "dest.part"), "someone else's");
    EXPECT_FALSE(Exists("dest.part1"));
}

TEST_F(DiskFileSysTest, WritesAndReadsLineFiles)
{
    Strings lines;
    lines.Add("first");
    lines.Add("second");
    EXPECT_TRUE(m_fs->WriteLines(P("lines.txt"), lines, 0, IxaFile::kEndLF));
    EXPECT_EQ(amtest::ReadFileBytes(m_dir / "lines.txt"), "first\nsecond\n");
    // Appending starts right after the existing final "\n". The CRLF goes only between the two
    // lines, because the final ending is switched off.
    EXPECT_TRUE(m_fs->WriteLines(P("lines.txt"), lines, FileSys::kAppend | FileSys::kNoFinalEnding,
                                 IxaFile::kEndCRLF));
    EXPECT_EQ(amtest::ReadFileBytes(m_dir / "lines.txt"), "first\nsecond\nfirst\r\nsecond");
    // Appending needs an existing file, whereas the first call above created one.
    EXPECT_FALSE(m_fs->WriteLines(P("missing.txt"), lines, FileSys::kAppend, IxaFile::kEndLF));
    EXPECT_FALSE(m_fs->WriteLines(P("no/such.txt"), lines, 0, IxaFile::kEndLF));

    Strings read;
    // LF and CRLF are recognized within one file, and the last line counts although it has no
    // ending.
    EXPECT_EQ(m_fs->ReadLines(P("lines.txt"), read, 0), 4);
    EXPECT_THAT(Items(read), ElementsAre("first", "second", "first", "second"));
    // -1 marks a file that cannot be read, as distinct from a count of lines.
    EXPECT_EQ(m_fs->ReadLines(P("missing.txt"), read, 0), -1);

    m_dir.WriteFile("ends.txt", "x\n");
    Strings withLast;
    // By this flag, the empty text after the last ending counts as a line, so "x\n" gives two.
    EXPECT_EQ(m_fs->ReadLines(P("ends.txt"), withLast, IxaFile::kFinalEmptyLine), 2);
    EXPECT_THAT(Items(withLast), ElementsAre("x", ""));
}

TEST_F(DiskFileSysTest, ListFileRecordsEachOpenedNameOnce)
{
    // Two separate files whose names differ only in case; this needs a file system that tells them
    // apart.
    m_dir.WriteFile("A.JPG", "1");
    m_dir.WriteFile("a.jpg", "2");
    m_fs->CreateListFile(P("opened.txt"));
    EXPECT_EQ(m_fs->GetListFile(), Path("opened.txt").c_str());
    const std::string upper = Path("A.JPG");
    const std::string lower = Path("a.jpg");
    // The temporary pointer closes the file at the end of the statement; only the recording
    // matters here.
    IxaFilePtr(m_fs->OpenRead(upper.c_str()));
    IxaFilePtr(m_fs->OpenRead(lower.c_str()));
    IxaFilePtr(m_fs->OpenRead(upper.c_str()));
    IxaFilePtr(m_fs->OpenRead(P("missing"))); // recorded though it failed
    // a.jpg is absent because names are compared without case and A.JPG was recorded first. The
    // repeated A.JPG adds nothing, and each entry ends in "\r".
    EXPECT_EQ(amtest::ReadFileBytes(m_dir / "opened.txt"), upper + "\r" + Path("missing") + "\r");

    // Without a list file nothing is recorded.
    m_fs->SetListFile("");
    IxaFilePtr(m_fs->OpenRead(P("a.jpg")));
    EXPECT_EQ(amtest::ReadFileBytes(m_dir / "opened.txt"), upper + "\r" + Path("missing") + "\r");
}

TEST_F(DiskFileSysTest, QueueOpensTheNextExistingFile)
{
    m_dir.WriteFile("one.txt", "1");
    m_dir.WriteFile("two.txt", "2");
    // The queue needs full paths, since its entries are opened later without the folder being
    // given again.
    EXPECT_EQ(m_fs->ListQueuedFiles((m_dir.Path().string() + "/*.txt").c_str(), FileSys::kListWithPath), 2);
    EXPECT_EQ(m_fs->GetQueue().Count(), 2u);
    // Removed after it was queued, so OpenNextQueued meets a name that no longer opens and has to
    // go on to the next.
    std::filesystem::remove(m_dir / "one.txt");
    IxaFilePtr next(m_fs->OpenNextQueued());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(ReadRest(*next), "2") << "the missing first name is dropped";
    EXPECT_THAT(Items(m_fs->GetQueue()), IsEmpty());
    // An empty queue gives null, just as a failed open does.
    EXPECT_EQ(m_fs->OpenNextQueued(), nullptr);
}

// The name's literal is split after \xBC because a hex escape would otherwise take in the
// following c as another digit.
TEST_F(DiskFileSysTest, NonAsciiNamesKeepTheirUtf8BytesWhateverTheLocale)
{
    // "Brücke" in UTF-8: listing and queue must not pass it through the C locale's converter.
    const std::string name = "Br\xC3\xBC" "cke.txt";
    m_dir.WriteFile(name, "b");
    Strings list;
    EXPECT_EQ(m_fs->ListFiles(list, (m_dir.Path().string() + "/*.txt").c_str(), 0), 1);
    // The name must come back byte for byte, as any conversion would make it useless for opening
    // the file.
    EXPECT_THAT(Items(list), ElementsAre(name));
    EXPECT_EQ(m_fs->ListQueuedFiles((m_dir.Path().string() + "/*.txt").c_str(), FileSys::kListWithPath), 1);
    IxaFilePtr next(m_fs->OpenNextQueued());
    ASSERT_NE(next, nullptr) << "a listed non-ASCII name must open";
    EXPECT_EQ(ReadRest(*next), "b");
}

TEST_F(DiskFileSysTest, FileTimesAreLocalDateRecords)
{
    const std::string path = m_dir.WriteFile("timed", "x").string();
    struct timespec times[2] = {};
    times[0].tv_sec = times[1].tv_sec = 1700000000; // 2023-11-14 22:13:20 UTC
    times[1].tv_nsec = 250000000;
    // utimensat takes the access time first and the modification time second, so only the
    // modification time carries the 250 ms.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    FileDate modified, accessed, created;
    ASSERT_TRUE(m_fs->GetFileTimes(path.c_str(), &modified, &created, &accessed));
    // The expected fields come from localtime_r, so the date and hour follow the time zone of the
    // machine.
    struct tm local = {};
    const time_t stamp = 1700000000;
    localtime_r(&stamp, &local);
    EXPECT_EQ(modified.year, local.tm_year + 1900);
    // Months count from 0 as in struct tm, so November is 10, while the year is stored in full.
    EXPECT_EQ(modified.month, local.tm_mon);
    EXPECT_EQ(modified.day, local.tm_mday);
    EXPECT_EQ(modified.hour, local.tm_hour);
    EXPECT_EQ(modified.minute, 13);
    EXPECT_EQ(modified.second, 20);
    EXPECT_EQ(modified.millisecond, 250);
    EXPECT_EQ(accessed.millisecond, 0);
    // utimensat cannot set a creation time, so only a lower bound can be checked.
    EXPECT_GE(created.year, 2023);
    // Each output is optional; with all of them null, the call still reports success for an
    // existing file.
    EXPECT_TRUE(m_fs->GetFileTimes(path.c_str(), nullptr, nullptr, nullptr));
    EXPECT_FALSE(m_fs->GetFileTimes(P("missing"), &modified, nullptr, nullptr));
}
