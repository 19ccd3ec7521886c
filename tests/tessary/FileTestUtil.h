// Helpers of the stream and file-system tests: string views of lists and
// whole-stream reads.
#pragma once

#include "tessary/IxaFile.h"
#include "tessary/MemFile.h"
#include "tessary/Strings.h"

#include <string>
#include <vector>

namespace filetest
{

inline std::vector<std::string> Items(const Strings& list)
{
    std::vector<std::string> items;
    for (const String& s : list)
        items.emplace_back(s.c_str());
    return items;
}

// Everything from the position to the end.
inline std::string ReadRest(IxaFile& file)
{
    std::string bytes;
    char chunk[4096];
    while (uint32_t got = file.Read(chunk, sizeof chunk))
        bytes.append(chunk, got);
    return bytes;
}

// An owned memory stream holding bytes, positioned at 0.
inline IxaFilePtr MemOf(const std::string& bytes)
{
    IxaFilePtr file(MemFile::New());
    file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file->Seek(0, IxaFile::kFromStart);
    return file;
}

// A stream over bytes that counts the reads reaching it.
class CountingFile : public IxaFile
{
public:
    static CountingFile* New(const std::string& bytes) { return new CountingFile(bytes); }

    IxaFile* Buffered(uint32_t) override { return this; }
    uint32_t Read(void* buffer, uint32_t n) override
    {
        ++reads;
        bytesRead += n;
        return m_inner->Read(buffer, n);
    }
    uint32_t Write(const void* buffer, uint32_t n) override { return m_inner->Write(buffer, n); }
    int64_t Tell() override { return m_inner->Tell(); }
    int64_t Seek(int64_t offset, int whence) override { return m_inner->Seek(offset, whence); }
    bool Close() override
    {
        delete this;
        return true;
    }
    void* Map(int mode) override { return m_inner->AcquireData(mode); }
    void Unmap() override { m_inner->ReleaseData(); }
    String GetName() const override { return "counting"; }

    int reads = 0;
    uint64_t bytesRead = 0;

private:
    explicit CountingFile(const std::string& bytes) : IxaFile(kRead), m_inner(MemOf(bytes)) {}
    ~CountingFile() override = default;

    IxaFilePtr m_inner;
};

} // namespace filetest
