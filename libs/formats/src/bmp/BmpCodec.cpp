// BmpCodec: description and extensions of the BMP plug-in.
#include "formats/BmpCodec.h"

BmpCodec::BmpCodec() : FileFormatCodecOf("BMP - Windows Bitmap", "bmp;dib") {}

FormatCodec* BmpCodec::New()
{
    return new BmpCodec();
}
