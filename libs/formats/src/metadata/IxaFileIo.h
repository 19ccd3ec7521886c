// An Exiv2 input/output object over the system's own stream, so that the
// metadata library reads exactly the bytes the decoder reads, and only those.
#pragma once

#include <exiv2/basicio.hpp>

#include <cstdint>
#include <string>

class IxaFile;

class IxaFileIo : public Exiv2::BasicIo
{
public:
    // Remembers the stream's position and moves it to the start.
    explicit IxaFileIo(IxaFile* file);
    // Releases a mapping and moves the stream back to the remembered position.
    ~IxaFileIo() override;

    int open() override { return 0; }
    int close() override { return 0; }
    long write(const Exiv2::byte* data, long count) override;
    long write(Exiv2::BasicIo&) override { return 0; }
    int putb(Exiv2::byte data) override;
    // At most the bytes left in the stream are allocated and read.
    Exiv2::DataBuf read(long count) override;
    long read(Exiv2::byte* buffer, long count) override;
    int getb() override;
    void transfer(Exiv2::BasicIo&) override {}
    // 0 when the position reached is the one asked for, else 1.
    int seek(long offset, Position origin) override;
    // The stream's contents, read-only; asking for writable memory throws.
    Exiv2::byte* mmap(bool writable = false) override;
    int munmap() override;
    long tell() const override;
    size_t size() const override;
    bool isopen() const override { return true; }
    int error() const override { return m_file ? 0 : 1; }
    bool eof() const override;
    std::string path() const override;
    void populateFakeData() override {}

private:
    IxaFile* m_file;
    int64_t m_savedPosition;
    Exiv2::byte* m_mapped = nullptr;
};
