// Exiv2 stream over IxaFile: counts are cut to what the stream holds before
// anything is allocated, and seeks report where they did not arrive.
#include "metadata/IxaFileIo.h"

#include "tessary/IxaFile.h"

#include <exiv2/error.hpp>

#include <algorithm>

namespace {

// One transfer of the stream moves at most 2^32 - 1 bytes; stay well below.
constexpr int64_t kChunk = int64_t(1) << 30;

// Moves count bytes in chunks through step (offset done, bytes wanted) -> bytes
// moved, until done or a chunk comes up short; returns the bytes moved.
template <typename Step>
long Transfer(long count, Step step)
{
    int64_t done = 0;
    while (done < count) {
        const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(count - done, kChunk));
        const uint32_t n = std::min(step(done, want), want);
        done += n;
        if (n < want)
            break;
    }
    return static_cast<long>(done);
}

} // namespace

IxaFileIo::IxaFileIo(IxaFile* file)
    : m_file(file), m_savedPosition(file->Tell())
{
    m_file->Seek(0, IxaFile::kFromStart);
}

IxaFileIo::~IxaFileIo()
{
    munmap();
    m_file->Seek(m_savedPosition, IxaFile::kFromStart);
}

long IxaFileIo::write(const Exiv2::byte* data, long count)
{
    return data ? Transfer(count, [&](int64_t done, uint32_t want) { return m_file->Write(data + done, want); }) : 0;
}

int IxaFileIo::putb(Exiv2::byte data)
{
    return m_file->Write(&data, 1) == 1 ? data : EOF;
}

Exiv2::DataBuf IxaFileIo::read(long count)
{
    const int64_t left = std::max<int64_t>(0, m_file->GetSize() - m_file->Tell());
    const long wanted = static_cast<long>(std::clamp<int64_t>(count, 0, left));
    Exiv2::DataBuf buffer(wanted);
    buffer.size_ = wanted > 0 ? read(buffer.pData_, wanted) : 0;
    return buffer;
}

long IxaFileIo::read(Exiv2::byte* buffer, long count)
{
    return buffer ? Transfer(count, [&](int64_t done, uint32_t want) { return m_file->Read(buffer + done, want); })
                  : 0;
}

int IxaFileIo::getb()
{
    Exiv2::byte b = 0;
    return m_file->Read(&b, 1) == 1 ? b : EOF;
}

int IxaFileIo::seek(long offset, Position origin)
{
    const int whence = origin == cur ? IxaFile::kFromCurrent : origin == end ? IxaFile::kFromEnd : IxaFile::kFromStart;
    return m_file->SeekExact(offset, whence) ? 0 : 1;
}

Exiv2::byte* IxaFileIo::mmap(bool writable)
{
    // The mapping is a read-only view of the decoder's stream.
    if (writable)
        throw Exiv2::Error(Exiv2::kerFailedToMapFileForReadWrite, path(), "read-only stream");
    if (!m_mapped) {
        m_mapped = static_cast<Exiv2::byte*>(m_file->AcquireData(IxaFile::kMapRead));
        if (!m_mapped)
            throw Exiv2::Error(Exiv2::kerCallFailed, path(), "map", "stream cannot be mapped");
    }
    return m_mapped;
}

int IxaFileIo::munmap()
{
    if (m_mapped) {
        m_file->ReleaseData();
        m_mapped = nullptr;
    }
    return 0;
}

long IxaFileIo::tell() const
{
    return static_cast<long>(m_file->Tell());
}

size_t IxaFileIo::size() const
{
    return static_cast<size_t>(std::max<int64_t>(0, m_file->GetSize()));
}

bool IxaFileIo::eof() const
{
    return m_file->IsEof();
}

std::string IxaFileIo::path() const
{
    return m_file->GetName().c_str();
}
