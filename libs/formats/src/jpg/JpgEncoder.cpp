// JpgEncoder: grey, RGB and CMYK files at the save options' quality, with
// density and ICC profile; the metadata is added once the file is closed.
#include "formats/JpgCodec.h"

#include "formats/CodecHelpers.h"
#include "formats/ExivMetadata.h"
#include "formats/FormatMessages.h"
#include "formats/SaveFormatSettings.h"
#include "jpg/JpgDensity.h"
#include "jpg/JpgLib.h"
#include "shared/CodecTexts.h"
#include "shared/LibraryCallbacks.h"
#include "tessary/IxaFile.h"

#include <exiv2/error.hpp>

#include <ctime>
#include <memory>

namespace
{

// Errors of the metadata library in reading or writing the file itself.
bool IsFileError(int code)
{
    switch (code)
    {
    case Exiv2::kerCallFailed:
    case Exiv2::kerDataSourceOpenFailed:
    case Exiv2::kerFileOpenFailed:
    case Exiv2::kerFailedToMapFileForReadWrite:
    case Exiv2::kerFileRenameFailed:
    case Exiv2::kerTransferFailed:
    case Exiv2::kerMemoryTransferFailed:
    case Exiv2::kerImageWriteFailed:
        return true;
    default:
        return false;
    }
}

const PixelFormat kJpgFormats[] = {PF_Gray8, PF_RGB24, PixelFormat::FromLcmsType(lcmsword::CMYK_8),
                                   PF_CMYK32};

// Today's local date as the IPTC digitization date wants it.
std::string Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

} // namespace

JpgEncoder::JpgEncoder() = default;

JpgEncoder::~JpgEncoder() = default;

int JpgEncoder::GetPixelFormatCount() const
{
    return static_cast<int>(std::size(kJpgFormats));
}

const PixelFormat* JpgEncoder::GetPixelFormats() const
{
    return kJpgFormats;
}

bool JpgEncoder::SupportsLargeImages() const
{
    return false;
}

bool JpgEncoder::StoresIccProfile() const
{
    return true;
}

bool JpgEncoder::Begin()
{
    const hv::ImageInfo& info = *m_info;
    const PixelFormat format = info.GetPixelFormat();
    JpegWriter::Settings s;
    s.width = info.GetWidth();
    s.height = info.GetHeight();
    m_cmyk = format.GetColorModel() == CM_CMYK;
    if (format == PF_Gray8)
        s.color = JpegColor::kGrey;
    else if (format == PF_RGB24)
        s.color = JpegColor::kRgb;
    else if (m_cmyk && format.GetBitsPerPixel() == 32)
        s.color = JpegColor::kCmyk;
    else
        return Report(kFormatLevelError, kTextUnknownImageType);
    if (m_cmyk)
        m_cmykRow.resize(uint64_t(s.width) * 4);

    const int unit = info.GetXResolutionUnit();
    s.densityUnit = ToInchCmUnit(unit);
    s.xDensity = ToJfifDensity(info.GetXResolution(unit));
    s.yDensity = ToJfifDensity(info.GetYResolution(unit));
    s.quality = GetSaveFormatSettings().jpegQuality;
    if (CanWriteIccProfile())
    {
        s.icc = info.GetIccProfileData();
        s.iccSize = info.GetIccProfileSize();
    }
    m_writer = std::make_unique<JpegWriter>(WriteLibraryBytes, ReportLibraryMessage, this);
    return m_writer->Begin(s);
}

bool JpgEncoder::EncodeLine(ImageLine& line)
{
    if (!m_writer)
        return false;
    const uint8_t* row = line.GetData();
    if (m_cmyk)
    {
        // The file keeps CMYK inverted, as Adobe writes it.
        for (size_t i = 0; i < m_cmykRow.size(); ++i)
            m_cmykRow[i] = static_cast<uint8_t>(~row[i]);
        row = m_cmykRow.data();
    }
    if (!m_writer->WriteRow(row))
        return false;
    return !IsLastLine() || m_writer->Finish();
}

void JpgEncoder::OnClose(bool closeFile)
{
    m_writer.reset();
    if (!closeFile || !m_file)
        return;
    const String path = m_file->GetName();
    if (!CloseFileOrReport())
    {
        m_state = kFailed;
        return;
    }
    if (m_info && m_linesDone == m_info->GetHeight() && !path.IsEmpty())
        WriteMetadata(path);
}

void JpgEncoder::WriteMetadata(const String& path)
{
    const hv::ImageInfo& info = *m_info;
    const hvMetadata* source = info.GetMetadata();
    const bool cmyk = info.GetPixelFormat().GetColorModel() == CM_CMYK && (!source || !source->HasIptc());
    const bool hasAny = source && (source->HasExif() || source->HasIptc() || source->HasXmp());
    if (!hasAny && !cmyk)
        return;
    std::unique_ptr<hvExiv> metadata;
    try
    {
        metadata.reset(hasAny ? hvExiv::Clone(*source) : hvExiv::New());
        if (!metadata)
            return;
        if (cmyk)
            metadata->GetIptcData()["Iptc.Application2.DigitizationDate"] = Today();
        metadata->UpdateForOutput(info);
    }
    catch (...)
    {
        // Nothing touched the file yet: the image stays as written, without metadata.
        return;
    }
    try
    {
        metadata->WriteToFile(path);
    }
    catch (const Exiv2::AnyError& e)
    {
        // The library rewrites the file in place: after an error in reading
        // or writing it the file may be damaged, so the image counts as not
        // written. Other errors (metadata it cannot encode) leave the image
        // as written, without metadata.
        Report(kFormatLevelError, e.what());
        if (IsFileError(e.code()))
            m_state = kFailed;
    }
    catch (const std::exception& e)
    {
        Report(kFormatLevelError, e.what());
        m_state = kFailed;
    }
}
