// The encoder drivers: open with the output-format choice, line writing with
// pixel conversion, and close.
#include "formats/FormatBase.h"

#include "formats/ChoosePixelFormat.h"
#include "formats/FormatMessages.h"

#include <exception>

bool FormatEncoder::IsBottomUp() const
{
    return false;
}

bool FormatEncoder::SupportsLargeImages() const
{
    return true;
}

void FormatEncoder::Finish()
{
}

bool FormatEncoder::Open(IxaFile* file, const hv::ImageInfo& sourceInfo, double scaleX, double scaleY)
{
    m_file = file;
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    m_info.reset();
    // A null file is allowed: the printer writes no file; other encoders then
    // fail their first WriteAll.
    if (!SupportsLargeImages() &&
        (sourceInfo.GetWidth() > kMaxSmallImageSide || sourceInfo.GetHeight() > kMaxSmallImageSide)) {
        Report(kFormatLevelError, "Image is too large for image format");
        CloseFile();
        return false;
    }
    bool ok = false;
    try {
        m_info = std::make_unique<hv::ImageInfo>(sourceInfo);
        m_linesDone = 0;
        ChooseOutputFormat();
        m_closeDone = false;
        ok = Begin();
    } catch (const std::exception& e) {
        ok = Report(kFormatLevelError, e.what());
    }
    // A failed open ends as a failed write does: state failed, file closed,
    // so that a later Close cannot report the encoder as finished.
    m_state = ok ? kOpen : kFailed;
    if (!ok)
        Close(true);
    return ok;
}

void FormatEncoder::ChooseOutputFormat()
{
    m_info->SetPixelFormat(ChoosePixelFormat(GetPixelFormats(), GetPixelFormatCount(), m_info->GetPixelFormat()));
}

bool FormatEncoder::WriteLine(ImageLine& line)
{
    if (m_state != kOpen || !m_info || m_linesDone >= m_info->GetHeight())
        return false;
    bool ok = false;
    try {
        if (!line.GetData() || line.GetWidth() < m_info->GetWidth()) {
            ok = Report(kFormatLevelError, "Output line is shorter than the image");
        } else if (line.GetPixelFormat() != m_info->GetPixelFormat()) {
            ImageLine converted(line, m_info->GetPixelFormat());
            ok = converted.GetData() && converted.GetPixelFormat() == m_info->GetPixelFormat()
                     ? EncodeLine(converted)
                     : Report(kFormatLevelError, "The line cannot be converted to the output pixel format");
        } else {
            ok = EncodeLine(line);
        }
    } catch (const std::exception& e) {
        ok = Report(kFormatLevelError, e.what());
    }
    ++m_linesDone;
    if (!ok) {
        m_state = kFailed;
        Close(true);
    }
    return ok;
}

void FormatEncoder::Close(bool closeFile)
{
    if (m_closeDone) {
        // Closed already (or never opened): only a file still held is closed.
        if (closeFile)
            CloseFile();
        return;
    }
    m_closeDone = true;
    Finish();
    if (m_state != kFailed) {
        m_state = kClosed;
        OnClose(closeFile);
    }
    if (closeFile)
        CloseFile();
    m_info.reset();
}

bool FormatEncoder::CanWriteIccProfile() const
{
    return m_info && m_info->GetIccProfile() &&
           m_info->IsIccProfileCompatible(m_info->GetIccProfileData(), m_info->GetIccProfileSize());
}

bool FormatEncoder::IsLastLine() const
{
    return m_info && static_cast<uint64_t>(m_linesDone) + 1 == m_info->GetHeight();
}

void DeleteEncoder(FormatEncoder*& encoder)
{
    delete encoder;
    encoder = nullptr;
}
