// A file on the local disk, with private memory mapping of the whole file.
// Built on POSIX descriptors so that the base library needs no GUI toolkit.
#pragma once

#include "tessary/IxaFile.h"

#include <cstddef>

class wxIxaFile : public IxaFile
{
public:
    // Opens path (UTF-8) in open mode kCreated (created, replacing an existing
    // file, permissions 0666 before the umask), kRead or kReadWrite (the file
    // must exist). Null when the path is empty, names a folder, a named pipe
    // or a socket (refused without waiting for a peer), or the open fails;
    // nothing is logged.
    static wxIxaFile* Open(const char* path, int mode);

    // A new BufferedFile that owns this file.
    IxaFile* Buffered(uint32_t sizeHint) override;
    // Retries interrupted and partial transfers; an error gives the bytes
    // moved before it (0 when none), never a negative count.
    uint32_t Read(void* buffer, uint32_t n) override;
    uint32_t Write(const void* buffer, uint32_t n) override;
    int64_t Tell() override;
    // -1 for an unknown whence or a position before the start.
    int64_t Seek(int64_t offset, int whence) override;
    // False when the system reports an error on closing (data may be lost).
    bool Close() override;
    // The whole file mapped private (copy-on-write: writes never reach the
    // file), readable, and writable too for kMapWrite. Null for an empty file
    // or a failed mapping. Repeated calls give the same address.
    void* Map(int mode) override;
    void Unmap() override;
    // The path it was opened with.
    String GetName() const override { return m_path; }

    // errno of the last failed operation; 0 when none failed.
    int GetLastError() const { return m_lastError; }

private:
    wxIxaFile(int descriptor, const char* path, int mode);
    ~wxIxaFile() override;

    int m_descriptor;
    String m_path;
    void* m_mapped = nullptr;
    size_t m_mappedLength = 0;
    int m_lastError = 0;
};
