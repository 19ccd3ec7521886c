// PNG colour types and bit depths against the system's pixel formats.
#include "png/PngFormats.h"

#include "png/PngLib.h"

#include <png.h>

// Maps between PNG colour types with bit depths and pixel formats, and picks the libpng
// transformations that bridge the two. PngDecodeLayout starts from what the file holds, and a
// transparency chunk moves grey, RGB and palette images to a format with alpha. PngEncodeLayout
// goes the other way from a pixel format. Both leave the format unset for a combination they do
// not handle, which callers must test before using the other fields, and both add the byte swap
// for 16-bit samples last.
PngLayout PngDecodeLayout(int colorType, int bitDepth, bool hasTransparency)
{
    PngLayout l;
    l.colorType = colorType;
    l.bitDepth = bitDepth;
    switch (colorType)
    {
    case PNG_COLOR_TYPE_GRAY:
        // A transparent grey level becomes alpha, as for palettes; grey below
        // 8 bits then widens to 8.
        if (hasTransparency &&
            (bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16))
        {
            l.transforms = kPngTrnsToAlpha;
            l.format = bitDepth == 16 ? PF_GrayA16 : PF_GrayA8;
            break;
        }
        // Pack swapping only affects depths below 8, where several pixels share a byte; 8 and 16
        // bits pass through it unchanged.
        l.transforms = kPngPackSwap;
        switch (bitDepth)
        {
        case 1:
            l.format = PF_Gray1;
            break;
        case 2:
            l.format = PF_Gray2;
            break;
        case 4:
            l.format = PF_Gray4;
            break;
        case 8:
            l.format = PF_Gray8;
            break;
        case 16:
            l.format = PF_Gray16;
            break;
        default:
            break;
        }
        break;
    case PNG_COLOR_TYPE_RGB:
        // A transparent colour becomes alpha.
        if (bitDepth == 8)
            l = hasTransparency ? PngLayout{PF_ARGB32, kPngBgr | kPngTrnsToAlpha, colorType, bitDepth}
                                : PngLayout{PF_BGR24, kPngBgr, colorType, bitDepth};
        else if (bitDepth == 16)
            l = hasTransparency ? PngLayout{PF_ARGB64, kPngBgr | kPngTrnsToAlpha, colorType, bitDepth}
                                : PngLayout{PF_BGR48, kPngBgr | kPngStripAlpha, colorType, bitDepth};
        // RGB at a depth other than 8 or 16 leaves the format unset, so the decoder refuses the
        // file.
        break;
    case PNG_COLOR_TYPE_PALETTE:
        // Indices expand to colours; a transparency chunk gives them alpha.
        l.transforms = kPngPaletteToRgb | kPngBgr;
        if (hasTransparency)
            l.transforms |= kPngTrnsToAlpha;
        else
            l.transforms |= kPngStripAlpha;
        // The file's depth does not matter here: indices of 1, 2, 4 or 8 bits all expand to 8-bit
        // samples, while bitDepth keeps the file's own value.
        l.format = hasTransparency ? PF_ARGB32 : PF_BGR24;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        if (bitDepth == 8)
            l.format = PF_GrayA8;
        else if (bitDepth == 16)
            l.format = PF_GrayA16;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        l.transforms = kPngBgr;
        if (bitDepth == 8)
            l.format = PF_ARGB32;
        else if (bitDepth == 16)
            l.format = PF_ARGB64;
        break;
    default:
        break;
    }
    // PNG stores 16-bit samples high byte first, so 0x1234 lies in the file as 12 34 and has to
    // become 34 12. The test uses the decoded format's depth, not the file's.
    if (l.format.GetBitsPerSample() == 16)
        l.transforms |= kPngSwap;
    return l;
}

PngLayout PngEncodeLayout(PixelFormat format)
{
    PngLayout l;
    l.format = format;
    l.bitDepth = format.GetBitsPerSample();
    if (format == PF_Gray8 || format == PF_Gray16)
    {
        l.colorType = PNG_COLOR_TYPE_GRAY;
        l.transforms = kPngPackSwap;
    }
    else if (format == PF_GrayA8 || format == PF_GrayA16)
    {
        l.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    }
    else if (format == PF_RGB24)
    {
        // RGB24 already has the file's byte order, so it needs no transformation, unlike the BGR
        // formats below.
        l.colorType = PNG_COLOR_TYPE_RGB;
    }
    else if (format == PF_BGR24 || format == PF_BGR48)
    {
        l.colorType = PNG_COLOR_TYPE_RGB;
        l.transforms = kPngBgr;
    }
    else if (format == PF_ARGB32 || format == PF_ARGB64)
    {
        l.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        l.transforms = kPngBgr;
    }
    else
    {
        // A fresh layout discards the format stored at the top, which is how the caller learns of
        // the refusal.
        return PngLayout();
    }
    if (l.bitDepth == 16)
        l.transforms |= kPngSwap;
    return l;
}
