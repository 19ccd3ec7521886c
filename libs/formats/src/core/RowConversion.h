// The format layer's one entry into the base library's row conversion.
#pragma once

#include "formats/ImageInfo.h"

#include <cstdint>

// Converts count pixels from srcFormat into dstFormat; paletted sources are
// expanded through palette (when given). useSourceProfile applies the current
// source ICC profile. False when the destination was not written.
bool ConvertRowThroughPalette(const void* src, void* dst, PixelFormat srcFormat, PixelFormat dstFormat,
                              uint32_t count, const ImagePalette* palette, bool useSourceProfile);
