// The stream contract over every implementation: memory, buffered (over
// memory and over disk), disk, and a packed-data-file entry being written.
#include "tessary/BufferedFile.h"
#include "tessary/DataFileSys.h"
#include "tessary/MemFile.h"
#include "tessary/wxIxaFile.h"

#include "FileTestUtil.h"
#include "StringPrint.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

using filetest::Items;
using filetest::ReadRest;
using testing::ElementsAre;

namespace
{

// One stream implementation to test. The name selects the branch in StreamTest::Make and becomes
// the suffix of the test name.
struct Kind
{
    const char* name;
    // Seeks are clamped to 0 ... size (disk files refuse instead).
    bool clampsSeek;
};

// GoogleTest calls this to show the parameter, printing the name rather than raw bytes.
void PrintTo(const Kind& kind, std::ostream* os)
{
    *os << kind.name;
}

// Runs every TEST_P body below once per Kind. Streams from Make are locals of the test body, so
// they are gone before the fixture destroys the pack and then the temporary directory.
class StreamTest : public testing::TestWithParam<Kind>
{
protected:
    // A stream of the kind under test holding bytes, positioned at 0.
    IxaFilePtr Make(const std::string& bytes)
    {
        // Names are compared in turn and whatever is left goes to disk, so a new Kind without its
        // own branch would silently test a plain disk file.
        const std::string kind = GetParam().name;
        if (kind == "memory")
            return filetest::MemOf(bytes);
        // release() gives up the memory stream's owner here, so the temporary does not close it
        // while the buffered stream still needs it.
        if (kind == "buffered-memory")
            return IxaFilePtr(BufferedFile::New(filetest::MemOf(bytes).release()));
        if (kind == "entry")
        {
            IxaFile* entry = m_pack->Create("entry");
            entry->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
            // Writing leaves the position at the end, so it has to be rewound to meet the promise
            // of starting at 0.
            entry->Seek(0, IxaFile::kFromStart);
            return IxaFilePtr(entry);
        }
        // The counter gives each stream its own file, since some tests call Make several times and
        // may still hold an earlier stream open.
        const std::string path = m_dir.WriteFile("stream" + std::to_string(m_count++), bytes).string();
        IxaFile* disk = wxIxaFile::Open(path.c_str(), IxaFile::kReadWrite);
        // The buffered stream is what gets owned and returned; the raw disk pointer is not wrapped
        // a second time.
        if (kind == "buffered-disk")
            return IxaFilePtr(disk->Buffered(BufferedFile::kCacheSize));
        return IxaFilePtr(disk);
    }

    amtest::TempDir m_dir;
    int m_count = 0;
    std::unique_ptr<DataFileSys> m_pack{DataFileSys::New(nullptr, 0, false)};
};

} // namespace

TEST_P(StreamTest, ReadsSeeksAndTellsSize)
{
    IxaFilePtr file = Make("0123456789");
    EXPECT_EQ(file->GetSize(), 10);
    char buffer[16] = {};
    EXPECT_EQ(file->Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file->Tell(), 4);
    EXPECT_EQ(file->Remaining(), 6);
    EXPECT_FALSE(file->IsEof());

    // Three bytes before the end of 10 is position 7, so the 16-byte request that follows can
    // deliver just 3.
    EXPECT_EQ(file->Seek(-3, IxaFile::kFromEnd), 7);
    EXPECT_EQ(file->Read(buffer, 16), 3u) << "a read is cut at the end";
    EXPECT_EQ(std::string(buffer, 3), "789");
    EXPECT_TRUE(file->IsEof());
    // A read at the end returns 0, which is what stops the loop in ReadRest.
    EXPECT_EQ(file->Read(buffer, 16), 0u);

    EXPECT_EQ(file->Seek(2, IxaFile::kFromStart), 2);
    EXPECT_EQ(file->Seek(3, IxaFile::kFromCurrent), 5);
    // SeekExact reports whether the requested position was reached: 5 + 1 = 6 lies inside the
    // stream.
    EXPECT_TRUE(file->SeekExact(1, IxaFile::kFromCurrent));
    EXPECT_EQ(file->Tell(), 6);
    EXPECT_EQ(ReadRest(*file), "6789");
}

TEST_P(StreamTest, SeeksOutsideTheStream)
{
    IxaFilePtr file = Make("0123456789");
    // Starting from 4, neither end of the stream, makes a refused seek distinguishable from one
    // that moved to 0 or 10.
    file->Seek(4, IxaFile::kFromStart);
    if (GetParam().clampsSeek)
    {
        EXPECT_EQ(file->Seek(-10, IxaFile::kFromStart), 0);
        EXPECT_EQ(file->Seek(10, IxaFile::kFromEnd), 10);
        // The target 10 + 5 = 15 is clamped to 10, so the exact form has to report failure.
        EXPECT_FALSE(file->SeekExact(5, IxaFile::kFromEnd));
        // Adding INT64_MAX to a nonzero position overflows 64 bits. A wrapped, negative sum would
        // clamp to 0 instead of 10.
        EXPECT_EQ(file->Seek(INT64_MAX, IxaFile::kFromCurrent), 10);
    }
    else
    {
        EXPECT_EQ(file->Seek(-10, IxaFile::kFromStart), -1);
        EXPECT_EQ(file->Tell(), 4) << "a refused seek keeps the position";
        EXPECT_EQ(file->Seek(3, 7), -1) << "unknown whence";
    }
    // The target is 10 - 11 = -1. Clamping lands on 0 and a disk file refuses, so both groups fail
    // the exact seek.
    EXPECT_FALSE(file->SeekExact(-11, IxaFile::kFromEnd));
}

TEST_P(StreamTest, WritesExtendAndReadBack)
{
    IxaFilePtr file = Make("abc");
    // Writing at the end grows the stream from 3 to 7 bytes; the later write at 1 replaces a byte
    // and leaves the size alone.
    file->Seek(0, IxaFile::kFromEnd);
    EXPECT_EQ(file->Write("defg", 4), 4u);
    EXPECT_EQ(file->GetSize(), 7);
    file->Seek(1, IxaFile::kFromStart);
    EXPECT_EQ(file->Write("B", 1), 1u);
    file->Seek(0, IxaFile::kFromStart);
    EXPECT_EQ(ReadRest(*file), "aBcdefg");
}

TEST_P(StreamTest, WriteInsideCachedBytesIsSeenByLaterReads)
{
    IxaFilePtr file = Make("0123456789");
    char buffer[10];
    // Reading everything first fills the cache of the buffered kinds, so a write that bypassed it
    // would show up as stale digits afterwards.
    ASSERT_EQ(file->Read(buffer, 10), 10u);
    file->Seek(3, IxaFile::kFromStart);
    ASSERT_EQ(file->Write("xyz", 3), 3u);
    file->Seek(0, IxaFile::kFromStart);
    EXPECT_EQ(ReadRest(*file), "012xyz6789");
}

TEST_P(StreamTest, TypedValuesRoundTripAndShortReadsFail)
{
    IxaFilePtr file = Make("");
    ASSERT_TRUE(file->WriteInt32(-123456));
    ASSERT_TRUE(file->WriteInt64(0x123456789ABCDEF0LL));
    ASSERT_TRUE(file->WriteDouble(2.5));
    ASSERT_TRUE(file->WriteByte(0xFE));
    // The values are packed without padding or tags: 21 bytes in all.
    EXPECT_EQ(file->GetSize(), 4 + 8 + 8 + 1);
    file->Seek(0, IxaFile::kFromStart);
    int32_t i32 = 0;
    int64_t i64 = 0;
    double d = 0;
    EXPECT_TRUE(file->ReadInt32(i32));
    EXPECT_TRUE(file->ReadInt64(i64));
    EXPECT_TRUE(file->ReadDouble(d));
    EXPECT_EQ(i32, -123456);
    EXPECT_EQ(i64, 0x123456789ABCDEF0LL);
    EXPECT_EQ(d, 2.5);
    // One byte left: a 4-byte read comes up short.
    EXPECT_FALSE(file->ReadInt32(i32));
    // The variable held -123456 before. A short read must leave 0, neither the old value nor the
    // one byte that was available.
    EXPECT_EQ(i32, 0);

    file->Seek(0, IxaFile::kFromStart);
    uint8_t le[4];
    ASSERT_EQ(file->Read(le, 4), 4u);
    const int32_t value = -123456;
    EXPECT_EQ(std::memcmp(le, &value, 4), 0) << "host byte order";
}

TEST_P(StreamTest, LinesEndAtCrLfNulAndTheirPairs)
{
    // The length is given because the text contains a NUL. CR LF and LF CR each count as one
    // break, but CR CR is two, which yields the empty line between d and e.
    IxaFilePtr file = Make(std::string("a\r\nb\n\rc\0d\r\re", 12));
    Strings lines;
    EXPECT_EQ(file->ReadLines(lines, -1, 0), 6);
    EXPECT_THAT(Items(lines), ElementsAre("a", "b", "c", "d", "", "e"));
    EXPECT_TRUE(file->IsEof());
    // Reading past the end gives an empty line rather than an error.
    EXPECT_TRUE(file->ReadLine().IsEmpty());
}

TEST_P(StreamTest, ReadLineLeavesThePositionAfterItsBreak)
{
    // The first line fills a whole 512-byte chunk, so its CR LF straddles chunks.
    const std::string first(512, 'x');
    // The first line ends at 512 and its break at 514; "next" and its LF take 5 more bytes, to
    // 519. Leaving the LF of the pair unread would produce an extra empty line.
    IxaFilePtr file = Make(first + "\r\nnext\nlast");
    EXPECT_EQ(file->ReadLine(), first.c_str());
    EXPECT_EQ(file->Tell(), 514);
    EXPECT_EQ(file->ReadLine(), "next");
    EXPECT_EQ(file->Tell(), 519);
    EXPECT_EQ(file->ReadLine(), "last");
    EXPECT_TRUE(file->IsEof());
}

TEST_P(StreamTest, FinalLineBreakGivesAnEmptyLineWithFlag2)
{
    // A maximum of -1 means no limit. The flag adds an empty line only if the text ends in a break
    // and reading got that far: with a maximum of 2, the third line of "a\nb\nc\n" is never
    // reached, so nothing is added.
    struct Case
    {
        const char* text;
        int flags;
        int64_t max;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"x\n", 0, -1, {"x"}},
        {"x\n", IxaFile::kFinalEmptyLine, -1, {"x", ""}},
        {"x", IxaFile::kFinalEmptyLine, -1, {"x"}},
        {"a\nb\nc\n", IxaFile::kFinalEmptyLine, 2, {"a", "b"}},
    };
    for (const Case& c : cases)
    {
        IxaFilePtr file = Make(c.text);
        Strings lines;
        EXPECT_EQ(file->ReadLines(lines, c.max, c.flags), static_cast<int64_t>(c.lines.size())) << c.text;
        EXPECT_EQ(Items(lines), c.lines) << c.text;
    }
}

TEST_P(StreamTest, CStringsEndAtNul)
{
    // The length 19 includes the literal's own terminating NUL, so "tail" is terminated too and
    // reading it reaches the end. The LF in the middle is ordinary content for a C string.
    IxaFilePtr file = Make(std::string("one\0two\nlines\0tail", 19));
    EXPECT_EQ(file->ReadCString(), "one");
    EXPECT_EQ(file->ReadCString(), "two\nlines");
    EXPECT_EQ(file->ReadCString(), "tail");
    EXPECT_TRUE(file->IsEof());

    // With both flags, a NUL at the very end counts as a final break and gives a third, empty
    // item.
    IxaFilePtr again = Make(std::string("p\0q\0", 4));
    Strings items;
    EXPECT_EQ(again->ReadLines(items, -1, IxaFile::kLinesAreCStrings | IxaFile::kFinalEmptyLine), 3);
    EXPECT_THAT(Items(items), ElementsAre("p", "q", ""));
}

TEST_P(StreamTest, WritesLinesWithEveryEnding)
{
    struct Case
    {
        int ending;
        bool lastToo;
        std::string bytes;
    };
    // When lastToo is false the last line gets no ending, so CR gives "a\rb\rc" with nothing after
    // the c.
    const Case cases[] = {
        {IxaFile::kEndNone, true, "abc"},          {IxaFile::kEndNul, true, std::string("a\0b\0c\0", 6)},
        {IxaFile::kEndCR, false, "a\rb\rc"},       {IxaFile::kEndLF, true, "a\nb\nc\n"},
        {IxaFile::kEndCRLF, false, "a\r\nb\r\nc"},
    };
    Strings list;
    list.Add("a");
    list.Add("b");
    list.Add("c");
    for (const Case& c : cases)
    {
        IxaFilePtr file = Make("");
        // The last index is inclusive and cut to the list, so 99 writes all three lines.
        EXPECT_TRUE(file->WriteLines(list, 0, 99, c.ending, c.lastToo)) << "ending " << c.ending;
        file->Seek(0, IxaFile::kFromStart);
        EXPECT_EQ(ReadRest(*file), c.bytes) << "ending " << c.ending;
    }
    IxaFilePtr part = Make("");
    // First and last index are both 1, so just "b" is written.
    EXPECT_TRUE(part->WriteLines(list, 1, 1, IxaFile::kEndLF, true));
    // The returned count includes the ending: one character plus CR LF is 3.
    EXPECT_EQ(part->WriteLine("z", IxaFile::kEndCRLF), 3u);
    EXPECT_TRUE(part->WriteCString("q"));
    part->Seek(0, IxaFile::kFromStart);
    EXPECT_EQ(ReadRest(*part), std::string("b\nz\r\nq\0", 7));
}

TEST_P(StreamTest, MapGivesTheContentsOnceAcquired)
{
    IxaFilePtr file = Make("mapped bytes");
    const void* first = file->AcquireData(IxaFile::kMapRead);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::memcmp(first, "mapped bytes", 12), 0);
    // Acquisitions are counted, so the second one shares the mapping and two releases are needed
    // to drop it.
    EXPECT_EQ(file->AcquireData(IxaFile::kMapRead), first) << "a second use maps nothing new";
    file->ReleaseData();
    file->ReleaseData();
    file->ReleaseData(); // one too many does nothing
    // After the count has fallen to zero, and the surplus release was ignored, the stream must map
    // again. The address may differ, so the contents are compared instead.
    const void* again = file->AcquireData(IxaFile::kMapRead);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::memcmp(again, "mapped bytes", 12), 0);
    // CloseFile (by the owner) unmaps whatever the count.
}

INSTANTIATE_TEST_SUITE_P(AllStreams, StreamTest,
                         testing::Values(Kind{"memory", true}, Kind{"buffered-memory", true},
                                         Kind{"buffered-disk", true}, Kind{"disk", false},
                                         Kind{"entry", true}),
                         [](const testing::TestParamInfo<Kind>& info)
                         {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "buffered-memory" becomes "buffered_memory".
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

TEST(IxaFileTest, CloseAndClearNullsTheVariable)
{
    IxaFile* file = MemFile::New();
    // The mapping is deliberately left unreleased: closing must work while it is still acquired.
    file->AcquireData(IxaFile::kMapRead);
    CloseAndClear(file);
    EXPECT_EQ(file, nullptr);
    CloseAndClear(file); // null: nothing
    EXPECT_EQ(file, nullptr);
}
