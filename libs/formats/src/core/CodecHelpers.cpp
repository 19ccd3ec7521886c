// Packed-pixel bit order and resolution-unit mappings shared by the codecs.
#include "formats/CodecHelpers.h"

#include "formats/ImageInfo.h"

namespace {

// Reorders pixels smaller than a byte within each byte, optionally inverting them, and translates
// resolution units between the codecs' numberings. ReversePackedPixels fills a 256-entry table
// through ReverseGroups on each call, then maps the buffer in place; ReverseGroups needs 1, 2 or 4
// bits so that whole groups fill the byte.
uint8_t ReverseGroups(uint8_t b, int bits)
{
    uint8_t out = 0;
    const uint8_t mask = static_cast<uint8_t>((1u << bits) - 1);
    // With bits 2, 0x1B (00 01 10 11) becomes 0xE4 (11 10 01 00): the group at shift 0 moves up by
    // 6, the one at shift 6 down to 0.
    for (int shift = 0; shift < 8; shift += bits)
        out |= static_cast<uint8_t>(((b >> shift) & mask) << (8 - bits - shift));
    return out;
}

} // namespace

void ReversePackedPixels(uint8_t* bytes, uint64_t count, int bitsPerPixel, bool invert)
{
    // At other depths the bytes keep their order, and only invert has an effect.
    const bool reverse = bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4;
    uint8_t table[256];
    for (int b = 0; b < 256; ++b) {
        uint8_t v = reverse ? ReverseGroups(static_cast<uint8_t>(b), bitsPerPixel) : static_cast<uint8_t>(b);
        table[b] = invert ? static_cast<uint8_t>(~v) : v;
    }
    for (uint64_t i = 0; i < count; ++i)
        bytes[i] = table[bytes[i]];
}

int ToTiffResolutionUnit(int unit)
{
    return unit == kUnitDotsPerCm ? 3 : 2;
}

int ToInchCmUnit(int unit)
{
    return unit == kUnitDotsPerCm ? 2 : 1;
}

int FromInchCmUnit(int value)
{
    return value == 2 ? kUnitDotsPerCm : kUnitDotsPerInch;
}
