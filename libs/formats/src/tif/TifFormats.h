// TIFF photometric interpretation, samples and bit depth against the
// system's pixel formats: the decoding table and the tags of every format
// the encoder writes, with its compression and strip rules.
#pragma once

#include "tessary/PixelFormat.h"

#include <cstdint>

// What a file's directory says about its pixels.
struct TiffPixelLayout
{
    uint16_t photometric = 0;
    uint16_t samplesPerPixel = 1; // SamplesPerPixel, extra samples included
    uint16_t extraSamples = 0;
    uint16_t bitsPerSample = 1;
    uint16_t sampleFormat = 1; // 1 when absent; 4 (void) counts as 1
};

// The pixel format of the table for a layout, or none.
PixelFormat TiffDecodeFormat(const TiffPixelLayout& layout);

// Whether a file must be read whole as an RGBA raster (delivered as format
// 19): separate planes, tiles or a layout without a format, when the bits
// per sample are 8 (or 16 for RGB).
bool TiffNeedsRgbaRaster(const TiffPixelLayout& layout, bool planar, bool tiled);

// Converts a row between the file's sample order and the format's, in place
// (the same operation both ways): red and blue of formats 22 and 27
// exchanged, the sign bit of Lab's a and b flipped. Other formats are left.
void SwapTiffSampleOrder(uint8_t* row, uint32_t width, PixelFormat format);

// The tags of an encoder format; false for a format the encoder does not write.
struct TiffEncodeTags
{
    uint16_t bitsPerSample;
    uint16_t photometric;
    uint16_t samplesPerPixel;
};
bool TiffTagsForFormat(PixelFormat format, TiffEncodeTags& tags);

// The formats the encoder accepts, in preference order.
const PixelFormat* TiffEncoderFormats();
int TiffEncoderFormatCount();

// The Compression tag for the save options' choice (TiffCompressionChoice):
// JPEG only for 8 bits per sample (Deflate when there is alpha), Deflate for
// an uncompressed image of more than 0x7FFF0000 bytes.
uint16_t TiffCompressionFor(int choice, PixelFormat format, uint32_t width, uint32_t height);

// RowsPerStrip: strips of about 8 KiB, at least one row, a multiple of 8
// rows with JPEG.
uint32_t TiffRowsPerStrip(uint64_t rowBytes, bool jpeg);
