// The decoder drivers: open, line reading with pixel conversion, close, probe,
// and the header sanity checks every decoder's size passes.
#include "formats/FormatBase.h"

#include "core/RowConversion.h"
#include "formats/FormatMessages.h"
#include "tessary/IxaFile.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <exception>

namespace {

// 16 GiB of decoded pixels: far beyond any photograph, small enough that a
// header claiming more is refused before a decoder allocates for it.
std::atomic<uint64_t> g_decodeByteLimit{uint64_t(1) << 34};

// Copies count 3-byte pixels swapping the first and third byte (BGR <-> RGB).
void SwapRedBlue24(const uint8_t* src, uint8_t* dst, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i, src += 3, dst += 3) {
        // Saving the first byte lets the swap work even when src and dst are the same row.
        const uint8_t first = src[0];
        dst[1] = src[1];
        dst[0] = src[2];
        dst[2] = first;
    }
}

} // namespace

uint64_t GetDecodeByteLimit()
{
    return g_decodeByteLimit.load();
}

uint64_t SetDecodeByteLimit(uint64_t bytes)
{
    // The former limit is returned so that a caller can restore it after a temporary change.
    return g_decodeByteLimit.exchange(bytes);
}

FormatDecoder::~FormatDecoder() = default;

bool FormatDecoder::ReadConvertedLine(ImageLine& line)
{
    // An invalid conversion format means that the decoder produces the announced pixel format
    // itself and can write straight into the target line.
    if (!m_conversionFormat.IsValid())
        return ReadLineRaw(m_linesDone, line);
    // Otherwise the row is decoded at full image width in the decoder's own format, then converted
    // into the target, up to the narrower of the two widths.
    ImageLine raw(m_info->GetWidth(), m_conversionFormat);
    if (!raw.GetData() || !ReadLineRaw(m_linesDone, raw))
        return false;
    return ConvertRowThroughPalette(raw.GetData(), line.GetData(), m_conversionFormat, line.GetPixelFormat(),
                                    std::min(line.GetWidth(), raw.GetWidth()), nullptr, false);
}

bool FormatDecoder::Open()
{
    m_info = std::make_unique<hv::ImageInfo>();
    m_nativeLine.reset();
    m_linesDone = 0;
    m_onCloseDone = false;
    bool ok = false;
    try {
        ok = ReadHeader(kPrepareLines) && StartDecoding();
        // This catches a ReadHeader that reported success without setting a usable size or format,
        // before a line is allocated from those values.
        if (ok && (m_info->GetWidth() == 0 || m_info->GetHeight() == 0 || !m_info->GetPixelFormat().IsValid()))
            ok = Report(kFormatLevelError, "Invalid image header");
        if (ok) {
            m_nativeLine = std::make_unique<ImageLine>(*m_info);
            if (!m_nativeLine->GetData())
                ok = Report(kFormatLevelError, "Out of memory");
        }
    } catch (const std::exception& e) {
        ok = Report(kFormatLevelError, e.what());
    }
    if (!ok) {
        // The state is set before Close, which leaves kFailed alone; otherwise a failed open would
        // end up as kClosed.
        m_state = kFailed;
        Close();
        return false;
    }
    m_state = kOpen;
    return true;
}

bool FormatDecoder::ReadLine(ImageLine& line)
{
    // Close drops both objects, so reading after Close or after a failed Open ends here. A refused
    // call does not count as a line.
    if (!m_info || !m_nativeLine || m_linesDone >= m_info->GetHeight() || !line.GetData())
        return false;
    const PixelFormat native = m_nativeLine->GetPixelFormat();
    const PixelFormat wanted = line.GetPixelFormat();
    bool ok = false;
    try {
        // Decoding straight into the caller's line needs room for the whole row as well as the
        // same format. A narrower line goes through m_nativeLine, so the decoder cannot write past
        // its end.
        if (wanted == native && line.GetWidth() >= m_nativeLine->GetWidth()) {
            ok = ReadConvertedLine(line);
        } else if (ReadConvertedLine(*m_nativeLine)) {
            // A caller's line narrower than the image gets its first pixels only.
            const uint32_t count = std::min(line.GetWidth(), m_nativeLine->GetWidth());
            const uint8_t* src = m_nativeLine->GetData();
            ok = true;
            // The cheaper routes come first: a plain copy for equal formats, a byte swap for 20 to
            // 19, and the general converter for the rest. The image's palette is passed only when
            // the decoded format is paletted.
            if (wanted == native)
                std::memcpy(line.GetData(), src, ImageLine::RowBytes(count, native));
            else if (wanted == 19 && native == 20)
                SwapRedBlue24(src, line.GetData(), count);
            else if (native.IsPaletted())
                ok = ConvertRowThroughPalette(src, line.GetData(), native, wanted, count, m_nativeLine->GetPalette(),
                                              false);
            else
                ok = ConvertRowThroughPalette(src, line.GetData(), native, wanted, count, nullptr, true);
        }
    } catch (const std::exception& e) {
        ok = Report(kFormatLevelError, e.what());
    }
    // A failed row counts too, so the next call asks for the following row and row numbers stay in
    // step with the caller's.
    ++m_linesDone;
    return ok;
}

void FormatDecoder::Close()
{
    m_info.reset();
    m_nativeLine.reset();
    if (m_state != kFailed)
        m_state = kClosed;
    // OnClose runs once per open or attach, although Close may run again, as when DeleteDecoder
    // follows a failed Open. The info and the native line are already gone by then, so an OnClose
    // must not use them.
    if (!m_onCloseDone) {
        m_onCloseDone = true;
        OnClose(false);
    }
}

bool FormatDecoder::Probe()
{
    if (!m_file)
        return false;
    // A mismatch is the normal result when several codecs are tried, so it must not reach the user
    // as an error.
    const bool previous = SetReportMessages(false);
    const int64_t position = m_file->Tell();
    bool ok = false;
    // An exception counts as "not this format". Catching it here also ensures that the reporting
    // switch and the stream position are restored below.
    try {
        ok = ReadHeader(kCheckSignature);
    } catch (const std::exception&) {
        ok = false;
    }
    SetReportMessages(previous);
    m_file->Seek(position, IxaFile::kFromStart);
    return ok;
}

void FormatDecoder::AttachFile(IxaFile* file)
{
    m_file = file;
    m_nativeLine.reset();
    // Probe and ReadImageFileInfo call ReadHeader without Open, so the info object must exist from
    // here on.
    m_info = std::make_unique<hv::ImageInfo>();
    m_linesDone = 0;
    m_onCloseDone = false;
    m_state = kCreated;
}

void FormatDecoder::ResetInfo()
{
    m_info = std::make_unique<hv::ImageInfo>();
}

bool FormatDecoder::SetImageSize(uint32_t width, uint32_t height, PixelFormat format)
{
    // A decoder that needs a conversion format has to set it after this call, which clears the one
    // left from an earlier header.
    m_conversionFormat = PixelFormat();
    if (!m_info)
        m_info = std::make_unique<hv::ImageInfo>();
    char text[200];
    if (width == 0 || height == 0) {
        std::snprintf(text, sizeof text, "Invalid image size %" PRIu32 " x %" PRIu32, width, height);
        return Report(kFormatLevelError, text);
    }
    if (!format.IsValid())
        return Report(kFormatLevelError, "Unsupported pixel format");
    const uint64_t rowBytes = ImageLine::RowBytes(width, format);
    const uint64_t limit = GetDecodeByteLimit();
    // Dividing the limit avoids the overflow that rowBytes * height could cause, and height is
    // known to be non-zero here. With a limit of 2^34 and 65536 rows, a row may take up to 262144
    // bytes.
    if (rowBytes > limit / height) {
        std::snprintf(text, sizeof text,
                      "Image of %" PRIu32 " x %" PRIu32 " pixels is larger than the decode limit of %" PRIu64 " bytes",
                      width, height, limit);
        return Report(kFormatLevelError, text);
    }
    m_info->SetSize(width, height, format);
    // Straight alpha is what PNG, WebP, GIF, TGA and BMP store; a decoder that
    // knows better (TIFF ExtraSamples) sets the kind itself.
    if (m_info->GetAlphaKind() == hv::kAlphaUnknown && format.HasAlpha())
        m_info->SetAlphaKind(hv::kAlphaUnassociated);
    // These defaults replace any density set earlier, so SetResolution must come after the size,
    // as in SetImageSizeAndResolution.
    m_info->SetXResolution(kUnitDotsPerInch, kDefaultDpi);
    m_info->SetYResolution(kUnitDotsPerInch, kDefaultDpi);
    return true;
}

void FormatDecoder::SetResolution(int xUnit, int yUnit, double x, double y)
{
    if (!m_info)
        return;
    // kUnitKeep stands for the unit already stored, which is dots per inch right after
    // SetImageSize. It is resolved before FillMissingResolution, which needs real units.
    if (xUnit == kUnitKeep)
        xUnit = m_info->GetXResolutionUnit();
    if (yUnit == kUnitKeep)
        yUnit = m_info->GetYResolutionUnit();
    FillMissingResolution(x, xUnit, y, yUnit);
    m_info->SetXResolution(xUnit, x);
    m_info->SetYResolution(yUnit, y);
}

bool FormatDecoder::SetImageSizeAndResolution(uint32_t width, uint32_t height, PixelFormat format, double xDpi,
                                              double yDpi)
{
    if (!SetImageSize(width, height, format))
        return false;
    SetResolution(kUnitDotsPerInch, kUnitDotsPerInch, xDpi, yDpi);
    return true;
}

void DeleteDecoder(FormatDecoder*& decoder)
{
    if (!decoder)
        return;
    // The destructor is defaulted and does not call Close, so a plain delete would skip OnClose.
    // The pointer is taken by reference and ends null, which makes a repeated call harmless.
    decoder->Close();
    delete decoder;
    decoder = nullptr;
}
