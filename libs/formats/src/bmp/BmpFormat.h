// The Windows bitmap file layout: file and info headers (12, 40 and 56 bytes)
// with their checks, the colour table, the pixel format a file decodes to,
// run-length (RLE8) decoding, the fix-ups of stored rows, and the headers of
// written files.
#pragma once

#include "tessary/PixelFormat.h"

#include <cstdint>
#include <vector>

class IxaFile;
class StreamReader;

enum BmpCompression : uint32_t
{
    kBmpNone = 0,
    kBmpRle8 = 1,
    kBmpRle4 = 2,
    kBmpBitFields = 3,
};

constexpr uint32_t kBmpFileHeaderSize = 14;
// File header plus the 40-byte info header: where written files' tables begin.
constexpr uint32_t kBmpWrittenHeaderSize = 54;

struct BmpHeader
{
    uint32_t dataOffset = 0;
    uint32_t headerSize = 0;
    uint32_t width = 0;  // made positive
    uint32_t height = 0; // made positive
    bool bottomUp = true;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = kBmpNone;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t colorsUsed = 0;
    // Red, green, blue and alpha masks; 0 when not read.
    uint32_t masks[4] = {};
    bool masksRead = false;
};

// Refusal of the 108- and 124-byte headers that this codec does not read.
inline constexpr const char* kTextBmpVersion4Or5 = "BMP files with a version 4 or 5 header are not supported";

// Reads the file header, the info header and the masks that follow it, and
// checks the combination of planes, bits and compression, the size and the
// data offset. The stream is left after the masks. Null or the error text
// ("File truncated", "Unknown header", "Unknown image type", kTextBmpVersion4Or5).
const char* ReadBmpHeader(IxaFile& file, BmpHeader& header);

// Bytes of one stored row: width x bits rounded up to a multiple of 4 bytes.
uint64_t BmpStride(uint32_t width, int bits);

// The colour table of a file of up to 8 bits per pixel as ARGB32 values with
// alpha 0: "colours used" entries (2^bits when 0, at most 2^bits), 4-byte
// entries after a 40- or 56-byte info header, 3-byte entries ending at the
// data offset after a 12-byte one; base is where the file begins in the
// stream. The stream position is restored. Null or the error text ("File
// truncated", "File seek failure").
const char* ReadBmpColorTable(IxaFile& file, int64_t base, const BmpHeader& header,
                              std::vector<uint32_t>& table);

// Whether every entry i of the table is the grey i, i, i.
bool IsBmpGreyRamp(const std::vector<uint32_t>& table);

// The pixel format of the file (grey: an 8-bit file with a grey-ramp table);
// 40-byte headers of 32-bit uncompressed files answer 22 (alpha possible).
PixelFormat BmpPixelFormat(const BmpHeader& header, bool grey);

// Decodes RLE8 data (the reader stands at it) into height rows of rowBytes,
// top row first (the file's first row is the bottom one); the first width
// bytes of every row start cleared, writes outside the image are dropped.
// Null or the error text ("File truncated").
const char* DecodeBmpRle8(StreamReader& in, const BmpHeader& header, uint8_t* out, uint64_t rowBytes);

// Brings one row of width pixels as stored into the pixel format's layout:
// 32-bit bit fields by their masks, the alpha nibble of format 15, the pixel
// order of 1- and 4-bit rows. False for 32-bit masks that are not read.
bool FixBmpRow(const BmpHeader& header, PixelFormat format, uint8_t* row, uint32_t width);

// The 54-byte headers of an uncompressed bottom-up file (formats 10, 20, 21,
// 22) with its resolution in dots per inch; format 10 also announces its
// 256-entry grey table. False when a size field of the file cannot hold the
// image (the file would be corrupt) or the format is not written.
bool BuildBmpHeaders(uint8_t* out, uint32_t width, uint32_t height, PixelFormat format, double xDpi,
                     double yDpi);
