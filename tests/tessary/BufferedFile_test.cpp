// The buffered view: window placement by read direction, bypass of large reads, write-through.
#include "tessary/BufferedFile.h"

#include "FileTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using filetest::CountingFile;

namespace
{

// Without the i / 251 term the bytes would repeat every 256. With it, bytes 256 apart differ by 1
// or 2, so a window misplaced by such a step is noticed.
std::string Pattern(size_t size)
{
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

} // namespace

TEST(BufferedFileTest, LargeReadBypassesTheCache)
{
    const std::string bytes = Pattern(300000);
    CountingFile* inner = CountingFile::New(bytes);
    IxaFilePtr file(BufferedFile::New(inner));
    std::vector<char> buffer(200000);
    ASSERT_EQ(file->Read(buffer.data(), 200000), 200000u);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), bytes.substr(0, 200000));
    EXPECT_EQ(inner->reads, 1);
    EXPECT_EQ(inner->bytesRead, 200000u) << "read once, straight into the caller's buffer";
}

TEST(BufferedFileTest, SmallReadsAreServedFromOneWindow)
{
    const std::string bytes = Pattern(100000);
    CountingFile* inner = CountingFile::New(bytes);
    IxaFilePtr file(BufferedFile::New(inner));
    std::string seen;
    char chunk[1000];
    // A hundred reads fetch the data and one more returns 0 to end the loop; not even that one may
    // reach the inner file again.
    while (uint32_t got = file->Read(chunk, sizeof chunk))
        seen.append(chunk, got);
    EXPECT_EQ(seen, bytes);
    EXPECT_EQ(inner->reads, 1) << "the whole file fits the 131072-byte window";
}

// Eight windows of 131072 bytes would cover the file; the limit of 20 leaves room for the windows
// placed before the direction is known.
TEST(BufferedFileTest, BackwardReadingKeepsHittingTheWindow)
{
    const size_t size = 1000000;
    const std::string bytes = Pattern(size);
    CountingFile* inner = CountingFile::New(bytes);
    IxaFilePtr file(BufferedFile::New(inner));
    char chunk[1000];
    // The offset is signed so that the loop ends: after 0 it becomes -1000, which an unsigned type
    // could not hold.
    for (int64_t at = static_cast<int64_t>(size) - 1000; at >= 0; at -= 1000)
    {
        file->Seek(at, IxaFile::kFromStart);
        ASSERT_EQ(file->Read(chunk, 1000), 1000u);
        ASSERT_EQ(std::string(chunk, 1000), bytes.substr(static_cast<size_t>(at), 1000)) << at;
    }
    // 1000 backward reads; the window moves behind the position once the
    // direction is learnt, so most placements serve about 100 reads.
    EXPECT_LT(inner->reads, 20);
}

TEST(BufferedFileTest, RequestEndingInsideTheWindowReadsOnlyItsHead)
{
    const std::string bytes = Pattern(1000000);
    CountingFile* inner = CountingFile::New(bytes);
    IxaFilePtr file(BufferedFile::New(inner));
    char probe[10];
    file->Seek(300000, IxaFile::kFromStart);
    ASSERT_EQ(file->Read(probe, 10), 10u); // window [300000, 431072)
    const int before = inner->reads;
    std::vector<char> buffer(2000);
    // The request covers [299000, 301000): its first 1000 bytes lie before the window and its last
    // 1000 inside it. One more inner read must be enough for both parts.
    file->Seek(299000, IxaFile::kFromStart);
    ASSERT_EQ(file->Read(buffer.data(), 2000), 2000u);
    EXPECT_EQ(std::string(buffer.data(), 2000), bytes.substr(299000, 2000));
    EXPECT_EQ(file->Tell(), 301000);
    EXPECT_EQ(inner->reads, before + 1);
}

TEST(BufferedFileTest, SeekIsClampedAndUnknownWhenceGivesZero)
{
    IxaFilePtr file(BufferedFile::New(filetest::MemOf("0123456789").release()));
    EXPECT_EQ(file->Seek(-10, IxaFile::kFromStart), 0);
    // The file has ten bytes, so this is the end exactly; the next seek counts back from here and
    // gives 6.
    EXPECT_EQ(file->Seek(10, IxaFile::kFromEnd), 10);
    EXPECT_EQ(file->Seek(-4, IxaFile::kFromCurrent), 6);
    EXPECT_EQ(file->Seek(3, 9), 0);
    EXPECT_FALSE(file->Truncate());
    // Asking a view for buffering of the same size gives the view itself, not a second layer
    // around it.
    EXPECT_EQ(file->Buffered(BufferedFile::kCacheSize), file.get());
}

TEST(BufferedFileTest, StartsAtTheInnerPositionAndGrowsWithWrites)
{
    IxaFilePtr inner = filetest::MemOf("abcdef");
    inner->Seek(2, IxaFile::kFromStart);
    IxaFilePtr view(BufferedFile::New(inner.release()));
    // The view takes over the position set before it was made, so the rest to read is cdef and not
    // the whole text.
    EXPECT_EQ(view->Tell(), 2);
    EXPECT_EQ(filetest::ReadRest(*view), "cdef");

    IxaFilePtr created(BufferedFile::New(MemFile::New()));
    EXPECT_EQ(created->GetSize(), 0);
    EXPECT_EQ(created->Write("xyz", 3), 3u);
    EXPECT_EQ(created->GetSize(), 3);
}

TEST(BufferedFileTest, MapDropsTheCacheAndMapsTheInnerStream)
{
    const std::string bytes = Pattern(5000);
    CountingFile* inner = CountingFile::New(bytes);
    IxaFilePtr file(BufferedFile::New(inner));
    char c;
    file->Read(&c, 1);
    const void* data = file->AcquireData(IxaFile::kMapRead);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(data), bytes.size()), bytes);
    file->ReleaseData();
    const int before = inner->reads;
    // Byte 100 lay in the window filled by the first read, as the whole file fits one window. An
    // inner read is therefore proof that mapping dropped the window.
    file->Seek(100, IxaFile::kFromStart);
    file->Read(&c, 1);
    EXPECT_EQ(inner->reads, before + 1) << "the window is filled again";
    EXPECT_EQ(c, bytes[100]);
}

// Random seeks, reads and writes through a BufferedFile give the same bytes as
// on the memory stream alone.
TEST(BufferedFileTest, RandomOperationsMatchThePlainStream)
{
    // A fixed seed makes a failing step come up again in the next run.
    std::mt19937 random(20240611);
    const std::string start = Pattern(400000);
    IxaFilePtr reference = filetest::MemOf(start);
    IxaFilePtr file(BufferedFile::New(filetest::MemOf(start).release()));
    std::vector<char> a(250000), b(250000);
    for (int step = 0; step < 3000; ++step)
    {
        const int64_t size = reference->GetSize();
        // The end itself is a possible position, so reads of nothing and writes that extend the
        // file occur as well.
        const auto at = static_cast<int64_t>(random() % static_cast<uint64_t>(size + 1));
        ASSERT_EQ(file->Seek(at, IxaFile::kFromStart), reference->Seek(at, IxaFile::kFromStart));
        const unsigned what = random() % 10;
        // Mostly small reads, some larger than the bypass limit, some writes.
        const uint32_t n = what == 0 ? 98000 + random() % 150000 : random() % 3000;
        // Values 1 to 7 are reads and 8 and 9 writes, all below 3000 bytes; 0 is a read of 98000
        // to 247999 bytes, which still fits the 250000-byte buffers.
        if (what < 8)
        {
            const uint32_t got = reference->Read(a.data(), n);
            ASSERT_EQ(file->Read(b.data(), n), got) << "step " << step;
            ASSERT_EQ(std::memcmp(a.data(), b.data(), got), 0) << "step " << step;
        }
        else
        {
            for (uint32_t i = 0; i < n; ++i)
                a[i] = static_cast<char>(random());
            ASSERT_EQ(file->Write(a.data(), n), reference->Write(a.data(), n));
        }
        ASSERT_EQ(file->Tell(), reference->Tell()) << "step " << step;
        ASSERT_EQ(file->GetSize(), reference->GetSize());
    }
}
