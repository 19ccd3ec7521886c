// TgaCodec: description and extensions of the TGA plug-in.
#include "formats/TgaCodec.h"

TgaCodec::TgaCodec() : FileFormatCodecOf("TGA - Truevision Targa", "tga;targa;tpic;vda;icb;vst") {}

FormatCodec* TgaCodec::New()
{
    return new TgaCodec();
}
