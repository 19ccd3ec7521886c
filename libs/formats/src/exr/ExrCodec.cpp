// The OpenEXR codec: description, extension and decoder factory.
#include "formats/LibraryCodecs.h"

#include "exr/ExrDecoder.h"

ExrCodec::ExrCodec() : ReadOnlyFormatCodec("EXR - EXR Documents", "exr") {}

FormatCodec* ExrCodec::New()
{
    return new ExrCodec();
}

FormatDecoder* ExrCodec::NewDecoder() const
{
    return new ExrDecoder();
}
