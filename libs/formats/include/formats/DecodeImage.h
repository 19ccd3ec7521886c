// Whole-image decoding into an IxaImage, from a stream or from memory.
#pragma once

#include "tessary/PixelFormat.h"

#include <cstdint>

class IxaFile;
class IxaImage;

// Decodes the file (codec chosen by probing) into a new image of pixelFormat,
// or of the file's own format when pixelFormat is none. The first row that
// cannot be read ends the decoding: the rows after it are left as allocated.
// Null when no codec accepts the file, the decoder cannot open it, or the
// image cannot be held in memory (reported).
IxaImage* DecodeWholeImage(IxaFile* file, PixelFormat pixelFormat);
// The same over size bytes in memory.
IxaImage* DecodeImageFromMemory(const void* data, uint64_t size, PixelFormat pixelFormat);
