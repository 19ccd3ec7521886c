// JpgCodec: description and extensions of the JPEG plug-in.
#include "formats/JpgCodec.h"

JpgCodec::JpgCodec() : FileFormatCodecOf("JPEG - JFIF Compliant", "jpg;jpeg;jpe;jfif;jif") {}

FormatCodec* JpgCodec::New()
{
    return new JpgCodec();
}
