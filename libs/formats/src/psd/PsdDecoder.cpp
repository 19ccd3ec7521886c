// Photoshop documents through ImageMagick.
#include "psd/PsdDecoder.h"
#include "shared/CodecTexts.h"

#include "formats/ExivMetadata.h"
#include "formats/FormatMessages.h"
#include "tessary/IxaFile.h"

#include <magick/MagickCore.h>

#include <cstring>

// Serves a Photoshop composite as a described image and then as rows. ReadHeader either tests four
// signature bytes or takes the fully decoded document, from which it sets size, pixel format,
// resolution and profile. ReadLineRaw exports rows of that same image through a reader made on the
// first row, so a successful non-signature ReadHeader has to come before it.
bool PsdDecoder::ReadHeader(int mode)
{
    if (!m_file)
        return false;
    if (mode == kCheckSignature)
    {
        uint8_t signature[4];
        if (m_file->Read(signature, 4) < 4)
            return Report(kFormatLevelError, kTextFileTruncated);
        if (std::memcmp(signature, "8BPS", 4) == 0)
            return true;
        return Report(kFormatLevelError, kTextUnknownHeader);
    }

    std::string error;
    std::string warning;
    // The reader's view belongs to the previous document's image, which the next assignment may
    // free, so the reader goes first.
    m_rows.reset();
    m_document = LoadPsdDocument(m_file, error, warning);
    if (!m_document)
        return Report(kFormatLevelError, error.c_str());
    if (!warning.empty())
        Report(kFormatLevelWarning, warning.c_str());
    const Image* image = m_document->GetImage();
    const PsdFileHeader& header = m_document->GetFileHeader();
    // Rows are later requested with the header's width and height, so the decoded image must have
    // exactly that size.
    if (image->columns != header.width || image->rows != header.height ||
        !DescribePsdImage(image, header.channels, m_layout))
        return Report(kFormatLevelError, kTextUnknownImageType);
    if (!SetImageSize(header.width, header.height, PixelFormat::FromLcmsType(m_layout.lcmsWord)))
        return false;
    const int unit = m_layout.resolutionPerCm ? kUnitDotsPerCm : kUnitDotsPerInch;
    SetResolution(unit, unit, m_layout.xResolution, m_layout.yResolution);
    if (const StringInfo* profile = GetImageProfile(image, "icc"))
    {
        // A profile whose length does not fit 32 bits is left out, and the image still opens.
        const size_t length = GetStringInfoLength(profile);
        if (length <= UINT32_MAX)
            m_info->SetIccProfile(GetStringInfoDatum(profile), static_cast<uint32_t>(length), "ICC Profile");
    }
    if (mode >= kReadMetadata)
    {
        // Unreadable metadata does not fail the header; the object is deleted here because it was
        // not handed to m_info.
        hvExiv* metadata = hvExiv::New();
        if (metadata && metadata->ReadFromFile(m_file))
            m_info->SetMetadata(metadata);
        else
            delete metadata;
    }
    return true;
}

bool PsdDecoder::ReadLineRaw(uint32_t index, ImageLine& line)
{
    // The reader writes by m_layout without seeing the buffer's format, so a line of another
    // format must be turned away here.
    if (!m_document || !m_info || index >= m_info->GetHeight() ||
        line.GetPixelFormat() != m_info->GetPixelFormat())
        return false;
    if (!m_rows)
        m_rows = std::make_unique<PsdRowReader>(m_document->GetImage(), m_layout);
    if (!m_rows->Read(index, m_info->GetWidth(), line.GetData()))
        return Report(kFormatLevelError, kTextFileReadError);
    return true;
}

void PsdDecoder::OnClose(bool)
{
    m_rows.reset();
    m_document.reset();
}
