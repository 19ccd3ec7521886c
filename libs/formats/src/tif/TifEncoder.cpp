// TifEncoder: the tags of the chosen format, compression and strips from the
// save options, resolution, ICC profile, rewritten Photoshop resources and
// the embedded metadata, then rows in the file's sample order.
#include "formats/TifCodec.h"

#include "formats/CodecHelpers.h"
#include "formats/ExivMetadata.h"
#include "formats/FormatMessages.h"
#include "formats/SaveFormatSettings.h"
#include "shared/CodecTexts.h"
#include "shared/LibraryCallbacks.h"
#include "tessary/IxaFile.h"
#include "tif/TifFormats.h"
#include "tif/TifIo.h"
#include "tif/TifMetadataWriter.h"
#include "tif/TifPhotoshop.h"

#include <exception>

// The open TIFF handle keeps the client's address as its user pointer, so the client is allocated
// once and stays in place for the encoder's whole life.
TifEncoder::TifEncoder() : m_client(std::make_unique<TifClient>()) {}

TifEncoder::~TifEncoder()
{
    // A failed encoder is closed without OnClose; its file is gone by now.
    m_client->file = nullptr;
    CloseTiff();
}

// Agrees with the alpha rule of TiffCompressionFor, which replaces JPEG by Deflate for such
// formats; the bit depth is tested there only.
bool TifEncoder::SupportsJpegCompression(PixelFormat format)
{
    return !format.HasAlpha();
}

int TifEncoder::GetPixelFormatCount() const
{
    return TiffEncoderFormatCount();
}

const PixelFormat* TifEncoder::GetPixelFormats() const
{
    return TiffEncoderFormats();
}

bool TifEncoder::StoresIccProfile() const
{
    return true;
}

// Clearing m_tiff makes a second call do nothing, so the destructor may run after OnClose without
// closing the handle twice.
void TifEncoder::CloseTiff()
{
    if (!m_tiff)
        return;
    // Everything of a complete file is written by the last row; what a close
    // would add to an incomplete one is of no use, so it stays silent.
    const bool previous = SetReportMessages(false);
    TIFFClose(m_tiff);
    SetReportMessages(previous);
    m_tiff = nullptr;
}

// The client is filled in before the open because libtiff already writes the file header through
// it while opening. Tags come next and metadata last. On failure m_tiff may remain open, and the
// destructor then closes it.
bool TifEncoder::Begin()
{
    const SaveFormatSettings settings = GetSaveFormatSettings();
    m_client->file = m_file;
    m_client->write = WriteLibraryBytes;
    m_client->message = ReportLibraryMessage;
    m_client->context = this;
    const String name = m_file ? m_file->GetName() : String();
    m_tiff = m_file ? OpenTiffWriter(*m_client, name.c_str(), settings.tiffByteOrder) : nullptr;
    if (!m_tiff)
        return false;
    if (!SetTags())
        return false;
    // Must follow SetTags: it writes the directory ahead of the pixel data, and the space that
    // takes depends on the tags set so far.
    WriteMetadata();
    return true;
}

// Fills the directory without writing it. The only failure returned is a pixel format that has no
// row in the encoder table.
bool TifEncoder::SetTags()
{
    const hv::ImageInfo& info = *m_info;
    const PixelFormat format = info.GetPixelFormat();
    const SaveFormatSettings settings = GetSaveFormatSettings();
    const uint32_t width = info.GetWidth(), height = info.GetHeight();
    TIFFSetField(m_tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(m_tiff, TIFFTAG_IMAGELENGTH, height);
    if (CanWriteIccProfile())
        TIFFSetField(m_tiff, TIFFTAG_ICCPROFILE, info.GetIccProfileSize(), info.GetIccProfileData());
    WritePhotoshopResources();

    TiffEncodeTags tags{};
    if (!TiffTagsForFormat(format, tags))
        return Report(kFormatLevelError, kTextUnknownImageType);
    TIFFSetField(m_tiff, TIFFTAG_BITSPERSAMPLE, tags.bitsPerSample);
    TIFFSetField(m_tiff, TIFFTAG_PHOTOMETRIC, tags.photometric);
    TIFFSetField(m_tiff, TIFFTAG_SAMPLESPERPIXEL, tags.samplesPerPixel);

    const uint16_t compression = TiffCompressionFor(settings.tiffCompression, format, width, height);
    // Set before the quality, because JPEGQUALITY is a pseudo-tag that libtiff knows only once the
    // JPEG codec has been selected.
    TIFFSetField(m_tiff, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_JPEG)
        TIFFSetField(m_tiff, TIFFTAG_JPEGQUALITY, settings.tiffJpegQuality);
    TIFFSetField(m_tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // The strip height depends on the compression finally chosen, not on the option. For lines of
    // 3000 bytes it is 2 rows, or 8 with JPEG.
    TIFFSetField(m_tiff, TIFFTAG_ROWSPERSTRIP,
                 TiffRowsPerStrip(info.GetBytesPerLine(), compression == COMPRESSION_JPEG));

    // TIFF has a single ResolutionUnit for both axes, so the vertical resolution is also asked for
    // in the horizontal unit.
    const int unit = info.GetXResolutionUnit();
    TIFFSetField(m_tiff, TIFFTAG_XRESOLUTION, info.GetXResolution(unit));
    TIFFSetField(m_tiff, TIFFTAG_YRESOLUTION, info.GetYResolution(unit));
    // Samples are interleaved, which is why EncodeLine can hand over a whole row with sample
    // number 0.
    TIFFSetField(m_tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(m_tiff, TIFFTAG_RESOLUTIONUNIT, ToTiffResolutionUnit(unit));
    if (format.HasAlpha())
    {
        // Lab is always marked as unassociated alpha. Otherwise kinds 0, 1 and 2 pass through as
        // the TIFF values unspecified, associated and unassociated; a kind such as -1 or 3 becomes
        // unspecified.
        const int kind = info.GetAlphaKind();
        uint16_t extra = format.GetColorModel() == CM_Lab ? EXTRASAMPLE_UNASSALPHA
                         : kind >= 0 && kind <= 2         ? static_cast<uint16_t>(kind)
                                                          : EXTRASAMPLE_UNSPECIFIED;
        // libtiff refuses more extra samples than SamplesPerPixel, so this has to come after that
        // tag. It copies the array, so a local variable is enough.
        TIFFSetField(m_tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    return true;
}

void TifEncoder::WritePhotoshopResources()
{
    const hv::ImageInfo& info = *m_info;
    const PhotoshopResourceBlock* block = info.GetPhotoshopResources();
    if (!block)
        return;
    PhotoshopOutput out;
    out.xDpi = info.GetXDpi();
    out.yDpi = info.GetYDpi();
    out.xUnit = info.GetXResolutionUnit();
    out.yUnit = info.GetYResolutionUnit();
    out.scaleX = GetScaleX();
    out.scaleY = GetScaleY();
    try
    {
        const std::vector<uint8_t> rewritten =
            RewritePhotoshopResources(block->GetData(), block->GetSize(), out);
        // An empty result leaves the tag out altogether. libtiff copies the bytes, so the vector
        // may end with this block.
        if (!rewritten.empty())
            TIFFSetField(m_tiff, TIFFTAG_PHOTOSHOP, static_cast<uint32_t>(rewritten.size()),
                         rewritten.data());
    }
    catch (const std::exception&)
    {
        // A block the metadata library cannot rewrite is left out; the image is saved.
    }
}

void TifEncoder::WriteMetadata()
{
    // The cast gives null both for an image without metadata and for metadata of another class;
    // both take the short path below.
    auto* metadata = dynamic_cast<hvExiv*>(m_info->GetMetadata());
    if (!metadata || !(metadata->HasExif() || metadata->HasIptc() || metadata->HasXmp()))
    {
        // Puts the directory in front of the pixel data. WriteTiffMetadata makes its own
        // checkpoint, so this one belongs to the path without metadata only.
        TIFFCheckpointDirectory(m_tiff);
        return;
    }
    // Comes before the three getters below, so that the data written is the data as updated for
    // this image.
    metadata->UpdateForOutput(*m_info);
    WriteTiffMetadata(m_tiff, metadata->GetExifData(), metadata->GetIptcData(), metadata->GetXmpData());
}

// Converts the caller's buffer in place, so the line no longer holds the system's sample order
// afterwards. The row number is m_linesDone.
bool TifEncoder::EncodeLine(ImageLine& line)
{
    if (!m_tiff)
        return false;
    const PixelFormat format = m_info->GetPixelFormat();
    const uint32_t width = m_info->GetWidth();
    uint8_t* row = line.GetData();
    SwapTiffSampleOrder(row, width, format);
    if (TIFFWriteScanline(m_tiff, row, m_linesDone, 0) < 0)
        return false;
    // The last row also writes the directory, so that a failure there fails the save.
    return !IsLastLine() || TIFFFlush(m_tiff) == 1;
}

void TifEncoder::OnClose(bool)
{
    CloseTiff();
}
