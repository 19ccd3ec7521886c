// RegisterImageCodecs: the codec factories in registration order.
#include "formats/RegisterImageCodecs.h"

#include "formats/BmpCodec.h"
#include "formats/FormatCodec.h"
#include "formats/JpgCodec.h"
#include "formats/PngCodec.h"
#include "formats/PrinterCodec.h"
#include "formats/TgaCodec.h"
#include "formats/TifCodec.h"

#include <wx/image.h>

namespace {

// The library-backed readers (camera raw first, then PSD, WebP and OpenEXR
// after JPEG, GIF after TGA) take their places in this table.
const FormatCodecFactory kCodecFactories[] = {
    TifCodec::New, PngCodec::New, JpgCodec::New, BmpCodec::New, TgaCodec::New, PrinterCodec::New,
};

} // namespace

void RegisterImageCodecs()
{
    wxInitAllImageHandlers();
    for (FormatCodecFactory factory : kCodecFactories)
        RegisterCodec(factory);
}
