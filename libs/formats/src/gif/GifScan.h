// A walk over a GIF's block structure up to the end of its first image,
// without decoding it: the toolkit's decoder is then given only that much
// and only when the first image is well formed and of a plausible size.
#pragma once

#include <cstdint>

class IxaFile;

struct GifFirstImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    int transparentIndex = -1; // from the graphic control block before it; -1 for none
    int64_t dataEnd = 0;       // file offset just after its data (the file's end when cut short)
    bool cutShort = false;     // the file ends inside the image's data
    uint32_t missingBytes = 0; // then: the bytes missing from the data block it ends in
};

enum class GifScanResult
{
    kOk,
    kNotGif,    // no "GIF" signature
    kTruncated, // the file ends before the first image's data starts
    kDamaged,   // a zero size, an invalid code size, no image at all, or far too little data for the size
};

// Scans file from its present position, which it restores. The block rules
// are those of the toolkit's decoder, so both read the same first image.
GifScanResult ScanGifFirstImage(IxaFile* file, GifFirstImage& image);

// The file's bytes from its present position up to the end of the first
// image, in memory, as a single-image GIF87a with a trailer; a cut-off image
// is completed (its last data block filled with zeros, then the end of the
// data). The toolkit's decoder then reads that image only, never meets the
// end of the data where a block length is due, and never sees what follows.
// Null when the file cannot be read; the position is restored.
IxaFile* ExtractFirstGifImage(IxaFile* file, const GifFirstImage& image);
