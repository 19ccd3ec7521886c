// How the composite of a Photoshop document reaches the system: its pixel
// layout and the export of one row in that layout.
#pragma once

#include <cstdint>

struct _Image;

struct PsdLayout
{
    uint32_t lcmsWord = 0;       // the row layout (Little CMS pixel type)
    const char* channelMap = ""; // ImageMagick's export map: "RGB", "RGBA", "CMYK" or "CMYKA"
    uint32_t bytesPerSample = 0; // 1 or 2
    double xResolution = 0;
    double yResolution = 0;
    bool resolutionPerCm = false;
};

// The layout of image: RGB (also scRGB and sRGB) and Lab give three colour
// channels, CMYK four; an alpha channel adds one. fileChannels, the header's
// count, may exceed the colour channels by at most one. Depths up to 8 bits
// give 8-bit samples, deeper ones 16-bit samples (ImageMagick holds 16 bits).
// False for any other colour space (grey included) or more extra channels.
bool DescribePsdImage(const _Image* image, uint32_t fileChannels, PsdLayout& layout);

// Exports row y (width pixels) of image in layout into out. False when
// ImageMagick fails.
bool ExportPsdRow(const _Image* image, const PsdLayout& layout, uint32_t y, uint32_t width, void* out);
