// GIF files through giflib.
#include "gif/GifDecoder.h"
#include "shared/CodecTexts.h"
#include "shared/StartPosition.h"

#include "gif/GifReader.h"

#include "formats/FormatMessages.h"
#include "tessary/IxaFile.h"

#include <cstring>

void UnpackGifRow(const uint8_t* indices, uint32_t width, const uint8_t* palette, uint32_t colours,
                  int transparentIndex, bool alpha, uint8_t* out)
{
    const int step = alpha ? 4 : 3;
    for (uint32_t x = 0; x < width; ++x, out += step)
    {
        const uint32_t d = indices[x];
        if (d < colours)
        {
            out[0] = palette[d * 3 + 2];
            out[1] = palette[d * 3 + 1];
            out[2] = palette[d * 3];
        }
        else
            out[0] = out[1] = out[2] = 0;
        if (alpha)
            out[3] = static_cast<int>(d) == transparentIndex ? 0 : 0xFF;
    }
}

GifDecoder::GifDecoder() = default;
GifDecoder::~GifDecoder() = default;

bool GifDecoder::ReadHeader(int mode)
{
    m_image.reset();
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
    if (mode != kPrepareLines)
        return true;
    const GifReadStatus data = reader.DecodeIndices(*image);
    if (data == GifReadStatus::kDamaged)
        return failure(data);
    if (data == GifReadStatus::kTruncated)
        Report(kFormatLevelWarning, kTextFileTruncated);
    m_image = std::move(image);
    return true;
}

bool GifDecoder::ReadLineRaw(uint32_t index, ImageLine& line)
{
    const PixelFormat format = line.GetPixelFormat();
    if (!m_image || !m_info || format != m_info->GetPixelFormat() || index >= m_image->height)
        return false;
    const uint32_t width = m_image->width;
    if (!m_image->rowRead[index])
    {
        std::memset(line.GetData(), 0, ImageLine::RowBytes(width, format));
        return true;
    }
    UnpackGifRow(m_image->indices.get() + uint64_t(index) * width, width, m_image->palette.data(),
                 static_cast<uint32_t>(m_image->palette.size() / 3), m_image->transparentIndex,
                 format == PF_ARGB32, line.GetData());
    return true;
}

void GifDecoder::OnClose(bool)
{
    m_image.reset();
}
