// Disk files through POSIX descriptors, with private whole-file mappings.
#include "tessary/wxIxaFile.h"

#include "tessary/BufferedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

wxIxaFile::wxIxaFile(int descriptor, const char* path, int mode)
    : IxaFile(mode), m_descriptor(descriptor), m_path(path)
{
}

wxIxaFile::~wxIxaFile()
{
    if (m_mapped)
        munmap(m_mapped, m_mappedLength);
}

wxIxaFile* wxIxaFile::Open(const char* path, int mode)
{
    if (!path || !*path)
        return nullptr;
    // Opened non-blocking so that a named pipe (or a device) never stalls the
    // caller in open(); blocking is switched back on once the type is known.
    constexpr int kFlags = O_CLOEXEC | O_NONBLOCK;
    int descriptor = -1;
    switch (mode)
    {
    case kCreated:
        // Readable too where allowed, so that a new file can be read back or mapped.
        descriptor = ::open(path, O_RDWR | O_CREAT | O_TRUNC | kFlags, 0666);
        if (descriptor < 0 && errno == EACCES)
            descriptor = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | kFlags, 0666);
        break;
    case kRead:
        descriptor = ::open(path, O_RDONLY | kFlags);
        break;
    case kReadWrite:
        descriptor = ::open(path, O_RDWR | kFlags);
        break;
    default:
        return nullptr;
    }
    if (descriptor < 0)
        return nullptr;
    // Folders are no files; pipes and sockets would wait for a peer on every read.
    struct stat info;
    const int flags = fcntl(descriptor, F_GETFL);
    if (fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode) ||
        S_ISSOCK(info.st_mode) || flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        ::close(descriptor);
        return nullptr;
    }
    return new wxIxaFile(descriptor, path, mode);
}

IxaFile* wxIxaFile::Buffered(uint32_t)
{
    return BufferedFile::New(this);
}

uint32_t wxIxaFile::Read(void* buffer, uint32_t n)
{
    uint32_t done = 0;
    while (done < n)
    {
        const ssize_t got = ::read(m_descriptor, static_cast<char*>(buffer) + done, n - done);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            m_lastError = errno;
            break;
        }
        if (got == 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

uint32_t wxIxaFile::Write(const void* buffer, uint32_t n)
{
    uint32_t done = 0;
    while (done < n)
    {
        const ssize_t put = ::write(m_descriptor, static_cast<const char*>(buffer) + done, n - done);
        if (put < 0)
        {
            if (errno == EINTR)
                continue;
            m_lastError = errno;
            break;
        }
        if (put == 0)
        {
            m_lastError = EIO;
            break;
        }
        done += static_cast<uint32_t>(put);
    }
    return done;
}

int64_t wxIxaFile::Tell()
{
    const off_t position = lseek(m_descriptor, 0, SEEK_CUR);
    if (position < 0)
        m_lastError = errno;
    return position;
}

int64_t wxIxaFile::Seek(int64_t offset, int whence)
{
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < kFromStart || whence > kFromEnd)
        return -1;
    const off_t position = lseek(m_descriptor, offset, kWhence[whence]);
    if (position < 0)
        m_lastError = errno;
    return position;
}

bool wxIxaFile::Close()
{
    // close() reports delayed write errors (NFS, quotas); it is not retried on
    // EINTR because the descriptor is released either way on Linux.
    const bool ok = ::close(m_descriptor) == 0;
    delete this;
    return ok;
}

void* wxIxaFile::Map(int mode)
{
    if (m_mapped)
        return m_mapped;
    struct stat info;
    if (fstat(m_descriptor, &info) != 0)
    {
        m_lastError = errno;
        return nullptr;
    }
    if (info.st_size <= 0)
        return nullptr;
    const int protection = PROT_READ | (mode == kMapWrite ? PROT_WRITE : 0);
    void* address =
        mmap(nullptr, static_cast<size_t>(info.st_size), protection, MAP_PRIVATE, m_descriptor, 0);
    if (address == MAP_FAILED)
    {
        m_lastError = errno;
        return nullptr;
    }
    m_mapped = address;
    m_mappedLength = static_cast<size_t>(info.st_size);
    return m_mapped;
}

void wxIxaFile::Unmap()
{
    if (m_mapped)
        munmap(m_mapped, m_mappedLength);
    m_mapped = nullptr;
    m_mappedLength = 0;
}
