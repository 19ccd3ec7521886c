// TifCodec: description and extensions of the TIFF plug-in, and libtiff's
// library-wide message handlers.
#include "formats/TifCodec.h"

#include "tif/TifMessages.h"

TifCodec::TifCodec() : FileFormatCodecOf("TIFF - Tagged Image File Format", "tif;tiff")
{
    InstallTiffMessageHandlers();
}

FormatCodec* TifCodec::New()
{
    return new TifCodec();
}
