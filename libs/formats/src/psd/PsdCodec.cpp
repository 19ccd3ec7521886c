// The Photoshop codec: description, extensions and decoder factory.
#include "formats/LibraryCodecs.h"

#include "psd/PsdDecoder.h"

PsdCodec::PsdCodec() : ReadOnlyFormatCodec("PSD - Adobe Photoshop Document", "psd;psb") {}

FormatCodec* PsdCodec::New()
{
    return new PsdCodec();
}

FormatDecoder* PsdCodec::NewDecoder() const
{
    return new PsdDecoder();
}

uint64_t PsdCodec::GetDecodeCount()
{
    return GetPsdDecodeCount();
}
