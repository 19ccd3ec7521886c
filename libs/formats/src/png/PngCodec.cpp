// PngCodec: description and extensions of the PNG plug-in.
#include "formats/PngCodec.h"

PngCodec::PngCodec() : FileFormatCodecOf("PNG - Portable Network Graphics", "png;ping") {}

FormatCodec* PngCodec::New()
{
    return new PngCodec();
}
