// GIF files through giflib.
#include "gif/GifDecoder.h"
#include "shared/CodecTexts.h"
#include "shared/StartPosition.h"

#include "gif/GifReader.h"

#include "formats/FormatMessages.h"
#include "tessary/IxaFile.h"

#include <cstring>

// Decodes the first image of a GIF into rows of blue, green, red pixels, with alpha when it has a
// transparent index. ReadHeader has a GifReader find the image and, for kPrepareLines, decode all
// its indices, after which the palette becomes a table of 256 ready pixels. ReadLineRaw then only
// looks up one row. m_image is set at the very end of that path, so rows are refused until
// decoding has succeeded.
GifColourTable MakeGifColourTable(const uint8_t* palette, uint32_t colours, int transparentIndex)
{
    GifColourTable table{}; // indices past the palette: black
    for (uint32_t d = 0; d < 256; ++d)
    {
        const uint32_t alpha = static_cast<int>(d) == transparentIndex ? 0 : 0xFF;
        const uint32_t bgr = d < colours ? uint32_t(palette[d * 3 + 2]) | uint32_t(palette[d * 3 + 1]) << 8 |
                                               uint32_t(palette[d * 3]) << 16
                                         : 0;
        // Red 0x10, green 0x20, blue 0x30 give 0xFF102030, which lies in memory as 30 20 10 FF.
        // The transparent entry keeps its colour and loses only its alpha.
        table[d] = bgr | alpha << 24;
    }
    return table;
}

// An index is one byte and the table has 256 entries, so no range check is needed. out must hold 4
// bytes per pixel with alpha, 3 without.
void UnpackGifRow(const uint8_t* indices, uint32_t width, const GifColourTable& table, bool alpha,
                  uint8_t* out)
{
    if (alpha)
    {
        for (uint32_t x = 0; x < width; ++x, out += 4)
            std::memcpy(out, &table[indices[x]], 4); // B, G, R, A in memory order
        return;
    }
    for (uint32_t x = 0; x < width; ++x, out += 3)
    {
        const uint32_t c = table[indices[x]];
        out[0] = static_cast<uint8_t>(c);
        out[1] = static_cast<uint8_t>(c >> 8);
        out[2] = static_cast<uint8_t>(c >> 16);
    }
}

GifDecoder::GifDecoder() = default;
GifDecoder::~GifDecoder() = default;

bool GifDecoder::ReadHeader(int mode)
{
    m_image.reset();
    // Each mode reads from the start, so a signature check can be followed by a full read.
    if (!m_file || !RewindToStart(*m_file, m_start))
        return false;
    if (mode == kCheckSignature)
    {
        char signature[3];
        if (m_file->Read(signature, sizeof signature) < sizeof signature)
            return Report(kFormatLevelError, kTextFileTruncated);
        return std::memcmp(signature, "GIF", 3) == 0 || Report(kFormatLevelError, kTextUnknownHeader);
    }
    GifReader reader(m_file);
    auto image = std::make_unique<GifFirstImage>();
    const auto failure = [&](GifReadStatus status)
    {
        switch (status)
        {
        case GifReadStatus::kNotGif:
            return Report(kFormatLevelError, kTextUnknownHeader);
        case GifReadStatus::kTruncated:
            return Report(kFormatLevelError, kTextFileTruncated);
        default:
            return Report(kFormatLevelError, reader.GetError().c_str());
        }
    };
    const GifReadStatus header = reader.ReadFirstImage(*image);
    if (header != GifReadStatus::kOk)
        return failure(header);
    // Sized before decoding: the decode limit applies before the indices are allocated.
    if (!SetImageSize(image->width, image->height, image->transparentIndex >= 0 ? PF_ARGB32 : PF_BGR24))
        return false;
    // In the other modes m_image stays empty and ReadLineRaw returns false.
    if (mode != kPrepareLines)
        return true;
    const GifReadStatus data = reader.DecodeIndices(*image);
    // This status also covers a failed allocation of the indices. A truncated image goes on with
    // the rows it has.
    if (data == GifReadStatus::kDamaged)
        return failure(data);
    if (data == GifReadStatus::kTruncated)
        Report(kFormatLevelWarning, kTextFileTruncated);
    m_colours = MakeGifColourTable(image->palette.data(), static_cast<uint32_t>(image->palette.size() / 3),
                                   image->transparentIndex);
    m_image = std::move(image);
    return true;
}

bool GifDecoder::ReadLineRaw(uint32_t index, ImageLine& line)
{
    const PixelFormat format = line.GetPixelFormat();
    if (!m_image || !m_info || format != m_info->GetPixelFormat() || index >= m_image->height)
        return false;
    const uint32_t width = m_image->width;
    // The indices of such a row were never written, so they must not be looked up. In an
    // interlaced image these rows can lie between good ones: 16 rows cut off after the first pass
    // have only rows 0 and 8.
    if (!m_image->rowRead[index])
    {
        std::memset(line.GetData(), 0, ImageLine::RowBytes(width, format));
        return true;
    }
    // Indices are packed one byte per pixel without padding, so row 3 of a 100-pixel image starts
    // at 300.
    UnpackGifRow(m_image->indices.get() + uint64_t(index) * width, width, m_colours, format == PF_ARGB32,
                 line.GetData());
    return true;
}

void GifDecoder::OnClose(bool)
{
    // Enough to refuse further rows; the colour table is rebuilt with the next decode.
    m_image.reset();
}
