// The GIF codec: description, extension and decoder factory.
#include "formats/LibraryCodecs.h"

#include "gif/GifDecoder.h"

GifCodec::GifCodec() : ReadOnlyFormatCodec("GIF - Graphics Interchange Format", "gif") {}

FormatCodec* GifCodec::New()
{
    return new GifCodec();
}

FormatDecoder* GifCodec::NewDecoder() const
{
    return new GifDecoder();
}
