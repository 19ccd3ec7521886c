// JpgDecoder: signature check, header with resolution, ICC profile and
// metadata, and rows in the system's byte order.
#include "formats/JpgCodec.h"

#include "formats/ExivMetadata.h"
#include "formats/FormatMessages.h"
#include "jpg/JpgDensity.h"
#include "jpg/JpgLib.h"
#include "shared/CodecTexts.h"
#include "shared/LibraryCallbacks.h"
#include "shared/StartPosition.h"
#include "tessary/IxaFile.h"

#include <memory>

// Decodes JPEG files row by row through a JpegReader that ReadHeader creates and OnClose destroys.
// ReadHeader does the work in stages chosen by its mode: signature only, image information, or
// also starting the decompression. Rows can be read only after that last stage, which m_started
// records.
JpgDecoder::JpgDecoder() = default;

JpgDecoder::~JpgDecoder() = default;

bool JpgDecoder::CheckSignature()
{
    uint8_t b[3] = {};
    // These three bytes are consumed here; a full header read first goes back to m_start.
    if (m_file->Read(b, 3) != 3)
        return Report(kFormatLevelError, kTextFileTruncated);
    if (b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF)
        return Report(kFormatLevelError, kTextUnknownHeader);
    return true;
}

bool JpgDecoder::ReadHeader(int mode)
{
    if (!m_file)
        return false;
    if (mode == kCheckSignature)
        return CheckSignature();
    if (!RewindToStart(*m_file, m_start))
        return Report(kFormatLevelError, kTextFileSeekFailure);

    // Cleared before the new reader exists, so a header read that fails later cannot leave rows
    // readable from an earlier start.
    m_started = false;
    // libjpeg keeps what it allocates for one image within the decode limit,
    // which also bounds the coefficient buffers of progressive files.
    m_reader = std::make_unique<JpegReader>(*m_file, ReportLibraryMessage, this, GetDecodeByteLimit());
    if (!m_reader->ReadHeader())
        return false;
    const int components = m_reader->Components();
    if (components != 1 && components != 3 && components != 4)
        return Report(kFormatLevelError, kTextUnknownImageType);

    // Metadata is optional: if it cannot be created or read, decoding goes on without it.
    std::unique_ptr<hvExiv> metadata(hvExiv::New());
    const bool hasMetadata = metadata && metadata->ReadFromFile(m_file);
    const JpegResolution r =
        ResolveJpegResolution(m_reader->DensityUnit(), m_reader->XDensity(), m_reader->YDensity(),
                              hasMetadata ? metadata.get() : nullptr);

    const PixelFormat format = components == 1   ? PixelFormat(PF_Gray8)
                               : components == 3 ? PixelFormat(PF_BGR24)
                                                 : PixelFormat::FromLcmsType(lcmsword::CMYK_8);
    if (!SetImageSize(m_reader->Width(), m_reader->Height(), format))
        return false;
    SetResolution(r.xUnit, r.yUnit, r.x, r.y);
    // The resolution was worked out above, while this object was still held here; release gives up
    // that ownership.
    if (hasMetadata)
        m_info->SetMetadata(metadata.release());

    // A file without a profile is fine, but a profile that cannot be stored fails the whole
    // header.
    const std::vector<uint8_t> icc = m_reader->IccProfile();
    if (!icc.empty() && !m_info->SetIccProfile(icc.data(), static_cast<uint32_t>(icc.size()), "ICC Profile"))
        return Report(kFormatLevelError, kTextOutOfMemory);

    // Modes below kPrepareLines want only the image information, so m_started stays false and
    // ReadLineRaw refuses rows.
    if (mode < kPrepareLines)
        return true;
    if (!m_reader->Start())
        return false;
    m_started = true;
    return true;
}

bool JpgDecoder::StartDecoding()
{
    return true;
}

bool JpgDecoder::ReadLineRaw(uint32_t, ImageLine& line)
{
    if (!m_reader || !m_started || !line.GetData())
        return false;
    uint8_t* row = line.GetData();
    if (!m_reader->ReadRow(row))
        return false;
    if (m_reader->Components() == 4)
    {
        // Adobe stores CMYK inverted; the system keeps ink amounts.
        const uint64_t bytes = uint64_t(m_reader->Width()) * 4;
        // Flipping all bits of a byte gives 255 minus its value, so a stored 230 becomes 25. The
        // row is changed in place, four bytes per pixel.
        for (uint64_t i = 0; i < bytes; ++i)
            row[i] = static_cast<uint8_t>(~row[i]);
    }
    return true;
}

void JpgDecoder::OnClose(bool)
{
    // GiveBackUnread needs the reader, so it has to come before the reset.
    if (m_reader)
        m_reader->GiveBackUnread();
    m_reader.reset();
    m_started = false;
}
