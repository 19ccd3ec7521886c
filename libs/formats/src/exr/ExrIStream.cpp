// OpenEXR's input stream over a base-library stream.
#include "exr/ExrIStream.h"

#include "tessary/IxaFile.h"

#include <Iex.h>

#include <cstdint>

// Lets the OpenEXR library read from a base-library file, turning short reads and failed seeks
// into exceptions. The file must stay open as long as the stream is used.
ExrIStream::ExrIStream(IxaFile* file) : Imf::IStream(file->GetName().c_str()), m_file(file) {}

bool ExrIStream::read(char c[], int n)
{
    if (n < 0 || m_file->Read(c, static_cast<uint32_t>(n)) != static_cast<uint32_t>(n))
        throw Iex::InputExc("Unexpected end of file.");
    return !m_file->IsEof();
}

uint64_t ExrIStream::tellg()
{
    const int64_t position = m_file->Tell();
    // The result is unsigned, so a negative position becomes 0.
    return position < 0 ? 0 : static_cast<uint64_t>(position);
}

void ExrIStream::seekg(uint64_t pos)
{
    // Larger values would turn negative in the cast.
    if (pos > static_cast<uint64_t>(INT64_MAX) ||
        !m_file->SeekExact(static_cast<int64_t>(pos), IxaFile::kFromStart))
        throw Iex::InputExc("Seek beyond the end of the file.");
}
