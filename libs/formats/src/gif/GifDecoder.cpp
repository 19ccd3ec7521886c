// GIF files through the toolkit's GIF decoder.
#include "gif/GifDecoder.h"
#include "shared/CodecTexts.h"

#include "gif/GifScan.h"
#include "gif/hvInputStreamIxaFile.h"

#include "formats/FormatMessages.h"
#include "tessary/IxaFile.h"

#include <wx/gifdecod.h>

namespace
{

const char* ScanError(GifScanResult result)
{
    switch (result)
    {
    case GifScanResult::kNotGif:
        return kTextUnknownHeader;
    case GifScanResult::kTruncated:
        return kTextFileTruncated;
    default:
        return kTextUnknownError;
    }
}

} // namespace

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
    if (!m_file)
        return false;
    if (mode == kCheckSignature)
    {
        hvInputStreamIxaFile stream(m_file);
        return wxGIFDecoder().CanRead(stream);
    }
    GifFirstImage first;
    const GifScanResult scan = ScanGifFirstImage(m_file, first);
    if (scan != GifScanResult::kOk)
        return Report(kFormatLevelError, ScanError(scan));
    const PixelFormat format(first.transparentIndex >= 0 ? PF_ARGB32 : PF_BGR24);
    // Sized before decoding: the size limit is applied before the toolkit allocates.
    if (!SetImageSize(first.width, first.height, format))
        return false;

    m_gif = std::make_unique<wxGIFDecoder>();
    m_frame = 0;
    // The toolkit would decode every frame; it is shown the first one only.
    IxaFilePtr firstImage(ExtractFirstGifImage(m_file, first));
    if (!firstImage)
        return Report(kFormatLevelError, kTextFileReadError);
    hvInputStreamIxaFile stream(firstImage.get());
    const wxGIFErrorCode result = m_gif->LoadGIF(stream);
    if ((result != wxGIF_OK && result != wxGIF_TRUNCATED) || m_gif->GetFrameCount() == 0 ||
        m_gif->GetFrameSize(m_frame) != wxSize(static_cast<int>(first.width), static_cast<int>(first.height)))
    {
        m_gif.reset();
        return Report(kFormatLevelError, kTextUnknownError);
    }
    return true;
}

bool GifDecoder::ReadLineRaw(uint32_t index, ImageLine& line)
{
    const PixelFormat format = line.GetPixelFormat();
    if (!m_gif || !m_info || (format != PF_BGR24 && format != PF_ARGB32) || index >= m_info->GetHeight())
        return false;
    const uint32_t width = m_info->GetWidth();
    UnpackGifRow(m_gif->GetData(m_frame) + uint64_t(index) * width, width, m_gif->GetPalette(m_frame),
                 m_gif->GetNcolours(m_frame), m_gif->GetTransparentColourIndex(m_frame), format == PF_ARGB32,
                 line.GetData());
    return true;
}

void GifDecoder::OnClose(bool)
{
    m_gif.reset();
}
