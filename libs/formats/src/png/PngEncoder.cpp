// PngEncoder: grey, grey with alpha, RGB and RGBA at 8 and 16 bits, with the
// physical pixel size, the ICC profile and the save options' level.
#include "formats/PngCodec.h"

#include "formats/FormatMessages.h"
#include "formats/SaveFormatSettings.h"
#include "png/PngFormats.h"
#include "png/PngLib.h"
#include "shared/CodecTexts.h"
#include "shared/LibraryCallbacks.h"
#include "shared/PixelsPerMetre.h"

#include <iterator>

namespace
{

// Saves an image as a PNG line by line. Begin turns the pixel format into a file layout, gathers
// resolution, compression level and ICC profile into the writer's settings, and has PngWriter
// write everything before the pixels. EncodeLine passes on each row and ends the file after the
// last one, and OnClose drops the writer.
const PixelFormat kPngFormats[] = {PF_Gray8, PF_Gray16, PF_GrayA8, PF_GrayA16, PF_RGB24,
                                   PF_BGR24, PF_ARGB32, PF_BGR48,  PF_ARGB64};

} // namespace

PngEncoder::PngEncoder() = default;

PngEncoder::~PngEncoder() = default;

int PngEncoder::GetPixelFormatCount() const
{
    return static_cast<int>(std::size(kPngFormats));
}

const PixelFormat* PngEncoder::GetPixelFormats() const
{
    return kPngFormats;
}

bool PngEncoder::StoresIccProfile() const
{
    return true;
}

bool PngEncoder::Begin()
{
    const hv::ImageInfo& info = *m_info;
    const PngLayout layout = PngEncodeLayout(info.GetPixelFormat());
    if (!layout.format.IsValid())
        return Report(kFormatLevelError, kTextUnknownImageType);
    PngWriter::Settings s;
    s.width = info.GetWidth();
    s.height = info.GetHeight();
    s.bitDepth = layout.bitDepth;
    s.colorType = layout.colorType;
    s.transforms = layout.transforms;
    s.xPixelsPerMetre = DpiToPixelsPerMetre(info.GetXDpi());
    s.yPixelsPerMetre = DpiToPixelsPerMetre(info.GetYDpi());
    const int level = GetSaveFormatSettings().pngCompression;
    // Levels 0 to 9 pass unchanged; anything else, such as -1 or 12, becomes 1.
    s.compressionLevel = level >= 0 && level < 10 ? level : 1;
    if (CanWriteIccProfile())
    {
        // The profile bytes are borrowed from the image info, which must keep them until the
        // writer's Begin returns; the name is copied into the settings.
        s.icc = info.GetIccProfileData();
        s.iccSize = info.GetIccProfileSize();
        s.iccName = info.GetIccProfile()->GetDescription().c_str();
        if (s.iccName.empty()) // the chunk needs a name
            s.iccName = "ICC Profile";
    }
    m_writer = std::make_unique<PngWriter>(WriteLibraryBytes, ReportLibraryMessage, this);
    return m_writer->Begin(s);
}

bool PngEncoder::EncodeLine(ImageLine& line)
{
    if (!m_writer || !m_writer->WriteRow(line.GetData()))
        return false;
    // The result of the last line includes writing the end of the file, so a failure there also
    // fails the save.
    return !IsLastLine() || m_writer->Finish();
}

void PngEncoder::OnClose(bool)
{
    // Dropping the writer frees libpng's objects but writes nothing, so a save closed early has no
    // end chunk.
    m_writer.reset();
}
