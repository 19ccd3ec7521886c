// How the composite of a Photoshop document reaches the system: its pixel
// layout and the export of one row in that layout.
#pragma once

#include <cstdint>

struct _CacheView;
struct _ExceptionInfo;
struct _Image;

struct PsdLayout
{
    uint32_t lcmsWord = 0;       // the row layout (Little CMS pixel type)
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

// Reads rows of a composite in a layout through a cache view of its own, so
// that decoders on several threads can read the same image at once
// (ImageMagick's whole-image accessors share one view per image).
class PsdRowReader
{
public:
    PsdRowReader(const _Image* image, const PsdLayout& layout);
    ~PsdRowReader();
    PsdRowReader(const PsdRowReader&) = delete;
    PsdRowReader& operator=(const PsdRowReader&) = delete;

    // Row y (width pixels) in the layout at out: colour samples in the order
    // of the colour space (R, G, B; L, a, b; C, M, Y, K), then alpha, which is
    // ImageMagick's opacity turned round. False when ImageMagick fails.
    bool Read(uint32_t y, uint32_t width, void* out);

private:
    _CacheView* m_view = nullptr;
    _ExceptionInfo* m_exception = nullptr;
    PsdLayout m_layout;
};
