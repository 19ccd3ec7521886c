// BmpDecoder: headers, colour table, resolution and the rows: uncompressed
// ones read from the file one at a time, RLE8 decoded whole when opened.
#include "formats/BmpCodec.h"

#include "bmp/BmpFormat.h"
#include "formats/CodecHelpers.h"
#include "formats/FormatMessages.h"
#include "shared/CodecTexts.h"
#include "shared/PixelsPerMetre.h"
#include "shared/StartPosition.h"
#include "shared/StreamReader.h"
#include "tessary/IxaFile.h"

#include <cstring>

// Decodes a bitmap in two stages. ReadHeader parses the headers and colour table, settles pixel
// format, size and resolution and, in the modes that ask for it, prepares the palette; ReadLineRaw
// then delivers rows in whatever order they are requested. Uncompressed rows are located by
// arithmetic and read from the file on each call, while RLE8 rows are copied from a buffer that
// PrepareLines filled. Both routes depend on m_header and m_info, so ReadHeader has to succeed
// before a row is read.
BmpDecoder::BmpDecoder() : m_header(std::make_unique<BmpHeader>()) {}

BmpDecoder::~BmpDecoder() = default;

bool BmpDecoder::ReadHeader(int mode)
{
    if (!m_file)
        return false;
    m_pixels = nullptr;
    m_colorTable.clear();
    // The probe reads from where the stream stands; the other modes go back to the start first,
    // and m_start is added to the file offsets computed later.
    if (mode != kCheckSignature && !RewindToStart(*m_file, m_start))
        return Report(kFormatLevelError, kTextFileSeekFailure);
    BmpHeader& h = *m_header;
    if (const char* error = ReadBmpHeader(*m_file, h))
    {
        // Still a BMP to the probe, so that opening it says why it is refused.
        if (mode == kCheckSignature && std::strcmp(error, kTextBmpVersion4Or5) == 0)
            return true;
        return Report(kFormatLevelError, error);
    }
    if (mode == kCheckSignature)
        return true;

    double x = 0, y = 0;
    if (h.headerSize != 12)
    {
        x = PixelsPerMetreToDpi(h.xPelsPerMeter);
        y = PixelsPerMetreToDpi(h.yPelsPerMeter);
    }
    if (const char* error = ReadBmpColorTable(*m_file, m_start, h, m_colorTable))
        return Report(kFormatLevelError, error);
    // Only an 8-bit file can turn grey. Its indices then serve directly as grey values, so the
    // table is dropped.
    const bool grey = h.bitCount == 8 && IsBmpGreyRamp(m_colorTable);
    if (grey)
        m_colorTable.clear();
    const PixelFormat format = BmpPixelFormat(h, grey);
    // The alpha scan below reads from the current position, so this seek has to come before it.
    if (!m_file->SeekExact(m_start + h.dataOffset, IxaFile::kFromStart))
        return Report(kFormatLevelError, kTextFileSeekFailure);
    if (!SetImageSize(h.width, h.height, format))
        return false;
    SetResolution(kUnitDotsPerInch, kUnitDotsPerInch, x, y);
    // A 40-byte header cannot say whether the fourth bytes are alpha: the
    // pixels tell (after the size passed the decode limit).
    const bool alphaUnknown = h.bitCount == 32 && h.headerSize == 40 && h.compression == kBmpNone;
    // BmpPixelFormat answered ARGB32 for such a file. When the scan finds no alpha it becomes
    // RGB32, because alpha 0 in every pixel would otherwise make the whole image transparent.
    if (alphaUnknown && !HasAlphaBytes())
    {
        m_info->SetPixelFormat(PF_RGB32);
        m_info->SetAlphaKind(hv::kAlphaUnknown);
    }
    if (mode < kPrepareLines)
        return true;
    return PrepareLines();
}

bool BmpDecoder::HasAlphaBytes()
{
    const BmpHeader& h = *m_header;
    const uint64_t stride = BmpStride(h.width, 32);
    const uint64_t pixelBytes = uint64_t(h.width) * 4;
    // Through the reader's buffer: a row may be larger than any allocation.
    StreamReader in(*m_file);
    for (uint32_t y = 0; y < h.height; ++y)
    {
        for (uint64_t i = 0; i < stride; ++i)
        {
            uint8_t b = 0;
            // A short file is found again when its rows are read.
            if (!in.ReadByte(b))
                return false;
            // One non-zero fourth byte settles the question, so the scan stops there; an image
            // whose fourth bytes are all 0 is read to its end.
            if (i % 4 == 3 && i < pixelBytes && b != 0)
                return true;
        }
    }
    return false;
}

bool BmpDecoder::PrepareLines()
{
    const BmpHeader& h = *m_header;
    if (ImagePalette* palette = m_info->GetPalette())
    {
        // Indices beyond the file's table show black.
        for (uint32_t i = 0; i < palette->GetEntryCount(); ++i)
            palette->SetEntry(i, i < m_colorTable.size() ? m_colorTable[i] : 0);
    }
    if (h.compression != kBmpRle8)
        return true;
    const uint64_t rowBytes = m_info->GetBytesPerLine();
    uint8_t* pixels = static_cast<uint8_t*>(GetBuffer(rowBytes * h.height));
    if (!pixels)
        return Report(kFormatLevelError, kTextOutOfMemory);
    if (!m_file->SeekExact(m_start + h.dataOffset, IxaFile::kFromStart))
        return Report(kFormatLevelError, kTextFileSeekFailure);
    StreamReader in(*m_file);
    if (const char* error = DecodeBmpRle8(in, h, pixels, rowBytes))
        return Report(kFormatLevelError, error);
    // Set only after a complete decode, so ReadLineRaw refuses RLE8 rows when decoding failed or
    // was not asked for.
    m_pixels = pixels;
    return true;
}

bool BmpDecoder::StartDecoding()
{
    return true;
}

bool BmpDecoder::ReadLineRaw(uint32_t index, ImageLine& line)
{
    const BmpHeader& h = *m_header;
    if (!m_info || index >= h.height || !line.GetData())
        return false;
    const uint64_t rowBytes = m_info->GetBytesPerLine();
    uint8_t* row = line.GetData();
    if (h.compression == kBmpRle8)
    {
        if (!m_pixels)
            return false;
        std::memcpy(row, m_pixels + index * rowBytes, rowBytes);
        return true;
    }
    // In a bottom-up file of 100 rows, image row 0 is stored row 99.
    const uint64_t stored = h.bottomUp ? h.height - 1 - index : index;
    const int64_t offset =
        m_start + h.dataOffset + static_cast<int64_t>(BmpStride(h.width, h.bitCount) * stored);
    // A negative size skips this test and leaves a short file to the read below. Only rowBytes are
    // required, not the full stride, so a last row that lacks its padding is accepted.
    const int64_t size = m_file->GetSize();
    if (size >= 0 && uint64_t(offset) + rowBytes > uint64_t(size))
        return Report(kFormatLevelError, kTextFileTruncated);
    if (!m_file->SeekExact(offset, IxaFile::kFromStart))
        return Report(kFormatLevelError, kTextFileSeekFailure);
    if (m_file->Read(row, static_cast<uint32_t>(rowBytes)) != rowBytes)
        return Report(kFormatLevelError, kTextFileTruncated);
    const PixelFormat format = m_info->GetPixelFormat();
    if (!FixBmpRow(h, format, row, h.width))
        return Report(kFormatLevelError, kTextUnknownImageType);
    if (format.IsPaletted() && format.GetBitsPerPixel() < 8)
        ReversePackedPixels(row, rowBytes, format.GetBitsPerPixel(), false);
    return true;
}

void BmpDecoder::OnClose(bool)
{
    m_colorTable.clear();
    m_pixels = nullptr;
}
