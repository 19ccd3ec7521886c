// WebP still images through libwebp and its demultiplexer.
#include "webp/WebPDecoder.h"
#include "shared/CodecTexts.h"

#include "mapping/FileMapping.h"
#include "webp/WebPContainer.h"

#include "formats/ExivMetadata.h"
#include "formats/FormatMessages.h"
#include "tessary/IxaFile.h"

#include <cstring>

namespace
{

// Works in stages chosen by the mode, each going further than the one before: signature, container
// header, metadata, pixels. The file is mapped into memory once, and the same mapping serves the
// container reader and the pixel decoder. ReadHeader decodes the whole image into the scratch
// buffer, after which ReadLineRaw only copies rows.
constexpr uint32_t kSignatureBytes = 12;

} // namespace

bool WebPDecoder::ReadHeader(int mode)
{
    if (!m_file)
        return false;
    if (mode == kCheckSignature)
    {
        uint8_t head[kSignatureBytes];
        if (m_file->Read(head, kSignatureBytes) < kSignatureBytes)
            return Report(kFormatLevelError, kTextFileTruncated);
        // Bytes 4 to 7 hold the RIFF size and are not compared.
        if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0)
            return true;
        return Report(kFormatLevelError, kTextUnknownHeader);
    }

    FileMapping mapped;
    WebPContainer container;
    if (!mapped.Map(m_file) || !ReadWebPContainer(mapped.Data(), mapped.Size(), container))
        return Report(kFormatLevelError, kTextFileReadError);
    // The size and pixel format must be set before the row length is asked for below, and the
    // alpha choice here must match the one given to DecodeWebPRows.
    if (!SetImageSize(container.width, container.height, container.alpha ? PF_ARGB32 : PF_BGR24))
        return false;
    // The profile belongs to the header (mode kReadHeader), as it does for every format.
    if (!container.iccProfile.empty())
        m_info->SetIccProfile(container.iccProfile.data(), static_cast<uint32_t>(container.iccProfile.size()),
                              "ICC Profile");
    if (mode == kReadHeader)
        return true;

    // Missing or unreadable metadata is no error. The object goes to m_info when it was read and
    // is deleted here otherwise; deleting null is harmless.
    hvExiv* metadata = hvExiv::New();
    if (metadata && metadata->ReadFromFile(m_file))
        m_info->SetMetadata(metadata);
    else
        delete metadata;
    if (mode == kReadMetadata)
        return true;

    m_rowBytes = m_info->GetBytesPerLine();
    const uint64_t bytes = m_rowBytes * m_info->GetHeight();
    // On a platform with 32-bit size_t a large image could exceed the range, so the size is tested
    // before the cast.
    auto* rows = bytes <= SIZE_MAX ? static_cast<uint8_t*>(GetBuffer(static_cast<size_t>(bytes))) : nullptr;
    if (!rows)
        return Report(kFormatLevelError, kTextOutOfMemory);
    if (!DecodeWebPRows(mapped.Data(), mapped.Size(), container.alpha, rows, bytes,
                        static_cast<uint32_t>(m_rowBytes)))
        return Report(kFormatLevelError, kTextFileReadError);
    // Set only after a successful decode; until then ReadLineRaw refuses every row.
    m_rows = rows;
    return true;
}

bool WebPDecoder::ReadLineRaw(uint32_t index, ImageLine& line)
{
    // The format must match because whole rows are copied without conversion.
    if (!m_rows || !m_info || index >= m_info->GetHeight() ||
        line.GetPixelFormat() != m_info->GetPixelFormat())
        return false;
    std::memcpy(line.GetData(), m_rows + index * m_rowBytes, m_rowBytes);
    return true;
}
