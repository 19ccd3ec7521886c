// TifDecoder: signature, directory fields, resolution (tags, raw rationals
// and Photoshop resources), ICC profile, metadata, and rows read line by
// line or band by band through libtiff's RGBA interface.
#include "formats/TifCodec.h"

#include "formats/CodecHelpers.h"
#include "formats/ExivMetadata.h"
#include "formats/FormatMessages.h"
#include "shared/ByteOrder.h"
#include "shared/CodecTexts.h"
#include "shared/LibraryCallbacks.h"
#include "tessary/IxaFile.h"
#include "tif/TifFormats.h"
#include "tif/TifIo.h"
#include "tif/TifMessages.h"
#include "tif/TifPhotoshop.h"
#include "tif/TifRational.h"
#include "tif/TifRgbaBands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{

// A rational that libtiff read as 0 because of a zero denominator: its
// numerator when above 1, else nothing.
double ZeroDenominatorValue(IxaFile& file, TIFF* tif, uint16_t tag)
{
    uint32_t num = 0, den = 0;
    // -1 says that the raw value could not be read or has a proper denominator; the callers turn
    // it into 0.
    if (!ReadTiffRational(file, TIFFCurrentDirOffset(tif), TIFFIsBigEndian(tif) != 0, tag, num, den) ||
        den != 0)
        return -1;
    // 300/0 counts as 300, while 0/0 and 1/0 count as no resolution.
    return num > 1 ? num : 0;
}

// Only for tags that libtiff returns as a single 16-bit value, because it writes through the
// pointer according to the tag's type. The result is 0 when the tag is absent and has no default.
uint16_t FieldDefaulted(TIFF* tif, uint32_t tag)
{
    uint16_t value = 0;
    TIFFGetFieldDefaulted(tif, tag, &value);
    return value;
}

} // namespace

TifDecoder::TifDecoder() : m_client(std::make_unique<TifClient>()) {}

TifDecoder::~TifDecoder()
{
    // The file may be gone by now: the handle is released without it.
    m_client->file = nullptr;
    CloseTiff();
}

void TifDecoder::CloseTiff()
{
    // The bands were begun on this TIFF handle, so they go before it is closed. The scratch row is
    // only forgotten here, not freed.
    m_bands.reset();
    if (m_tiff)
        TIFFClose(m_tiff);
    m_tiff = nullptr;
    m_scanline = nullptr;
}

// Reads four bytes from where the file stands, so a caller that needs the file's beginning must
// seek first. The number 42 has to be stored in the byte order that the first two letters
// announce; BigTIFF files, with 43 there, are refused.
bool TifDecoder::CheckSignature()
{
    uint8_t b[4] = {};
    if (m_file->Read(b, 4) != 4)
        return Report(kFormatLevelError, kTextFileTruncated);
    const bool little = b[0] == 'I' && b[1] == 'I' && GetU16LE(b + 2) == 42;
    const bool big = b[0] == 'M' && b[1] == 'M' && GetU16BE(b + 2) == 42;
    return little || big ? true : Report(kFormatLevelError, kTextUnknownHeader);
}

// Goes as far as mode asks: signature, then fields, resolution and ICC profile, then metadata,
// then preparation for reading rows. It may be called again on the same decoder, so the previous
// handle and route are dropped first.
bool TifDecoder::ReadHeader(int mode)
{
    if (!m_file)
        return false;
    CloseTiff();
    m_rgba = false;
    if (mode == kCheckSignature)
        return CheckSignature();
    // Offsets inside a TIFF count from the start of the file, so reading begins at byte 0 and not
    // at the present position.
    if (!m_file->SeekExact(0, IxaFile::kFromStart))
        return Report(kFormatLevelError, kTextFileSeekFailure);
    if (!CheckSignature())
        return false;

    const String name = m_file->GetName();
    NoteTiffHeaderRead(name.c_str());
    m_client->file = m_file;
    m_client->message = ReportLibraryMessage;
    m_client->context = this;
    m_client->useReportFlag = true;
    m_tiff = OpenTiffReader(*m_client, name.c_str(), GetDecodeByteLimit());
    if (!m_tiff)
        return false;

    uint32_t size = 0;
    void* data = nullptr;
    if (TIFFGetField(m_tiff, TIFFTAG_PHOTOSHOP, &size, &data) && data && size > 0 &&
        !m_info->SetPhotoshopResources(data, size))
        return Report(kFormatLevelError, kTextOutOfMemory);

    uint32_t width = 0, height = 0;
    TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &height);
    const bool planar = FieldDefaulted(m_tiff, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (extraCount != 0 && extra)
        m_info->SetAlphaKind(extra[0]);
    // libtiff has no default for this tag, so without it the value stays 0, which is
    // PHOTOMETRIC_MINISWHITE.
    m_photometric = 0;
    TIFFGetField(m_tiff, TIFFTAG_PHOTOMETRIC, &m_photometric);
    m_samplesPerPixel = FieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL);
    m_bitsPerSample = FieldDefaulted(m_tiff, TIFFTAG_BITSPERSAMPLE);
    m_sampleFormat = FieldDefaulted(m_tiff, TIFFTAG_SAMPLEFORMAT);
    // Samples of undefined type are treated as unsigned integers.
    if (m_sampleFormat == SAMPLEFORMAT_VOID)
        m_sampleFormat = SAMPLEFORMAT_UINT;

    const TiffPixelLayout layout{m_photometric, m_samplesPerPixel, extraCount, m_bitsPerSample,
                                 m_sampleFormat};
    PixelFormat format = TiffDecodeFormat(layout);
    m_rgba = TiffNeedsRgbaRaster(layout, planar, TIFFIsTiled(m_tiff) != 0);
    // On the raster route the lines hold RGB24 whatever the file stores, so this also replaces an
    // invalid format from TiffDecodeFormat.
    if (m_rgba)
        format = PF_RGB24;
    if (!format.IsValid())
        return Report(kFormatLevelError, kTextUnknownImageType);
    if (!SetImageSize(width, height, format))
        return false;
    ReadResolution();

    if (TIFFGetField(m_tiff, TIFFTAG_ICCPROFILE, &size, &data) && data && size > 0 &&
        !m_info->SetIccProfile(data, size, "ICC Profile"))
        return Report(kFormatLevelError, kTextOutOfMemory);

    if (mode == kReadHeader)
        return true;
    std::unique_ptr<hvExiv> metadata(hvExiv::New());
    // Missing or unreadable metadata is no error. Once read, the object is released to m_info.
    if (metadata && metadata->ReadFromFile(m_file))
        m_info->SetMetadata(metadata.release());
    if (mode == kReadMetadata)
        return true;
    return PrepareLines();
}

// Takes the resolution from the TIFF tags first, then lets a Photoshop resource replace it axis by
// axis. The tags count only when the unit is inch or centimetre and both axes are present.
void TifDecoder::ReadResolution()
{
    const uint16_t unit = FieldDefaulted(m_tiff, TIFFTAG_RESOLUTIONUNIT);
    float xf = 0, yf = 0;
    if ((unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER) &&
        TIFFGetField(m_tiff, TIFFTAG_XRESOLUTION, &xf) && TIFFGetField(m_tiff, TIFFTAG_YRESOLUTION, &yf))
    {
        // NaN and infinity become 0 and then go through the same raw lookup as a real 0.
        double x = std::isfinite(xf) ? xf : 0, y = std::isfinite(yf) ? yf : 0;
        if (x == 0)
            x = std::max(0.0, ZeroDenominatorValue(*m_file, m_tiff, TIFFTAG_XRESOLUTION));
        if (y == 0)
            y = std::max(0.0, ZeroDenominatorValue(*m_file, m_tiff, TIFFTAG_YRESOLUTION));
        const int u = unit == RESUNIT_CENTIMETER ? kUnitDotsPerCm : kUnitDotsPerInch;
        SetResolution(u, u, x, y);
    }

    const PhotoshopResourceBlock* block = m_info->GetPhotoshopResources();
    PhotoshopResolution ps;
    if (!block || !ReadPhotoshopResolution(block->GetData(), block->GetSize(), ps))
        return;
    // Noted before FillMissingResolution is given the values to change, so that an axis the
    // resource did not state itself leaves the tag's value in place.
    const bool hasX = ps.x > 0, hasY = ps.y > 0;
    FillMissingResolution(ps.x, ps.xUnit, ps.y, ps.yUnit);
    if (hasX)
        m_info->SetXResolution(ps.xUnit, ps.x);
    if (hasY)
        m_info->SetYResolution(ps.yUnit, ps.y);
}

// Chooses how ReadLineRaw gets its rows: from RGBA bands, straight into the line, or through a
// scratch row. The choice is remembered in m_rgba and m_scanline; a null m_scanline means straight
// into the line.
bool TifDecoder::PrepareLines()
{
    SetTiffReportFlag(true);
    const uint32_t width = m_info->GetWidth(), height = m_info->GetHeight();
    if (m_rgba)
    {
        // One row of tiles or one strip at a time: a small file of repeated
        // tiles would otherwise claim a whole-image raster.
        m_bands = std::make_unique<TifRgbaBands>();
        std::string error;
        if (!m_bands->Begin(m_tiff, GetDecodeByteLimit(), error))
        {
            // With m_rgba set and no bands, ReadLineRaw returns false instead of falling through
            // to the scanline route.
            m_bands.reset();
            return Report(kFormatLevelError, error.c_str());
        }
        return true;
    }
    const PixelFormat format = m_info->GetPixelFormat();
    const uint64_t scanline = static_cast<uint64_t>(TIFFScanlineSize64(m_tiff));
    // Samples wider than the format's (float grey, 24- and 32-bit integers) are scaled from a scratch row.
    const bool scaled = m_bitsPerSample != format.GetBitsPerSample();
    // A file with 4 samples per pixel decoded to a 3-sample format is not direct: its rows are
    // longer than the line and need the scratch row.
    const bool direct = m_samplesPerPixel == format.GetSamplesPerPixel() && !scaled;
    if (direct)
    {
        // libtiff writes the file's row straight into the line: it must be exactly that long.
        return scanline == m_info->GetBytesPerLine() ? true
                                                     : Report(kFormatLevelError, kTextUnknownImageType);
    }
    // CopyFromScanline reads this far into the scratch row: 100 pixels of four 16-bit samples take
    // 800 bytes.
    const uint64_t needed = uint64_t(width) * m_samplesPerPixel * (m_bitsPerSample / 8);
    if (scanline < needed || scanline == 0)
        return Report(kFormatLevelError, kTextUnknownImageType);
    // The file's samples (extra ones included) stay within the decode limit as the image does.
    if (scanline > GetDecodeByteLimit() / height)
        return Report(kFormatLevelError, kTextBeyondDecodeLimit);
    m_scanline = static_cast<uint8_t*>(GetBuffer(scanline));
    return m_scanline ? true : Report(kFormatLevelError, kTextOutOfMemory);
}

bool TifDecoder::StartDecoding()
{
    return true;
}

bool TifDecoder::ReadLineRaw(uint32_t index, ImageLine& line)
{
    if (!m_tiff || !m_info || index >= m_info->GetHeight() || !line.GetData())
        return false;
    uint8_t* out = line.GetData();
    // Band rows are returned as they are, without FixRow's reordering and inversion.
    if (m_rgba)
        return m_bands && m_bands->ReadRow(index, out);
    if (TIFFReadScanline(m_tiff, m_scanline ? m_scanline : out, index, 0) < 0)
        return false;
    if (m_scanline)
        CopyFromScanline(out);
    FixRow(out);
    return true;
}

// Moves one row from the scratch buffer to the line in one of three ways: float grey scaled to 16
// bits, wide integers cut to 16 bits, or samples copied unchanged. Each steps over the file's full
// pixel, so samples the format has no place for are left out.
void TifDecoder::CopyFromScanline(uint8_t* dst) const
{
    const uint32_t width = m_info->GetWidth();
    const PixelFormat format = m_info->GetPixelFormat();
    if (m_sampleFormat == SAMPLEFORMAT_IEEEFP && format == PF_Gray16)
    {
        // Float grey holds fractions of white: 0..1 becomes 0..65535.
        const uint8_t* src = m_scanline;
        const size_t step = m_samplesPerPixel * 4u;
        for (uint32_t x = 0; x < width; ++x, src += step, dst += 2)
        {
            float v;
            std::memcpy(&v, src, 4);
            // Clamping comes before scaling, so the result fits 16 bits: 0.5 gives 32768, 1.0
            // gives 65535.5 and is cut to 65535. NaN would pass through a conversion with no
            // defined result, so it becomes 0.
            const float level = std::isnan(v) ? 0.0f : std::min(1.0f, std::max(0.0f, v)) * 65535.0f + 0.5f;
            const uint16_t sample = static_cast<uint16_t>(level);
            std::memcpy(dst, &sample, 2);
        }
        return;
    }
    const size_t sampleBytes = m_bitsPerSample / 8;
    if (sampleBytes > 2)
    {
        // 24- and 32-bit integers (host byte order after libtiff): their high 16 bits.
        const int samples = format.GetSamplesPerPixel();
        const size_t step = m_samplesPerPixel * sampleBytes;
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < samples; ++c, dst += 2)
            {
                uint32_t v = 0;
                std::memcpy(&v, m_scanline + x * step + c * sampleBytes, sampleBytes);
                // The shift is 8 for three bytes and 16 for four: 0x123456 and 0x12345678 both
                // give 0x1234.
                const uint16_t sample = static_cast<uint16_t>(v >> (8 * sampleBytes - 16));
                std::memcpy(dst, &sample, 2);
            }
        return;
    }
    // With 8-bit samples, 5 in the file and 3 in the format, each pixel copies 3 bytes and
    // advances 5.
    const size_t keep = format.GetSamplesPerPixel() * sampleBytes;
    const size_t step = m_samplesPerPixel * sampleBytes;
    for (uint32_t x = 0; x < width; ++x)
        std::memcpy(dst + x * keep, m_scanline + x * step, keep);
}

// Brings a row from libtiff's layout to that of the pixel format, in place. Formats below 8 bits
// per pixel are finished by ReversePackedPixels, which also gets the min-is-white flag; the others
// have their samples reordered and, where needed, their grey inverted.
void TifDecoder::FixRow(uint8_t* row) const
{
    const uint32_t width = m_info->GetWidth();
    const PixelFormat format = m_info->GetPixelFormat();
    const bool minIsWhite = m_photometric == PHOTOMETRIC_MINISWHITE;
    const int bits = format.GetBitsPerPixel();
    if (bits < 8)
    {
        ReversePackedPixels(row, m_info->GetBytesPerLine(), bits, minIsWhite);
        return;
    }
    SwapTiffSampleOrder(row, width, format);
    // Min-is-white grey kept in an ordinary grey format is inverted here (the
    // 8-bit format without alpha says min-is-white itself).
    if (minIsWhite && (format == PF_GrayA8 || format == PF_Gray16 || format == PF_GrayA16))
    {
        const int sampleBytes = format.GetBitsPerSample() / 8;
        const int pixelBytes = format.GetBytesPerPixel();
        // Only the first sample of each pixel is inverted, so alpha stays as stored. Flipping the
        // bytes singly inverts a 16-bit value in either byte order: 0x1234 becomes 0xEDCB.
        for (uint32_t x = 0; x < width; ++x)
            for (int b = 0; b < sampleBytes; ++b)
                row[uint64_t(x) * pixelBytes + b] ^= 0xFF;
    }
}

void TifDecoder::OnClose(bool)
{
    // The destructor may call this again: CloseTiff sets m_tiff to null, so the handle is not
    // closed twice.
    CloseTiff();
}
