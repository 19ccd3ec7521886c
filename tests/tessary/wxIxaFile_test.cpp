// Disk files: open modes, failed reads and writes, refused truncation, private mappings.
#include "tessary/wxIxaFile.h"

#include "tessary/Strings.h"

#include "FileTestUtil.h"
#include "StringPrint.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using filetest::ReadRest;

namespace
{

// The access flags ("r--p", "rw-p", ...) of the mapping holding address.
std::string MappingFlags(const void* address)
{
    // The list is read anew on each call, so the answer holds for this moment; a later unmapping
    // shows up only in a new call.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto at = reinterpret_cast<uintptr_t>(address);
    while (std::getline(maps, line))
    {
        unsigned long long start = 0, end = 0;
        char flags[5] = {};
        // %4s stores four characters and the terminating zero, which just fills flags. The end
        // address is exclusive: a line "1000-3000 r--p" holds 0x2fff but not 0x3000.
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, flags) == 3 && at >= start && at < end)
            return flags;
    }
    // An empty result means that no mapping holds the address, which is how a test sees that
    // memory was unmapped.
    return "";
}

// Puts the raw pointer straight into an IxaFilePtr, so a test that stops early still closes its
// file. A refused open gives an empty pointer that compares equal to nullptr.
IxaFilePtr Open(const std::string& path, int mode)
{
    return IxaFilePtr(wxIxaFile::Open(path.c_str(), mode));
}

} // namespace

TEST(wxIxaFileTest, OpensOnlyWhatCanBeOpened)
{
    amtest::TempDir dir;
    // The null name goes to wxIxaFile::Open directly, because the helper takes a std::string,
    // which cannot be built from a null pointer.
    EXPECT_EQ(wxIxaFile::Open(nullptr, IxaFile::kRead), nullptr);
    EXPECT_EQ(wxIxaFile::Open("", IxaFile::kRead), nullptr);
    EXPECT_EQ(Open((dir / "missing").string(), IxaFile::kRead), nullptr);
    EXPECT_EQ(Open((dir / "missing").string(), IxaFile::kReadWrite), nullptr)
        << "read-write needs an existing file";
    EXPECT_EQ(Open(dir.Path().string(), IxaFile::kRead), nullptr) << "a folder is not a file";
    EXPECT_EQ(Open((dir / "no-folder" / "x").string(), IxaFile::kCreated), nullptr);
    // The file exists and is readable, so only the mode can be the cause of the refusal.
    EXPECT_EQ(Open(dir.WriteFile("f", "x").string(), 7), nullptr) << "unknown mode";
}

// A named pipe called like an image is refused at once in every mode, instead
// of waiting in open() for a writer that never comes (or later in read()).
TEST(wxIxaFileTest, NamedPipesAreRefusedWithoutWaiting)
{
    amtest::TempDir dir;
    const std::string path = (dir / "photo.jpg").string();
    // Mode 0600 lets the owner read and write, so a refusal does not come from missing
    // permissions.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    for (int mode : {IxaFile::kRead, IxaFile::kReadWrite, IxaFile::kCreated})
    {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        // The open runs on its own thread so that the wait can be timed. Without launch::async the
        // call could be deferred, and wait_for would then report "deferred" at once, which counts
        // here as not ready.
        auto opened = std::async(std::launch::async, [&] { return Open(path, mode) != nullptr; });
        if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        {
            // Opening the other end releases the waiting open: the test fails instead of hanging.
            const int other = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
            // O_RDWR gives the pipe a reader and a writer, so a blocked open of either kind
            // returns. The descriptor must stay open until then. The future of std::async also
            // waits for its thread when destroyed, so leaving the loop body without this release
            // would hang.
            opened.wait();
            ::close(other);
            ADD_FAILURE() << "open waited for the other end of the pipe";
            continue;
        }
        EXPECT_FALSE(opened.get());
    }
}

TEST(wxIxaFileTest, CreateReplacesAndKeepsTheName)
{
    amtest::TempDir dir;
    const std::string path = dir.WriteFile("out.bin", "old contents").string();
    IxaFilePtr file = Open(path, IxaFile::kCreated);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetOpenMode(), IxaFile::kCreated);
    EXPECT_EQ(file->GetName(), path.c_str());
    EXPECT_EQ(file->GetSize(), 0);
    EXPECT_EQ(file->Write("new", 3), 3u);
    // The write left the position at 3, the end of the file; without this seek ReadRest would find
    // nothing.
    file->Seek(0, IxaFile::kFromStart);
    EXPECT_EQ(ReadRest(*file), "new") << "a created file can be read back";
    // release() takes the file out of the smart pointer so that it is not closed a second time,
    // and the direct call makes the result of CloseFile visible to the test.
    EXPECT_TRUE(file.release()->CloseFile());
    EXPECT_EQ(amtest::ReadFileBytes(path), "new");
}

TEST(wxIxaFileTest, WriteToReadOnlyFileFailsAndChangesNothing)
{
    amtest::TempDir dir;
    const std::string path = dir.WriteFile("r", "keep").string();
    IxaFilePtr file = Open(path, IxaFile::kRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Write("XX", 2), 0u);
    EXPECT_EQ(static_cast<wxIxaFile*>(file.get())->GetLastError(), EBADF);
    EXPECT_FALSE(file->WriteInt32(5));
    EXPECT_FALSE(file->Truncate());
    // The file is closed before its bytes are compared, so even a write delayed until closing
    // would be noticed.
    file.reset();
    EXPECT_EQ(amtest::ReadFileBytes(path), "keep");
}

TEST(wxIxaFileTest, WriteOnFullDeviceReportsFailure)
{
    // On Linux /dev/full can be opened like a file, but each write to it fails with ENOSPC. It
    // exists already, as kReadWrite demands.
    IxaFilePtr file = Open("/dev/full", IxaFile::kReadWrite);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Write("data", 4), 0u);
    EXPECT_EQ(static_cast<wxIxaFile*>(file.get())->GetLastError(), ENOSPC);
    EXPECT_FALSE(file->WriteCString("text"));
    // WriteLine reports a count, so its failure is 0, while WriteCString and WriteLines report
    // false.
    EXPECT_EQ(file->WriteLine("line", IxaFile::kEndLF), 0u);
    Strings lines;
    lines.Add("a");
    lines.Add("b");
    EXPECT_FALSE(file->WriteLines(lines, 0, 2, IxaFile::kEndLF, true)); // short writes are no success
}

TEST(wxIxaFileTest, ReadErrorGivesZeroNotAHugeCount)
{
    // Reading address 0 of the process's own memory fails with EIO.
    IxaFilePtr file = Open("/proc/self/mem", IxaFile::kRead);
    ASSERT_NE(file, nullptr);
    char buffer[64];
    // The system's read returns -1 on failure; passed on as an unsigned count it would look like
    // an enormous successful read, so callers rely on getting 0.
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(static_cast<wxIxaFile*>(file.get())->GetLastError(), EIO);
    // Starts at 7 to show that a failed ReadInt32 sets the value to 0 instead of leaving it alone.
    int32_t value = 7;
    EXPECT_FALSE(file->ReadInt32(value));
    EXPECT_EQ(value, 0);
}

TEST(wxIxaFileTest, TruncateIsRefusedAndLeavesTheFile)
{
    amtest::TempDir dir;
    const std::string path = dir.WriteFile("t", "0123456789").string();
    IxaFilePtr file = Open(path, IxaFile::kReadWrite);
    // With the position at 4, a truncation there would leave "0123"; the size of 10 below shows
    // that nothing was cut.
    file->Seek(4, IxaFile::kFromStart);
    EXPECT_FALSE(file->Truncate());
    EXPECT_EQ(file->GetSize(), 10);
    file.reset();
    EXPECT_EQ(amtest::ReadFileBytes(path), "0123456789");
}

TEST(wxIxaFileTest, MapForReadingIsReadOnlyMemory)
{
    amtest::TempDir dir;
    const std::string path = dir.WriteFile("m", "mapped file").string();
    IxaFilePtr file = Open(path, IxaFile::kRead);
    const void* data = file->AcquireData(IxaFile::kMapRead);
    ASSERT_NE(data, nullptr);
    // The length is passed explicitly because mapped bytes need not end in a zero; "mapped file"
    // has 11 characters.
    EXPECT_EQ(std::string(static_cast<const char*>(data), 11), "mapped file");
    EXPECT_EQ(MappingFlags(data), "r--p") << "private and read-only";
    // A second request returns the same address and counts as a further use, so two ReleaseData
    // calls follow before the memory goes away.
    EXPECT_EQ(file->AcquireData(IxaFile::kMapRead), data);
    file->ReleaseData();
    file->ReleaseData();
    // data is used here only as a number to search for; reading through it after the last release
    // would fault.
    EXPECT_EQ(MappingFlags(data), "") << "unmapped after the last release";
}

TEST(wxIxaFileTest, WritableMapIsPrivate)
{
    amtest::TempDir dir;
    const std::string path = dir.WriteFile("w", "original").string();
    IxaFilePtr file = Open(path, IxaFile::kReadWrite);
    auto* data = static_cast<char*>(file->AcquireData(IxaFile::kMapWrite));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(MappingFlags(data), "rw-p");
    // The store needs the "w" flag checked above. As the mapping is private, it changes this
    // process's copy of the page and not the file.
    data[0] = 'O';
    file.reset(); // CloseFile unmaps
    EXPECT_EQ(amtest::ReadFileBytes(path), "original") << "copy-on-write: the file is untouched";
}

TEST(wxIxaFileTest, MapOfEmptyFileIsNull)
{
    amtest::TempDir dir;
    IxaFilePtr file = Open(dir.WriteFile("e", "").string(), IxaFile::kRead);
    // mmap refuses a length of zero, so null can also come from a file that was opened without
    // trouble.
    EXPECT_EQ(file->AcquireData(IxaFile::kMapRead), nullptr);
}

TEST(wxIxaFileTest, BufferedViewOwnsTheFile)
{
    amtest::TempDir dir;
    const std::string path = dir.WriteFile("b", "line one\nline two\n").string();
    // Held as a raw pointer because the buffered view takes the file over; an IxaFilePtr of its
    // own would close it twice.
    IxaFile* file = wxIxaFile::Open(path.c_str(), IxaFile::kRead);
    IxaFilePtr view(file->Buffered(131072));
    ASSERT_NE(view.get(), file);
    EXPECT_EQ(view->GetName(), path.c_str());
    EXPECT_EQ(view->ReadLine(), "line one");
    EXPECT_EQ(view->ReadLine(), "line two");
    // The two lines with their line ends use up all 18 bytes, so the final "\n" starts no third,
    // empty line.
    EXPECT_TRUE(view->IsEof());
    // Closing the view closes the file under it (LeakSanitizer checks).
}
