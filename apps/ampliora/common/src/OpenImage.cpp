// The open path: codec choice, target allocation, rows decoded straight into
// the target under the progress report.
#include "common/OpenImage.h"

#include "common/ProgressReport.h"
#include "formats/FormatBase.h"
#include "formats/FormatCodec.h"
#include "formats/FormatMessages.h"
#include "tessary/IxaImage.h"
#include "wxts/FormatFileSize.h"
#include "wxts/Translate.h"
#include "wxts/Units.h"

#include <climits>
#include <type_traits>

namespace
{

// Decodes an image file into newly allocated memory, as one IxaImage block or as a LineImage of
// chunks, with one template serving both. DoOpen chooses a decoder, opens it to read the header,
// allocates the target and reads the rows from the top down. Null stands for failure as well as
// for cancelling. The decoder and the progress report are released by scope guards, so early
// returns need no cleanup of their own.
struct DecoderCloser
{
    void operator()(FormatDecoder* decoder) const { DeleteDecoder(decoder); }
};
using DecoderPtr = std::unique_ptr<FormatDecoder, DecoderCloser>;

struct ProgressGuard
{
    ProgressGuard() { BeginProgress(Translate(L"Opening image..."), kProgressCanCancel); }
    ~ProgressGuard() { EndProgress(); }
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;
};

void ReportError(const wxString& text)
{
    ReportFormatError(text.utf8_str());
}

DecoderPtr ChooseDecoder(IxaFile* file, const wxString& sourceKind)
{
    // Without a kind the choice is left to OpenDecoderForFile. A given kind is looked up as an
    // extension, and an unknown one gives null instead of trying the other route.
    if (sourceKind.empty())
        return DecoderPtr(OpenDecoderForFile(file));
    const FormatCodec* codec = FindCodecByExtension(sourceKind.utf8_str());
    return DecoderPtr(codec ? CreateDecoder(codec, file) : nullptr);
}

void ReportOutOfMemory(uint32_t width, uint32_t height, PixelFormat format, bool lines)
{
    const wxString size = FormatFileSize(ComputeImageBytes(width, height, format));
    ReportError(wxString::Format(Translate(L"Out of memory (allocating %s%s, %u x %u pixels)"), size,
                                 lines ? " of lines" : "", width, height));
}

// An IxaImage with unpadded rows, or null when it cannot hold the image.
std::unique_ptr<IxaImage> NewIxaTarget(uint32_t width, uint32_t height, PixelFormat format)
{
    // Worked out in 64 bits, then checked, because IxaImage takes int sizes. Rows are not padded:
    // 5 pixels of 24 bits take 15 bytes, not 16.
    const uint64_t stride = (uint64_t(width) * uint32_t(format.GetBitsPerPixel()) + 7) / 8;
    if (width > INT_MAX || height > INT_MAX || stride > INT_MAX)
        return nullptr;
    return std::unique_ptr<IxaImage>(
        IxaImage::New(int(width), int(height), format, static_cast<int>(stride)));
}

uint8_t* RowOf(const IxaImage& image, uint32_t y)
{
    // The cast keeps the value, since NewIxaTarget refuses heights above INT_MAX.
    return image.GetRow(static_cast<int>(y));
}

uint8_t* RowOf(const LineImage& image, uint32_t y)
{
    return image.GetRow(y);
}

template <class Image> std::unique_ptr<Image> DoOpen(IxaFile* file, const wxString& sourceKind)
{
    DecoderPtr decoder = ChooseDecoder(file, sourceKind);
    if (!decoder)
    {
        ReportError(Translate(L"Unrecognized file format"));
        return nullptr;
    }
    // The driver reports why a header cannot be read; an empty size is refused there.
    if (!decoder->Open())
        return nullptr;

    const hv::ImageInfo& info = *decoder->GetInfo();
    const uint32_t width = info.GetWidth();
    const uint32_t height = info.GetHeight();
    PixelFormat target = info.GetPixelFormat();
    // The target is given no palette, so indexed pixels are widened to colours: a row of 100
    // pixels at 8 bits grows from 100 to 300 bytes.
    if (target.IsPaletted())
        target = PixelFormat(PF_BGR24);

    constexpr bool kLines = std::is_same_v<Image, LineImage>;
    std::unique_ptr<Image> image;
    // Needs if constexpr because the two calls return different pointer types, and only one of
    // them can be assigned to image.
    if constexpr (kLines)
        image = LineImage::Create(width, height, target);
    else
        image = NewIxaTarget(width, height, target);
    if (!image)
    {
        // A size beyond the limits of the image type also ends here and is reported as lack of
        // memory.
        ReportOutOfMemory(width, height, target, kLines);
        return nullptr;
    }

    // Rows are decoded in place: the line views each target row in turn.
    ImageLine line(width, target, RowOf(*image, 0));
    // Starts after the allocation, so a file that is refused early shows no progress.
    ProgressGuard progress;
    for (uint32_t y = 0; y < height; ++y)
    {
        // Set again for each row because the chunks of a LineImage need not lie next to each other
        // in memory.
        line.SetData(RowOf(*image, y));
        // Progress is asked first, so a cancel stops before the row is decoded. With 200 rows the
        // fractions run from 0.005 to 1, and the 1 ends the report just before the last row is
        // read.
        if (!UpdateProgress(double(y + 1) / height) || !decoder->ReadLine(line))
            return nullptr;
    }
    return image;
}

} // namespace

std::unique_ptr<IxaImage> LoadIxaImageFromFile(IxaFile* file, const wxString& sourceKind)
{
    return DoOpen<IxaImage>(file, sourceKind);
}

std::unique_ptr<LineImage> LoadLineImageFromFile(IxaFile* file, const wxString& sourceKind)
{
    return DoOpen<LineImage>(file, sourceKind);
}
