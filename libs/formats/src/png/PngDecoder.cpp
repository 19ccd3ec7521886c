// PngDecoder: signature, header with resolution and ICC profile, rows read
// one by one, interlaced images read whole when the decoder is opened.
#include "formats/PngCodec.h"

#include "formats/FormatMessages.h"
#include "png/PngFormats.h"
#include "png/PngLib.h"
#include "shared/CodecTexts.h"
#include "shared/LibraryCallbacks.h"
#include "shared/PixelsPerMetre.h"
#include "shared/StartPosition.h"
#include "tessary/IxaFile.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Opens a PNG in stages and then hands out its lines. ReadHeader checks the signature, lets
// PngReader parse the chunks, turns colour type and depth into a pixel format, and records size,
// resolution and ICC profile. If lines are wanted it sets the transformations and calls
// PrepareLines, which decodes an interlaced image whole into m_image. ReadLineRaw then copies from
// m_image or, without one, pulls the next row from m_reader, so ReadHeader has to succeed in a
// line-reading mode first.
constexpr int kPngUnitMetre = 1;

} // namespace

PngDecoder::PngDecoder() = default;

PngDecoder::~PngDecoder() = default;

bool PngDecoder::ReadHeader(int mode)
{
    if (!m_file)
        return false;
    m_reader.reset();
    m_image = nullptr;
    // A signature check reads from wherever the file stands; the other modes go back to m_start
    // first, because an earlier check may have moved the position.
    if (mode != kCheckSignature && !RewindToStart(*m_file, m_start))
        return Report(kFormatLevelError, kTextFileSeekFailure);
    uint8_t signature[8];
    if (m_file->Read(signature, 8) != 8)
        return Report(kFormatLevelError, kTextFileTruncated);
    if (!IsPngSignature(signature))
        return Report(kFormatLevelError, kTextUnknownHeader);
    if (mode == kCheckSignature)
        return true;

    m_reader = std::make_unique<PngReader>(*m_file, ReportLibraryMessage, this);
    if (!m_reader->ReadInfo())
        return Report(kFormatLevelError, m_reader->LastError());
    const PngLayout layout =
        PngDecodeLayout(m_reader->ColorType(), m_reader->BitDepth(), m_reader->HasTransparency());
    if (!layout.format.IsValid())
        return Report(kFormatLevelError, kTextUnknownImageType);

    // Both stay 0 when there is no pHYs chunk or its unit is not the metre, since such values give
    // only an aspect ratio.
    double x = 0, y = 0;
    uint32_t px = 0, py = 0;
    int unit = 0;
    if (m_reader->GetPhysicalSize(px, py, unit) && unit == kPngUnitMetre)
    {
        x = PixelsPerMetreToDpi(px);
        y = PixelsPerMetreToDpi(py);
    }
    if (!SetImageSize(m_reader->Width(), m_reader->Height(), layout.format))
        return false;
    SetResolution(kUnitDotsPerInch, kUnitDotsPerInch, x, y);

    std::vector<uint8_t> icc;
    std::string name;
    if (m_reader->GetIccProfile(icc, name) &&
        !m_info->SetIccProfile(icc.data(), static_cast<uint32_t>(icc.size()), name.c_str()))
        return Report(kFormatLevelError, kTextOutOfMemory);

    if (mode < kPrepareLines)
    {
        // Header-only modes drop the reader here, so a later ReadLineRaw finds neither m_image nor
        // m_reader and answers false.
        m_reader.reset();
        return true;
    }
    if (!m_reader->SetTransforms(layout.transforms))
        return Report(kFormatLevelError, m_reader->LastError());
    return PrepareLines();
}

bool PngDecoder::PrepareLines()
{
    // The row size counts only after SetTransforms: a palette image 100 pixels wide has at most
    // 100 bytes a row in the file but 300 once expanded to BGR24.
    m_rowBytes = m_reader->RowBytes();
    // The transformed rows must be exactly the decoder's lines.
    if (m_rowBytes != m_info->GetBytesPerLine())
        return Report(kFormatLevelError, kTextUnknownImageType);
    if (!m_reader->IsInterlaced())
        return true;
    const uint64_t size = m_rowBytes * m_info->GetHeight();
    m_image = static_cast<uint8_t*>(GetBuffer(size));
    if (!m_image)
        return Report(kFormatLevelError, kTextOutOfMemory);
    if (!m_reader->ReadImage(m_image))
    {
        // The buffer comes from GetBuffer and is not freed here; clearing the pointer keeps
        // ReadLineRaw from serving a half-decoded image.
        m_image = nullptr;
        return Report(kFormatLevelError, m_reader->LastError());
    }
    return true;
}

bool PngDecoder::StartDecoding()
{
    return true;
}

bool PngDecoder::ReadLineRaw(uint32_t index, ImageLine& line)
{
    if (!m_info || index >= m_info->GetHeight() || !line.GetData())
        return false;
    if (m_image)
    {
        std::memcpy(line.GetData(), m_image + index * m_rowBytes, m_rowBytes);
        return true;
    }
    if (!m_reader)
        return false;
    // The reader delivers rows in file order whatever index says, so non-interlaced lines must be
    // asked for from 0 upwards, each once.
    if (!m_reader->ReadRow(line.GetData()))
        return Report(kFormatLevelError, m_reader->LastError());
    return true;
}

void PngDecoder::OnClose(bool)
{
    m_reader.reset();
    m_image = nullptr;
}
