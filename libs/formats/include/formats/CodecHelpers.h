// Small helpers shared by the codecs: packed-pixel bit order and the unit
// codes of the TIFF, JPEG and Photoshop resolution fields.
#pragma once

#include <cstdint>

// Reverses, in each of count bytes, the order of the pixels of bitsPerPixel
// bits (1, 2 or 4; other values leave the bytes alone except for invert);
// with invert every resulting byte is complemented. The system keeps the first
// pixel of a byte in its low bits, BMP and TIFF in the high bits.
void ReversePackedPixels(uint8_t* bytes, uint64_t count, int bitsPerPixel, bool invert);

// TIFF ResolutionUnit for a density unit: 3 (centimetre) for dpcm, else 2 (inch).
int ToTiffResolutionUnit(int unit);
// JPEG/Photoshop unit for a density unit: 2 for dpcm, else 1.
int ToInchCmUnit(int unit);
// Density unit for a JPEG/Photoshop unit value: dpcm for 2, else dpi.
int FromInchCmUnit(int value);
