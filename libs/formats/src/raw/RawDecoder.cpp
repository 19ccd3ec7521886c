// Camera raw files through LibRaw.
#include "raw/RawDecoder.h"
#include "shared/CodecTexts.h"

#include "formats/ExivMetadata.h"
#include "formats/FormatMessages.h"

#include <exiv2/exiv2.hpp>

#include <string>

namespace
{

// The developed pixels come out turned upright: the orientation no longer applies.
void EraseOrientation(hvExiv& metadata)
{
    // Exif and XMP can each carry an orientation, and either one left in place could make a viewer
    // turn the upright pixels again. A missing key is skipped, since the end iterator must not be
    // erased.
    Exiv2::ExifData& exif = metadata.GetExifData();
    const auto exifOrientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (exifOrientation != exif.end())
        exif.erase(exifOrientation);
    Exiv2::XmpData& xmp = metadata.GetXmpData();
    const auto xmpOrientation = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    if (xmpOrientation != xmp.end())
        xmp.erase(xmpOrientation);
}

} // namespace

RawDecoder::RawDecoder() = default;
RawDecoder::~RawDecoder() = default;

// Each call starts afresh through OnClose, so the mapping and processor left open by a successful
// signature check are replaced by the next call. In signature mode a refusal returns false without
// a report, as not being a raw file is an ordinary answer there.
bool RawDecoder::ReadHeader(int mode)
{
    if (!m_file)
        return false;
    OnClose(false);
    if (!m_mapping.Map(m_file))
        return mode == kCheckSignature ? false : Report(kFormatLevelError, kTextFileReadError);
    m_raw = std::make_unique<RawProcessor>();
    const int code = m_raw->Open(m_mapping.Data(), static_cast<size_t>(m_mapping.Size()));
    if (!RawProcessor::Accepts(code))
    {
        OnClose(false);
        return mode == kCheckSignature ? false : Report(kFormatLevelError, RawProcessor::ErrorText(code));
    }
    if (mode == kCheckSignature)
        return true;

    uint32_t width;
    uint32_t height;
    int colours;
    m_raw->GetDevelopedSize(width, height, colours);
    // Both counts are announced as PF_RGB48, because CopyRow repeats the sample of a one-colour
    // image three times.
    if (colours != 1 && colours != 3)
        return Report(kFormatLevelError, kTextUnknownImageType);
    if (!SetImageSize(width, height, PF_RGB48))
        return false;
    if (mode >= kReadMetadata)
    {
        hvExiv* metadata = hvExiv::New();
        if (metadata && metadata->ReadFromFile(m_file))
        {
            EraseOrientation(*metadata);
            m_info->SetMetadata(metadata);
        }
        else
            delete metadata;
    }
    return true;
}

// Develop is given the size announced by ReadHeader and fails if the result differs. The index
// check against that height therefore also bounds CopyRow, which checks nothing itself. A row
// fills width * 6 bytes, so 6000 pixels need 36000.
bool RawDecoder::ReadLineRaw(uint32_t index, ImageLine& line)
{
    if (!m_raw || m_failed || !m_info || index >= m_info->GetHeight() ||
        line.GetPixelFormat() != m_info->GetPixelFormat())
        return false;
    if (!m_developed)
    {
        std::string error;
        if (!m_raw->Develop(m_info->GetWidth(), m_info->GetHeight(), error))
        {
            // Later rows then return false at once, without another development or a repeated
            // report, until OnClose clears the flag.
            m_failed = true;
            return Report(kFormatLevelError, error.c_str());
        }
        m_developed = true;
        m_mapping.Release(); // the developed image no longer needs the file's bytes
    }
    m_raw->CopyRow(index, reinterpret_cast<uint16_t*>(line.GetData()));
    return true;
}

void RawDecoder::OnClose(bool)
{
    // The processor may still refer to the mapped bytes if nothing was developed, so it is
    // destroyed before they are released.
    m_raw.reset();
    m_mapping.Release();
    m_developed = false;
    m_failed = false;
}
