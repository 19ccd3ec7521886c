// TgaEncoder: an uncompressed top-down file of grey, 24-bit or 32-bit pixels.
#include "formats/TgaCodec.h"

#include "formats/FormatMessages.h"
#include "shared/CodecTexts.h"
#include "tga/TgaFormat.h"

#include <iterator>

namespace
{

// Writes the header in Begin and then GetBytesPerLine bytes for each row passed to EncodeLine,
// unchanged and uncompressed. The formats listed here are the ones BuildTgaHeader accepts, so the
// two lists must change together; a format added only here would make Begin fail.
const PixelFormat kTgaFormats[] = {PF_Gray8, PF_BGR24, PF_RGB32, PF_ARGB32};

} // namespace

int TgaEncoder::GetPixelFormatCount() const
{
    return static_cast<int>(std::size(kTgaFormats));
}

const PixelFormat* TgaEncoder::GetPixelFormats() const
{
    return kTgaFormats;
}

bool TgaEncoder::SupportsLargeImages() const
{
    return false;
}

bool TgaEncoder::Begin()
{
    uint8_t header[kTgaHeaderSize];
    // Width and height have 16 bits each in the header, so a side above 65535 fails here.
    if (!BuildTgaHeader(header, m_info->GetWidth(), m_info->GetHeight(), m_info->GetPixelFormat()))
        return Report(kFormatLevelError, kTextImageTooLarge);
    return WriteAll(header, sizeof header) ? true : Report(kFormatLevelError, kTextFileWriteError);
}

bool TgaEncoder::EncodeLine(ImageLine& line)
{
    return WriteAll(line.GetData(), m_info->GetBytesPerLine())
               ? true
               : Report(kFormatLevelError, kTextFileWriteError);
}
