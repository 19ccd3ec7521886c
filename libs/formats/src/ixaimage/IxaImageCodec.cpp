// The in-memory image pseudo format.
#include "formats/IxaImageCodec.h"

#include <iterator>

// Stands in for a file format without reading or writing any data: the decoder refuses every
// header, while the encoder accepts each line and drops it.
bool IxaImageDecoder::ReadHeader(int)
{
    return false;
}

bool IxaImageDecoder::StartDecoding()
{
    return true;
}

bool IxaImageDecoder::ReadLineRaw(uint32_t, ImageLine&)
{
    return true;
}

namespace {

// The count and the pointer handed out below both come from this array, so a format added here
// changes them together.
const PixelFormat kIxaImageFormats[] = {PixelFormat(19), PixelFormat(20), PixelFormat(21), PixelFormat(22)};

} // namespace

int IxaImageEncoder::GetPixelFormatCount() const
{
    return static_cast<int>(std::size(kIxaImageFormats));
}

const PixelFormat* IxaImageEncoder::GetPixelFormats() const
{
    return kIxaImageFormats;
}

bool IxaImageEncoder::Begin()
{
    return true;
}

bool IxaImageEncoder::EncodeLine(ImageLine&)
{
    return true;
}

IxaImageCodec::IxaImageCodec()
    : PseudoFormatCodec("IxaImage", "ixaimage")
{
}

FormatCodec* IxaImageCodec::New()
{
    return new IxaImageCodec();
}

FormatDecoder* IxaImageCodec::NewDecoder() const
{
    return new IxaImageDecoder();
}

FormatEncoder* IxaImageCodec::NewEncoder() const
{
    return new IxaImageEncoder();
}
