// The WebP codec: description, extension and decoder factory.
#include "formats/LibraryCodecs.h"

#include "webp/WebPDecoder.h"

WebPCodec::WebPCodec() : ReadOnlyFormatCodec("WebP", "webp") {}

FormatCodec* WebPCodec::New()
{
    return new WebPCodec();
}

FormatDecoder* WebPCodec::NewDecoder() const
{
    return new WebPDecoder();
}
