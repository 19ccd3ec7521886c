// A stream being written into a packed data file: a memory stream whose
// contents become an entry of its file system when it is closed.
#pragma once

#include "tessary/IxaFile.h"

class DataFileSys;
class MemFile;

class DataMemFile : public IxaFile
{
public:
    // Writes go to inner (owned); the entry is name in fileSys (not owned).
    DataMemFile(DataFileSys& fileSys, const char* name, MemFile* inner);

    IxaFile* Buffered(uint32_t sizeHint) override;
    uint32_t Read(void* buffer, uint32_t n) override;
    uint32_t Write(const void* buffer, uint32_t n) override;
    int64_t Tell() override;
    int64_t GetSize() override;
    int64_t Seek(int64_t offset, int whence) override;
    // Stores the contents as the entry; false when that failed.
    bool Close() override;
    void* Map(int mode) override;
    void Unmap() override;
    // The entry name.
    String GetName() const override { return m_name; }

private:
    ~DataMemFile() override;

    MemFile* m_inner;
    DataFileSys& m_fileSys;
    String m_name;
};
