// Memory streams: growth, views of foreign and read-only memory, truncation, handing over the buffer.
#include "tessary/MemFile.h"

#include "FileTestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using filetest::MemOf;
using filetest::ReadRest;

namespace
{

// The cast is unchecked, so the file passed in must really be a MemFile.
MemFile* AsMem(IxaFile* file)
{
    return static_cast<MemFile*>(file);
}

} // namespace

TEST(MemFileTest, CapacityDoublesFrom4096)
{
    struct Case
    {
        uint64_t written;
        uint64_t capacity;
    };
    // One byte past a full buffer doubles it, and a large write doubles as often as needed: 70000
    // bytes take 4096 five times over, to 131072.
    const Case cases[] = {{1, 4096}, {4096, 4096}, {4097, 8192}, {5000, 8192}, {70000, 131072}};
    for (const Case& c : cases)
    {
        IxaFilePtr file(MemFile::New());
        const std::string bytes(c.written, 'x');
        ASSERT_EQ(file->Write(bytes.data(), static_cast<uint32_t>(bytes.size())), c.written);
        EXPECT_EQ(AsMem(file.get())->GetCapacity(), c.capacity) << c.written << " bytes";
        EXPECT_EQ(file->GetSize(), static_cast<int64_t>(c.written));
    }
}

TEST(MemFileTest, SizeThatCannotBeAllocatedLeavesTheFileUnchanged)
{
    IxaFilePtr file = MemOf("abc");
    MemFile* mem = AsMem(file.get());
    const uint64_t capacity = mem->GetCapacity();
    EXPECT_FALSE(mem->SetSize(UINT64_MAX)); // no doubling of 4096 reaches it
    EXPECT_EQ(file->GetSize(), 3);
    EXPECT_EQ(mem->GetCapacity(), capacity);
    // Appending after the refused SetSize shows that the old buffer is still in place and usable,
    // not just that the reported size is unchanged.
    file->Seek(0, IxaFile::kFromEnd);
    ASSERT_EQ(file->Write("d", 1), 1u);
    file->Seek(0, IxaFile::kFromStart);
    EXPECT_EQ(ReadRest(*file), "abcd");
}

TEST(MemFileTest, NewFileIsEmptyWithoutBuffer)
{
    IxaFilePtr file(MemFile::New());
    EXPECT_EQ(file->GetOpenMode(), IxaFile::kCreated);
    EXPECT_EQ(file->GetSize(), 0);
    EXPECT_TRUE(file->IsEof());
    EXPECT_EQ(AsMem(file.get())->GetData(), nullptr);
    // With no buffer allocated yet there is nothing to map, so null here goes with size 0.
    EXPECT_EQ(file->AcquireData(), nullptr);
    char c;
    EXPECT_EQ(file->Read(&c, 1), 0u);
    EXPECT_TRUE(file->GetName().IsEmpty());
}

TEST(MemFileTest, WriteInsideKeepsSizeAndOverwrites)
{
    IxaFilePtr file = MemOf("abcdef");
    file->Seek(2, IxaFile::kFromStart);
    ASSERT_EQ(file->Write("XY", 2), 2u);
    EXPECT_EQ(file->Tell(), 4);
    EXPECT_EQ(file->GetSize(), 6);
    file->Seek(0, IxaFile::kFromStart);
    EXPECT_EQ(ReadRest(*file), "abXYef");
}

TEST(MemFileTest, TruncateEndsAtPosition)
{
    IxaFilePtr file = MemOf("abcdef");
    file->Seek(3, IxaFile::kFromStart);
    // Truncate cuts at the current position, so the Seek before it picks the new size; the
    // position then is the end of the file.
    EXPECT_TRUE(file->Truncate());
    EXPECT_EQ(file->GetSize(), 3);
    EXPECT_TRUE(file->IsEof());
    file->Seek(0, IxaFile::kFromStart);
    EXPECT_EQ(ReadRest(*file), "abc");
}

// A foreign block is written directly while the data fits. Writing 2 bytes at position 8 needs 10,
// more than the block has, so the file switches to its own buffer and pointers taken from GetData
// earlier no longer show its contents.
TEST(MemFileTest, ForeignViewWritesInPlaceUntilItGrows)
{
    char block[8] = {'0', '1', '2', '3', '4', '5', '6', '7'};
    IxaFilePtr file(MemFile::New(block, sizeof block));
    EXPECT_EQ(file->GetOpenMode(), IxaFile::kReadWrite);
    EXPECT_FALSE(AsMem(file.get())->OwnsData());
    file->Seek(1, IxaFile::kFromStart);
    ASSERT_EQ(file->Write("ab", 2), 2u);
    EXPECT_EQ(std::string(block, 8), "0ab34567");
    EXPECT_EQ(AsMem(file.get())->GetData(), reinterpret_cast<uint8_t*>(block));

    // Growing moves the contents into an owned copy; the block stays as it was.
    file->Seek(0, IxaFile::kFromEnd);
    ASSERT_EQ(file->Write("89", 2), 2u);
    EXPECT_TRUE(AsMem(file.get())->OwnsData());
    EXPECT_NE(AsMem(file.get())->GetData(), reinterpret_cast<uint8_t*>(block));
    file->Seek(0, IxaFile::kFromStart);
    // This write would fit the block too, yet it must go to the owned copy, as the next check
    // shows.
    ASSERT_EQ(file->Write("Z", 1), 1u);
    EXPECT_EQ(std::string(block, 8), "0ab34567");
    file->Seek(0, IxaFile::kFromStart);
    EXPECT_EQ(ReadRest(*file), "Zab3456789");
}

TEST(MemFileTest, ReadOnlyViewIsNeverWritten)
{
    const char block[4] = {'w', 'x', 'y', 'z'};
    IxaFilePtr file(MemFile::NewReadOnly(block, sizeof block));
    EXPECT_EQ(file->GetOpenMode(), IxaFile::kRead);
    EXPECT_EQ(file->AcquireData(IxaFile::kMapRead), static_cast<const void*>(block));
    file->ReleaseData();

    // One byte would fit in the view, but its memory is read-only, so the first write of any size
    // makes the copy.
    ASSERT_EQ(file->Write("A", 1), 1u);
    EXPECT_EQ(std::string(block, 4), "wxyz");
    EXPECT_TRUE(AsMem(file.get())->OwnsData());
    file->Seek(0, IxaFile::kFromStart);
    EXPECT_EQ(ReadRest(*file), "Axyz");
}

TEST(MemFileTest, WritableMapOfReadOnlyViewIsACopy)
{
    const char block[3] = {'a', 'b', 'c'};
    IxaFilePtr file(MemFile::NewReadOnly(block, sizeof block));
    // Asking for write access makes the copy at once, before any byte changes, so the caller never
    // gets a writable pointer to the const block.
    auto* data = static_cast<char*>(file->AcquireData(IxaFile::kMapWrite));
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data, block);
    data[0] = 'Q';
    EXPECT_EQ(block[0], 'a');
    // The file reads through the same copy that was mapped, so the edit shows without a Write
    // call.
    EXPECT_EQ(ReadRest(*file), "Qbc");
}

TEST(MemFileTest, DetachDataHandsOverTheOwnedBuffer)
{
    IxaFilePtr file = MemOf("payload");
    uint8_t* data = AsMem(file.get())->DetachData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, "payload", 7), 0);
    // After DetachData the caller owns the buffer and releases it with std::free, so it has to
    // come from malloc or its relatives.
    std::free(data);
    EXPECT_EQ(file->GetSize(), 0);
    EXPECT_EQ(AsMem(file.get())->DetachData(), nullptr);

    char block[2] = {'a', 'b'};
    IxaFilePtr view(MemFile::New(block, 2));
    // A view does not own its block and so has nothing to hand over; the call returns null and
    // leaves the view intact, unlike the owned case, which empties the file.
    EXPECT_EQ(AsMem(view.get())->DetachData(), nullptr);
    EXPECT_EQ(view->GetSize(), 2);
}
