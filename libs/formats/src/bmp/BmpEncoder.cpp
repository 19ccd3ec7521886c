// BmpEncoder: an uncompressed bottom-up file with rows padded to 4 bytes and,
// for grey images, a grey colour table.
#include "formats/BmpCodec.h"

#include "bmp/BmpFormat.h"
#include "formats/FormatMessages.h"
#include "shared/ByteOrder.h"
#include "shared/CodecTexts.h"

#include <iterator>

namespace
{

// Writes the headers and, for grey, the colour table in Begin, then appends each row in
// EncodeLine. Nothing seeks, so rows must arrive in file order, bottom row first, which IsBottomUp
// announces and the positive height in the headers declares.
const PixelFormat kBmpFormats[] = {PF_Gray8, PF_BGR24, PF_RGB32, PF_ARGB32};

} // namespace

bool BmpEncoder::IsBottomUp() const
{
    return true;
}

int BmpEncoder::GetPixelFormatCount() const
{
    return static_cast<int>(std::size(kBmpFormats));
}

const PixelFormat* BmpEncoder::GetPixelFormats() const
{
    return kBmpFormats;
}

bool BmpEncoder::Begin()
{
    const hv::ImageInfo& info = *m_info;
    uint8_t headers[kBmpWrittenHeaderSize];
    if (!BuildBmpHeaders(headers, info.GetWidth(), info.GetHeight(), info.GetPixelFormat(), info.GetXDpi(),
                         info.GetYDpi()))
        return Report(kFormatLevelError, kTextImageTooLarge);
    if (!WriteAll(headers, sizeof headers))
        return Report(kFormatLevelError, kTextFileWriteError);
    if (info.GetPixelFormat() != PF_Gray8)
        return true;
    uint8_t table[256 * 4];
    // Repeats i in blue, green and red and leaves the fourth byte 0: entry 128 is 0x00808080.
    for (uint32_t i = 0; i < 256; ++i)
        PutU32LE(table + 4 * i, i * 0x010101u);
    return WriteAll(table, sizeof table) ? true : Report(kFormatLevelError, kTextFileWriteError);
}

bool BmpEncoder::EncodeLine(ImageLine& line)
{
    const uint64_t bytes = m_info->GetBytesPerLine();
    // At most 3 bytes, so kZeros suffices: 3 pixels of 24 bits take 9 bytes in a stride of 12,
    // leaving 3.
    const uint64_t padding = BmpStride(m_info->GetWidth(), m_info->GetBitsPerPixel()) - bytes;
    static const uint8_t kZeros[4] = {};
    if (!WriteAll(line.GetData(), bytes) || (padding > 0 && !WriteAll(kZeros, padding)))
        return Report(kFormatLevelError, kTextFileWriteError);
    return true;
}
