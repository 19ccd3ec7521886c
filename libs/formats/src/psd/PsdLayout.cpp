// The pixel layout of a Photoshop composite and the export of its rows.
#include "psd/PsdLayout.h"

#include "tessary/PixelFormat.h"

#include <magick/MagickCore.h>

#include <memory>

namespace
{

struct ExceptionDeleter
{
    void operator()(ExceptionInfo* exception) const { DestroyExceptionInfo(exception); }
};

} // namespace

bool DescribePsdImage(const _Image* image, uint32_t fileChannels, PsdLayout& layout)
{
    layout = PsdLayout();
    uint32_t space;
    uint32_t colourChannels;
    switch (image->colorspace)
    {
    case RGBColorspace:
    case scRGBColorspace:
    case sRGBColorspace:
        space = lcmsword::SpaceRGB;
        colourChannels = 3;
        break;
    case LabColorspace:
        space = lcmsword::SpaceLab;
        colourChannels = 3;
        break;
    case CMYKColorspace:
        space = lcmsword::SpaceCMYK;
        colourChannels = 4;
        break;
    default:
        return false;
    }
    // ImageMagick keeps at most an alpha channel beside the colours; the
    // header tells whether the file had more.
    if (fileChannels > colourChannels + 1)
        return false;
    const uint32_t extra = image->matte != MagickFalse ? 1 : 0;
    layout.bytesPerSample = image->depth > 8 ? 2 : 1;
    layout.lcmsWord = space << 16 | colourChannels << 3 | extra << 7 | layout.bytesPerSample;
    if (space == lcmsword::SpaceCMYK)
        layout.channelMap = extra ? "CMYKA" : "CMYK";
    else
        layout.channelMap = extra ? "RGBA" : "RGB";
    layout.xResolution = image->x_resolution;
    layout.yResolution = image->y_resolution;
    layout.resolutionPerCm = image->units == PixelsPerCentimeterResolution;
    return true;
}

bool ExportPsdRow(const _Image* image, const PsdLayout& layout, uint32_t y, uint32_t width, void* out)
{
    std::unique_ptr<ExceptionInfo, ExceptionDeleter> exception(AcquireExceptionInfo());
    if (!exception)
        return false;
    const StorageType type = layout.bytesPerSample == 2 ? ShortPixel : CharPixel;
    // The export reads through its own cache view, and turns ImageMagick's
    // opacity into alpha.
    return ExportImagePixels(image, 0, static_cast<ssize_t>(y), width, 1, layout.channelMap, type, out,
                             exception.get()) != MagickFalse;
}
