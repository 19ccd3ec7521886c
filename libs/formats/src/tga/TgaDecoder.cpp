// TgaDecoder: header checks, colour map, and the whole image decoded when
// the decoder is opened.
#include "formats/TgaCodec.h"

#include "formats/FormatMessages.h"
#include "shared/CodecTexts.h"
#include "shared/StartPosition.h"
#include "shared/StreamReader.h"
#include "tessary/IxaFile.h"
#include "tga/TgaFormat.h"

#include <cstring>

// Checks a TGA header and, in modes from kPrepareLines up, decodes the whole image into one buffer
// from which ReadLineRaw copies rows. Lower modes stop earlier, after the signature check or once
// size and format are set. m_pixels is cleared at the start and set again only after decoding has
// succeeded, so ReadLineRaw fails until the image is complete.
bool TgaDecoder::ReadHeader(int mode)
{
    if (!m_file)
        return false;
    m_pixels = nullptr;
    if (mode != kCheckSignature && !RewindToStart(*m_file, m_start))
        return Report(kFormatLevelError, kTextFileSeekFailure);
    uint8_t bytes[kTgaHeaderSize];
    if (m_file->Read(bytes, kTgaHeaderSize) != kTgaHeaderSize)
        return Report(kFormatLevelError, kTextFileTruncated);
    const TgaHeader header = ParseTgaHeader(bytes);
    if (const char* error = CheckTgaHeader(header))
        return Report(kFormatLevelError, error);
    if (mode == kCheckSignature)
        return true;

    StreamReader in(*m_file);
    if (!in.Skip(header.idLength))
        return Report(kFormatLevelError, kTextFileSeekFailure);
    uint8_t palette[kTgaPaletteEntries * 4] = {};
    if (header.colorMapType == 1)
    {
        // True-colour and grey files may carry a map too. It is skipped, because the pixel data
        // starts behind it.
        if (header.Kind() == kTgaColorMapped)
        {
            if (const char* error = ReadTgaColorMap(in, header, palette))
                return Report(kFormatLevelError, error);
        }
        else if (!in.Skip(uint64_t(header.mapLength) * header.MapEntryBytes()))
        {
            return Report(kFormatLevelError, kTextFileSeekFailure);
        }
    }
    const PixelFormat format = TgaPixelFormat(header);
    if (!format.IsValid())
        return Report(kFormatLevelError, kTextUnknownImageType);
    if (!SetImageSizeAndResolution(header.width, header.height, format, kDefaultDpi, kDefaultDpi))
        return false;
    if (mode < kPrepareLines)
        return true;

    // A header claiming more pixels than the file can hold allocates nothing.
    const int64_t size = m_file->GetSize();
    // A 100 x 100 uncompressed 24-bit image without ID or map needs 18 + 30000 bytes from m_start
    // on.
    if (size < 0 || uint64_t(size) < m_start + TgaPixelDataOffset(header) + MinimumTgaPixelBytes(header))
        return Report(kFormatLevelError, kTextFileTruncated);
    const uint64_t rowBytes = m_info->GetBytesPerLine();
    uint8_t* pixels = static_cast<uint8_t*>(GetBuffer(rowBytes * header.height));
    if (!pixels)
        return Report(kFormatLevelError, kTextOutOfMemory);
    if (const char* error = DecodeTgaPixels(in, header, palette, pixels, rowBytes))
        return Report(kFormatLevelError, error);
    m_pixels = pixels;
    return true;
}

bool TgaDecoder::StartDecoding()
{
    return true;
}

// Rows can be asked for in any order, since they are all in memory and already top row first.
bool TgaDecoder::ReadLineRaw(uint32_t index, ImageLine& line)
{
    if (!m_pixels || !m_info || index >= m_info->GetHeight() || !line.GetData())
        return false;
    const uint64_t rowBytes = m_info->GetBytesPerLine();
    std::memcpy(line.GetData(), m_pixels + index * rowBytes, rowBytes);
    return true;
}
