// Which pixel format a PNG colour type and bit depth decode to, with the
// libpng transformations that produce it, and the reverse for writing.
#pragma once

#include "tessary/PixelFormat.h"

struct PngLayout
{
    PixelFormat format;      // none: not read / not written
    unsigned transforms = 0; // PngTransform flags
    int colorType = 0;
    int bitDepth = 0;
};

// The decoded layout of a file; format none for a combination not read. A
// transparency chunk (a palette's alphas, or the one transparent grey level
// or colour) gives the layout an alpha channel.
PngLayout PngDecodeLayout(int colorType, int bitDepth, bool hasTransparency);
// The file layout of a pixel format the encoder accepts; format none otherwise.
PngLayout PngEncodeLayout(PixelFormat format);
