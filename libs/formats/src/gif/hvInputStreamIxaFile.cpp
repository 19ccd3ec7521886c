// The toolkit's input stream over a base-library stream.
#include "gif/hvInputStreamIxaFile.h"

#include "tessary/IxaFile.h"

#include <algorithm>

// Lets wxWidgets stream code read from an IxaFile by passing each call on to that file. The class
// keeps no position of its own: reads, seeks and tells all use the file's, so moving the file
// elsewhere moves the stream too. Negative sizes and positions come back as wxInvalidOffset.
hvInputStreamIxaFile::hvInputStreamIxaFile(IxaFile* file) : m_file(file) {}

wxFileOffset hvInputStreamIxaFile::GetLength() const
{
    const int64_t size = m_file->GetSize();
    return size < 0 ? wxInvalidOffset : size;
}

size_t hvInputStreamIxaFile::OnSysRead(void* buffer, size_t size)
{
    size_t done = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (done < size)
    {
        // Each piece is at most 1 GiB so that its length fits 32 bits; a request for 2.5 GiB takes
        // three reads.
        const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(size - done, 1u << 30));
        const uint32_t got = m_file->Read(bytes + done, chunk);
        done += got;
        if (got < chunk)
            break;
    }
    // A request met in full, even one for zero bytes, leaves m_lasterror as it was.
    if (done < size)
        m_lasterror = m_file->IsEof() ? wxSTREAM_EOF : wxSTREAM_READ_ERROR;
    return done;
}

wxFileOffset hvInputStreamIxaFile::OnSysSeek(wxFileOffset pos, wxSeekMode mode)
{
    int whence;
    switch (mode)
    {
    case wxFromStart:
        whence = IxaFile::kFromStart;
        break;
    case wxFromCurrent:
        whence = IxaFile::kFromCurrent;
        break;
    case wxFromEnd:
        whence = IxaFile::kFromEnd;
        break;
    default:
        return wxInvalidOffset;
    }
    const int64_t reached = m_file->Seek(pos, whence);
    return reached < 0 ? wxInvalidOffset : reached;
}

wxFileOffset hvInputStreamIxaFile::OnSysTell() const
{
    const int64_t position = m_file->Tell();
    return position < 0 ? wxInvalidOffset : position;
}
