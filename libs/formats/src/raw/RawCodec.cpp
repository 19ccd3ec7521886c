// The camera-raw codec: description, extensions and decoder factory.
#include "formats/LibraryCodecs.h"

#include "raw/RawDecoder.h"

RawCodec::RawCodec() : ReadOnlyFormatCodec("Raw", kCameraRawExtensions) {}

FormatCodec* RawCodec::New()
{
    return new RawCodec();
}

FormatDecoder* RawCodec::NewDecoder() const
{
    return new RawDecoder();
}
