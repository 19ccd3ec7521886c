// The packed-data-file system: format, round trip, lookups, listing, writing entries, list file.
#include "tessary/DataFileSys.h"

#include "tessary/MemFile.h"
#include "tessary/wxIxaFileSys.h"

#include "FileTestUtil.h"
#include "StringPrint.h"
#include "support/ArchiveBytes.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using amtest::Archive;
using amtest::ExactBlock;
using amtest::Word;
using filetest::Items;
using filetest::ReadRest;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{

using Pack = std::unique_ptr<DataFileSys>;

// Without copying, the block must outlive the returned pack. EXPECT is used because the ASSERT
// macros return without a value and do not compile in a function that returns one.
Pack Load(const ExactBlock& block, bool copy)
{
    String error;
    Pack pack(DataFileSys::New(block.data.get(), block.size, copy, &error));
    EXPECT_NE(pack, nullptr) << error.c_str();
    return pack;
}

// The marker text keeps a missing entry apart from an empty one, which reads as "".
std::string ReadEntry(DataFileSys& pack, const char* name)
{
    IxaFilePtr file(pack.OpenRead(name));
    return file ? ReadRest(*file) : std::string("<missing>");
}

// The address is meant for comparing: the file it came from is already closed when the caller gets
// it.
const void* EntryAddress(DataFileSys& pack, const char* name)
{
    IxaFilePtr file(pack.OpenRead(name));
    return file ? file->AcquireData(IxaFile::kMapRead) : nullptr;
}

// What Save writes.
std::string Saved(const DataFileSys& pack)
{
    IxaFilePtr out(MemFile::New());
    String error;
    EXPECT_TRUE(pack.Save(out.get(), &error)) << error.c_str();
    // Writing leaves the position at the end, where ReadRest would find nothing.
    out->Seek(0, IxaFile::kFromStart);
    return ReadRest(*out);
}

// An entry joins the pack only when its file is closed, so CloseFile must come before any lookup;
// the pointer is not used after it. A failing ASSERT leaves just this helper, and the calling test
// goes on.
void Put(DataFileSys& pack, const char* name, const std::string& data)
{
    IxaFile* file = pack.Create(name);
    ASSERT_EQ(file->Write(data.data(), static_cast<uint32_t>(data.size())), data.size());
    ASSERT_TRUE(file->CloseFile());
}

} // namespace

TEST(DataFileSysTest, NullArchiveAndZeroLengthWordGiveEmptyFileSystems)
{
    // A null archive of size 0 is the way to start a new pack, while an empty data file is refused
    // as too short.
    Pack none(DataFileSys::New(nullptr, 0, false));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetEntryCount(), 0u);

    const ExactBlock empty(Word(0));
    Pack pack = Load(empty, false);
    EXPECT_EQ(pack->GetEntryCount(), 0u);
    EXPECT_EQ(pack->OpenRead("anything"), nullptr);
    EXPECT_FALSE(pack->FileExists("anything"));
    // An empty pack still saves its length word, so the result can be loaded again.
    EXPECT_EQ(Saved(*pack), Word(0));
}

TEST(DataFileSysTest, WritesTheFormatByteForByte)
{
    Pack pack(DataFileSys::New(nullptr, 0, false));
    Put(*pack, "a", "xy");
    // An empty entry still gets a record and an offset. Here that is 30 + 2 = 32, the end of the
    // data, with size 0.
    Put(*pack, "d\\e", "");
    // The directory length, two records whose offsets count from the first
    // directory byte (so "a" starts right after the 30 directory bytes), the data.
    const std::string expected = Word(14 + 16) + std::string("a\0", 2) + Word(30) + Word(2) + Word(0) +
                                 std::string("d\\e\0", 4) + Word(32) + Word(0) + Word(0) + "xy";
    EXPECT_EQ(Saved(*pack), expected);
}

TEST(DataFileSysTest, RoundTripKeepsNamesOrderAndBytes)
{
    // At 70000 bytes the size does not fit in 16 bits, and the step of 7 runs through all 256 byte
    // values, NUL and line ends included.
    std::string binary(70000, '\0');
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7);
    const std::vector<amtest::Entry> entries = {{"models\\x4plus.param", "7767517\n"},
                                                {"models\\x4plus.bin", binary},
                                                {"empty", ""},
                                                {"readme.txt", "hi"}};
    const std::string bytes = Archive(entries);
    for (bool copy : {false, true})
    {
        const ExactBlock block(bytes);
        Pack pack = Load(block, copy);
        // Stops the test on a wrong count, since the loop below uses the same index for the pack
        // and the expected entries.
        ASSERT_EQ(pack->GetEntryCount(), entries.size());
        for (uint64_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ(pack->GetEntryName(i), entries[i].name.c_str());
            EXPECT_EQ(pack->GetEntrySize(i), entries[i].data.size());
            EXPECT_EQ(ReadEntry(*pack, entries[i].name.c_str()), entries[i].data);
        }
        // Comparing the whole archive also covers the order, offsets and flag words, which the
        // lookups by name cannot show.
        EXPECT_EQ(Saved(*pack), bytes) << "copy " << copy;
    }
}

TEST(DataFileSysTest, ViewsPointIntoTheBlockUnlessCopied)
{
    const std::string bytes = Archive({{"one", "first"}, {"two", "second"}});
    const ExactBlock block(bytes);
    Pack views = Load(block, false);
    // Skips the 4-byte length word and two records, each with a three-letter name, its NUL and
    // three words: 4 + 2 * 16 = 36.
    const uint8_t* dataStart = block.data.get() + 4 + 2 * (4 + 12);
    EXPECT_EQ(EntryAddress(*views, "one"), dataStart);
    // "first" has 5 bytes and the data is packed without padding, so "two" follows directly.
    EXPECT_EQ(EntryAddress(*views, "two"), dataStart + 5);

    // A write through a view never reaches the caller's block.
    IxaFilePtr view(views->OpenRead("one"));
    // The write itself has to succeed, although the file was opened with OpenRead on a pack that
    // does not own its bytes.
    ASSERT_EQ(view->Write("F", 1), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dataStart), 5), "first");

    // Held by pointer so that the block can be freed while the pack is still in use.
    auto copied = std::make_unique<ExactBlock>(bytes);
    Pack copies = Load(*copied, true);
    const void* address = EntryAddress(*copies, "two");
    copied.reset(); // the copies no longer need the block
    EXPECT_NE(address, nullptr);
    EXPECT_EQ(ReadEntry(*copies, "two"), "second");
}

TEST(DataFileSysTest, NamesIgnoreAsciiCaseAndFoldersComeFromNames)
{
    const ExactBlock block(Archive({{"Models\\net.bin", "weights"}, {"top.txt", "t"}}));
    Pack pack = Load(block, false);
    EXPECT_EQ(ReadEntry(*pack, "models\\NET.BIN"), "weights");
    EXPECT_TRUE(pack->FileExists("TOP.TXT"));
    // A folder exists only as the front part of entry names, so it is found by DirExists and not
    // by FileExists.
    EXPECT_FALSE(pack->FileExists("models"));
    EXPECT_TRUE(pack->DirExists("models"));
    EXPECT_TRUE(pack->DirExists("models\\"));
    EXPECT_FALSE(pack->DirExists("")) << "top-level entries make no folder";
    EXPECT_FALSE(pack->DirExists("net.bin"));
    // MakeDir reports success so that callers can prepare a folder as on disk, but nothing is
    // stored, as the next check shows.
    EXPECT_TRUE(pack->MakeDir("anything"));
    EXPECT_FALSE(pack->DirExists("anything"));
    int64_t size = 0;
    EXPECT_TRUE(pack->GetFileSize("MODELS\\net.bin", size));
    EXPECT_EQ(size, 7);
    // The format has no field for times, so the call reports failure even for an entry that
    // exists.
    EXPECT_FALSE(pack->GetFileTimes("top.txt", nullptr, nullptr, nullptr));
}

TEST(DataFileSysTest, ListsByFolderWithTheFlags)
{
    const ExactBlock block(
        Archive({{"a\\b.txt", "1"}, {"a\\c\\d.txt", "2"}, {"A\\c\\e.txt", "3"}, {"f.txt", "4"}}));
    Pack pack = Load(block, false);
    struct Case
    {
        const char* pattern;
        int flags;
        std::vector<std::string> names;
    };
    // Without kListRecursive only entries directly in the folder count, and without kListWithPath
    // the folder part is dropped. With kListFolders each folder comes once, in the spelling met
    // first: a\c\d.txt gives a\c\, and A\c\e.txt adds nothing. The empty name in the sixth row
    // stands for the top level, which holds f.txt.
    const Case cases[] = {
        {"a\\*.*", 0, {"b.txt"}},
        {"a\\*.*", FileSys::kListRecursive, {"b.txt", "d.txt", "e.txt"}},
        {"a\\*.*",
         FileSys::kListRecursive | FileSys::kListWithPath,
         {"a\\b.txt", "a\\c\\d.txt", "A\\c\\e.txt"}},
        {"a\\*.*", FileSys::kListRecursive | FileSys::kListFolders, {"a\\", "a\\c\\"}},
        {"*.*", 0, {"f.txt"}},
        {"", FileSys::kListRecursive | FileSys::kListFolders, {"a\\", "a\\c\\", ""}},
        {"x\\", FileSys::kListRecursive, {}},
    };
    for (const Case& c : cases)
    {
        Strings list;
        list.Add("a\\"); // an earlier item never counts as already listed
        // The result counts just the names added by this call, not the item that was already in
        // the list.
        EXPECT_EQ(pack->ListFiles(list, c.pattern, c.flags), static_cast<int64_t>(c.names.size()))
            << c.pattern;
        std::vector<std::string> expected{"a\\"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(Items(list), expected) << c.pattern << " flags " << c.flags;
    }
}

TEST(DataFileSysTest, WritingAnEntryInPlaceKeepsItsAddressGrowingReplacesIt)
{
    const ExactBlock block(Archive({{"e", "0123456789abcdef"}}));
    Pack pack = Load(block, true);
    // Taken from the pack's own copy, so the comparisons below follow the storage of the entry.
    const void* before = EntryAddress(*pack, "e");
    {
        // The scope closes the file before the entry is checked. The entry is found in spite of
        // the other case, and the file reports the name it was opened with.
        IxaFilePtr file(pack->OpenReadWrite("E"));
        EXPECT_EQ(file->GetOpenMode(), IxaFile::kDataEntry);
        EXPECT_EQ(file->GetName(), "E");
        EXPECT_EQ(ReadRest(*file), "0123456789abcdef");
        file->Seek(0, IxaFile::kFromStart);
        // Overwrites 10 of the 16 bytes; the size stays the same, so the last six, "abcdef", must
        // survive.
        ASSERT_EQ(file->Write("ABCDEFGHIJ", 10), 10u);
    }
    EXPECT_EQ(EntryAddress(*pack, "e"), before);
    EXPECT_EQ(ReadEntry(*pack, "e"), "ABCDEFGHIJabcdef");

    {
        IxaFilePtr file(pack->OpenReadWrite("e"));
        file->Seek(0, IxaFile::kFromEnd);
        // Needs 16 + 5 = 21 bytes, more than the entry had, so the data moves to new storage while
        // the pack still has a single entry.
        ASSERT_EQ(file->Write("+more", 5), 5u);
    }
    EXPECT_NE(EntryAddress(*pack, "e"), before);
    EXPECT_EQ(ReadEntry(*pack, "e"), "ABCDEFGHIJabcdef+more");
    EXPECT_EQ(pack->GetEntryCount(), 1u);
}

TEST(DataFileSysTest, EntriesOfTheBlockAreCopiedWhenWritten)
{
    const ExactBlock block(Archive({{"e", "abc"}}));
    // A snapshot of the whole block, so that a stray write to the directory would show up as well
    // as one to the data.
    const std::string original(reinterpret_cast<const char*>(block.data.get()), block.size);
    Pack pack = Load(block, false);
    {
        IxaFilePtr file(pack->OpenReadWrite("e"));
        // The entry starts out as a view of the caller's block, so writing must first give it
        // storage of its own; the two untouched bytes have to come along, giving "Xbc".
        ASSERT_EQ(file->Write("X", 1), 1u);
    }
    EXPECT_EQ(ReadEntry(*pack, "e"), "Xbc");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data.get()), block.size), original);
}

TEST(DataFileSysTest, CreatedEntriesAppearWhenClosedAndReplaceOldOnes)
{
    Pack pack(DataFileSys::New(nullptr, 0, false));
    IxaFile* file = pack->Create("new.txt");
    file->Write("draft", 5);
    EXPECT_FALSE(pack->FileExists("new.txt")) << "not before it is closed";
    ASSERT_TRUE(file->CloseFile());
    EXPECT_EQ(ReadEntry(*pack, "new.txt"), "draft");

    // The name matches in spite of its case, so the data is replaced in the existing entry, which
    // keeps its first spelling.
    Put(*pack, "NEW.TXT", "final");
    EXPECT_EQ(pack->GetEntryCount(), 1u);
    EXPECT_EQ(pack->GetEntryName(0), "new.txt");
    EXPECT_EQ(ReadEntry(*pack, "new.txt"), "final");

    // For a name that is not there OpenReadWrite starts a new entry instead of returning null.
    IxaFilePtr fresh(pack->OpenReadWrite("other"));
    ASSERT_NE(fresh, nullptr);
    fresh->Write("o", 1);
    // Letting go of the pointer closes the file, and that stores the entry just as CloseFile does.
    fresh.reset();
    EXPECT_EQ(ReadEntry(*pack, "other"), "o");
}

TEST(DataFileSysTest, RemoveAndRenameWorkOnEveryEntryOfTheName)
{
    const ExactBlock block(Archive({{"a", "1"}, {"b", "2"}, {"A", "3"}, {"c", "4"}}));
    Pack pack = Load(block, true);
    // Opened before the renames below, so that the entry loses its place in the pack while a
    // reader still holds it.
    IxaFilePtr stillOpen(pack->OpenRead("b"));

    // Entries 0 and 2 both match "a" without regard to case, so both are renamed; that is why the
    // second rename finds nothing and fails.
    EXPECT_TRUE(pack->RenameFile("a", "x"));
    EXPECT_EQ(pack->GetEntryName(0), "x");
    EXPECT_EQ(pack->GetEntryName(2), "x");
    EXPECT_FALSE(pack->RenameFile("a", "y"));

    EXPECT_TRUE(pack->RenameFile("c", "b")) << "replaces the entry named b";
    EXPECT_EQ(pack->GetEntryCount(), 3u);
    EXPECT_EQ(ReadEntry(*pack, "b"), "4");
    EXPECT_EQ(ReadRest(*stillOpen), "2") << "an open view of a replaced entry stays valid";

    // Removes both entries named x at once, which leaves one of three.
    EXPECT_TRUE(pack->RemoveFile("X"));
    EXPECT_EQ(pack->GetEntryCount(), 1u);
    // Removing a name that is not there counts as success, unlike renaming one.
    EXPECT_TRUE(pack->RemoveFile("missing"));
    // Source and target match the same entry here, so the step that replaces the target must not
    // remove the entry being renamed.
    EXPECT_TRUE(pack->RenameFile("b", "B")) << "a change of case only";
    EXPECT_EQ(pack->GetEntryName(0), "B");
}

TEST(DataFileSysTest, LookupsFollowEveryChangeOfTheEntries)
{
    // Names repeat in other cases; every lookup must find what a scan from the
    // front finds, after removals, renames and new entries too.
    std::vector<amtest::Entry> entries;
    // Entry 125, for example, is dir6\File5, since 125 % 7 = 6 and 125 % 120 = 5.
    for (int i = 0; i < 300; ++i)
        entries.push_back(
            {"dir" + std::to_string(i % 7) + "\\File" + std::to_string(i % 120), std::to_string(i)});
    const ExactBlock block(Archive(entries));
    Pack pack = Load(block, false);
    // Compares the lookup with a plain scan, so each step needs no expected indexes of its own. It
    // has to run after every change, because a stale index may show up only until the next one.
    const auto expectScanResults = [&](const char* step)
    {
        for (int i = 0; i < 130; ++i)
        {
            const std::string name = "DIR" + std::to_string(i % 7) + "\\file" + std::to_string(i % 120);
            // The same value FindEntry gives for a missing name, so both outcomes fit one
            // comparison.
            int64_t first = -1;
            for (uint64_t e = 0; e < pack->GetEntryCount() && first < 0; ++e)
            {
                if (pack->GetEntryName(e).IsSameAsNoCase(name.c_str()))
                    first = static_cast<int64_t>(e);
            }
            ASSERT_EQ(pack->FindEntry(name.c_str()), first) << step << ": " << name;
            ASSERT_EQ(pack->FileExists(name.c_str()), first >= 0) << step << ": " << name;
        }
    };
    expectScanResults("loaded");
    // Entry 1 goes, so every later entry moves down by one and any remembered position behind it
    // is out of date.
    ASSERT_TRUE(pack->RemoveFile("dir1\\file1"));
    expectScanResults("removed");
    // Two things change at once: the old name must no longer be found, and the entry that held the
    // target name is dropped.
    ASSERT_TRUE(pack->RenameFile("DIR2\\FILE2", "dir3\\file3"));
    expectScanResults("renamed over another name");
    ASSERT_TRUE(pack->RenameFile("dir4\\file4", "dir4\\FILE4"));
    expectScanResults("renamed to another case");
    // This name was removed above, so it comes back as a new entry, while the next line replaces
    // one that still exists under another case.
    Put(*pack, "dir1\\file1", "back");
    Put(*pack, "DIR5\\FILE5", "replaced");
    expectScanResults("written");
    EXPECT_EQ(ReadEntry(*pack, "dir1\\FILE1"), "back");
    EXPECT_EQ(ReadEntry(*pack, "dir5\\file5"), "replaced");
    EXPECT_EQ(pack->FindEntry("missing"), -1);
}

TEST(DataFileSysTest, CopiesIntoEntriesLikeIntoFiles)
{
    Pack pack(DataFileSys::New(nullptr, 0, false));
    IxaFilePtr source = filetest::MemOf("copied data");
    EXPECT_TRUE(pack->CopyFromFile(source.get(), "dir\\file", 4, nullptr, nullptr, nullptr));
    EXPECT_EQ(ReadEntry(*pack, "dir\\file"), "copied data");
    EXPECT_EQ(pack->GetEntryCount(), 1u) << "no temporary entry is left";

    // The stop request is set before the copy begins, so the call must fail and leave neither the
    // target nor a partial entry.
    std::atomic<int64_t> stop{FileSys::kStopCopy};
    EXPECT_FALSE(pack->CopyFromFile(source.get(), "stopped", 0, nullptr, nullptr, &stop));
    EXPECT_FALSE(pack->FileExists("stopped"));
    EXPECT_EQ(pack->GetEntryCount(), 1u);

    // An entry that happens to be named like the temporary file survives.
    Put(*pack, "x.part", "keep me");
    // The whole text is expected again from a source that was already copied, so the result cannot
    // depend on where the earlier copies left its position.
    EXPECT_TRUE(pack->CopyFromFile(source.get(), "x", 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(ReadEntry(*pack, "x.part"), "keep me");
    EXPECT_EQ(ReadEntry(*pack, "x"), "copied data");
}

TEST(DataFileSysTest, QueueSkipsNamesThatWentMissing)
{
    const ExactBlock block(Archive({{"q\\1", "one"}, {"q\\2", "two"}}));
    Pack pack = Load(block, false);
    // The full path is needed because the queued names are later opened as they stand; "1" alone
    // would not match q\1.
    EXPECT_EQ(pack->ListQueuedFiles("q\\", FileSys::kListWithPath), 2);
    pack->RemoveFile("q\\1");
    // The first queued name no longer exists, so it is passed over and the next one opened instead
    // of returning null.
    IxaFilePtr next(pack->OpenNextQueued());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(ReadRest(*next), "two");
    // The skipped name has been taken off the queue too, not just the one that was opened.
    EXPECT_THAT(Items(pack->GetQueue()), IsEmpty());
}

TEST(DataFileSysTest, ListFileInsideTheArchiveRecordsEachNameOnce)
{
    const ExactBlock block(Archive({{"A.JPG", "1"}, {"b.jpg", "2"}}));
    Pack pack = Load(block, true);
    pack->CreateListFile("opened");
    // The temporary pointer closes the file at the end of the statement; opening alone is enough
    // to record the name.
    IxaFilePtr(pack->OpenRead("A.JPG"));
    IxaFilePtr(pack->OpenRead("a.jpg"));
    IxaFilePtr(pack->OpenRead("b.jpg"));
    // The second opening of A.JPG differs only in case and adds no line. The list file is itself
    // opened through the pack, so its own name is recorded, and before its contents are read.
    EXPECT_EQ(ReadEntry(*pack, "opened"), "A.JPG\rb.jpg\ropened\r");
    Strings lines;
    EXPECT_EQ(pack->ReadLines("opened", lines, 0), 3);
}

TEST(DataFileSysTest, LinesFilesWorkInsideTheArchive)
{
    Pack pack(DataFileSys::New(nullptr, 0, false));
    Strings lines;
    lines.Add("alpha");
    lines.Add("beta");
    EXPECT_TRUE(pack->WriteLines("list.txt", lines, 0, IxaFile::kEndLF));
    // Appending must extend the entry written above; a second entry of the same name would make
    // the count 2.
    EXPECT_TRUE(pack->WriteLines("list.txt", lines, FileSys::kAppend, IxaFile::kEndLF));
    EXPECT_EQ(ReadEntry(*pack, "list.txt"), "alpha\nbeta\nalpha\nbeta\n");
    EXPECT_EQ(pack->GetEntryCount(), 1u);
}

TEST(DataFileSysTest, SaveRefusesNamesThatCouldLeaveAFolder)
{
    for (const char* bad : {"..\\evil", "\\abs", "a/b", "c:\\x", "", "a\\\\b", "dir\\"})
    {
        Pack pack(DataFileSys::New(nullptr, 0, false));
        // Create accepts any of these names, and the refusal comes only when the pack is saved.
        // Each name gets a fresh pack so that it alone decides the result.
        Put(*pack, bad, "x");
        IxaFilePtr out(MemFile::New());
        String error;
        EXPECT_FALSE(pack->Save(out.get(), &error)) << bad;
        EXPECT_TRUE(error.Contains("cannot be stored")) << error.c_str();
        EXPECT_FALSE(DataFileSys::IsSafeEntryName(bad)) << bad;
    }
    // Dots are refused only as a whole folder part: "a..b" and ".hidden" are ordinary names, and
    // letters outside ASCII are allowed.
    for (const char* good : {"a", "models\\x4plus.bin", "with space\\ünïcode.txt", ".hidden", "a..b"})
        EXPECT_TRUE(DataFileSys::IsSafeEntryName(good)) << good;
}

TEST(DataFileSysTest, OpensAnArchiveFileByMappingIt)
{
    amtest::TempDir dir;
    const std::string bytes = Archive({{"net.param", "layers"}, {"net.bin", std::string(5000, 'w')}});
    const std::string path = dir.WriteFile("models.dat", bytes).string();
    std::unique_ptr<FileSys> disk(wxIxaFileSys::New());
    for (bool copy : {false, true})
    {
        String error;
        // The opened file is handed over directly and no pointer to it is kept here, so closing it
        // is left to NewFromFile.
        Pack pack(DataFileSys::NewFromFile(disk->OpenRead(path.c_str()), copy, &error));
        ASSERT_NE(pack, nullptr) << error.c_str();
        EXPECT_EQ(ReadEntry(*pack, "net.param"), "layers");
        EXPECT_EQ(ReadEntry(*pack, "NET.BIN"), std::string(5000, 'w'));
    }

    String error;
    // A file that could not be opened may be passed on unchecked: null gives an error text instead
    // of a crash.
    EXPECT_EQ(DataFileSys::NewFromFile(nullptr, false, &error), nullptr);
    EXPECT_FALSE(error.IsEmpty());
    const std::string empty = dir.WriteFile("empty.dat", "").string();
    EXPECT_EQ(DataFileSys::NewFromFile(disk->OpenRead(empty.c_str()), false, &error), nullptr);
    EXPECT_TRUE(error.Contains("too short")) << error.c_str();
    // The directory has 42 bytes and "layers" 6, so net.bin starts at 48 and ends at 5048. With
    // one byte gone only 5047 follow the length word, so the directory is intact and the error
    // concerns the data.
    const std::string cut = dir.WriteFile("cut.dat", bytes.substr(0, bytes.size() - 1)).string();
    EXPECT_EQ(DataFileSys::NewFromFile(disk->OpenRead(cut.c_str()), false, &error), nullptr);
    EXPECT_TRUE(error.Contains("lies outside the file")) << error.c_str();
}
