// A stream's whole contents in memory for as long as the object holds them,
// through the stream's counted mapping (AcquireData / ReleaseData).
#pragma once

#include <cstdint>

class IxaFile;

class FileMapping
{
public:
    FileMapping() = default;
    ~FileMapping() { Release(); }
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // Maps file after releasing any earlier mapping; the file's position is
    // kept. False when the file is empty, cannot tell its size or cannot be mapped.
    bool Map(IxaFile* file);
    // Gives the mapping back; nothing when none is held.
    void Release();

    const uint8_t* Data() const { return m_data; }
    uint64_t Size() const { return m_size; }

private:
    IxaFile* m_file = nullptr;
    const uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
};
