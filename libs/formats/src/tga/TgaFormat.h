// The Truevision TGA file layout: the 18-byte header, its checks, the pixel
// format it decodes to, and the decoding of the pixel data (uncompressed or
// run-length encoded) into top-down rows.
#pragma once

#include "tessary/PixelFormat.h"

#include <cstdint>

class StreamReader;

constexpr uint32_t kTgaHeaderSize = 18;
// Entries of the decoder's colour table (indices are one byte).
constexpr uint32_t kTgaPaletteEntries = 256;

enum TgaImageKind
{
    kTgaColorMapped = 1,
    kTgaTrueColor = 2,
    kTgaGrey = 3,
};

struct TgaHeader
{
    uint8_t idLength = 0;
    uint8_t colorMapType = 0;
    uint8_t imageType = 0;
    uint16_t mapFirst = 0;
    uint16_t mapLength = 0;
    uint8_t mapEntrySize = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixelDepth = 0;
    uint8_t descriptor = 0;

    int Kind() const { return imageType & 7; }
    bool IsRle() const { return (imageType & 8) != 0; }
    int AlphaBits() const { return descriptor & 15; }
    bool RightToLeft() const { return (descriptor & 0x10) != 0; }
    bool TopDown() const { return (descriptor & 0x20) != 0; }
    // Bytes of one stored pixel.
    uint32_t PixelBytes() const { return (pixelDepth + 7u) / 8u; }
    // Bytes of one stored colour-map entry.
    uint32_t MapEntryBytes() const { return (mapEntrySize + 7u) / 8u; }
};

// The header fields of 18 little-endian bytes.
TgaHeader ParseTgaHeader(const uint8_t* bytes);

// Null when the header passes the checks every TGA must pass; otherwise
// "Unknown header" (empty size) or "Unknown image type" (depth, alpha bits,
// interleaving, colour-map type or image type out of range).
const char* CheckTgaHeader(const TgaHeader& header);

// The pixel format the header decodes to; format none when the combination of
// image kind, depth and alpha bits is not read.
PixelFormat TgaPixelFormat(const TgaHeader& header);

// Fills a colour table of kTgaPaletteEntries 4-byte entries (blue, green, red,
// fourth byte) from the stored map that the reader stands at: entries keep
// their absolute index (first entry on); those beyond the table are skipped,
// indices that the map does not give stay 0. Null or the error text ("Unknown
// image type" for an entry size other than 24 or 32 bits, "File truncated").
const char* ReadTgaColorMap(StreamReader& in, const TgaHeader& header, uint8_t* palette);

// The fewest bytes of pixel data that can describe the image: every pixel
// when uncompressed; with run-length encoding one packet of at most 128
// pixels per started 128 pixels of every row. A file holding fewer is cut
// short, whatever size its header claims.
uint64_t MinimumTgaPixelBytes(const TgaHeader& header);

// Bytes in front of the pixel data: header, image ID and colour map.
uint64_t TgaPixelDataOffset(const TgaHeader& header);

// Decodes the pixel data that the reader stands at into height rows of
// rowBytes (the output format's row size), top row first, honouring the
// header's row and pixel order and its run-length encoding (packets never
// continue into the next row). Colour-mapped pixels become blue, green, red
// bytes from palette. Null or "File truncated".
const char* DecodeTgaPixels(StreamReader& in, const TgaHeader& header, const uint8_t* palette, uint8_t* out,
                            uint64_t rowBytes);

// The header of an uncompressed top-down file of the given size and format
// (10 grey, 20, 21 or 22); false for another format or a size that does not fit.
bool BuildTgaHeader(uint8_t* out, uint32_t width, uint32_t height, PixelFormat format);
