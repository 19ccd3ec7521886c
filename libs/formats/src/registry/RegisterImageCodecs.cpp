// RegisterImageCodecs: the codec factories in registration order.
#include "formats/RegisterImageCodecs.h"

#include "formats/BmpCodec.h"
#include "formats/FormatCodec.h"
#include "formats/JpgCodec.h"
#include "formats/LibraryCodecs.h"
#include "formats/PngCodec.h"
#include "formats/PrinterCodec.h"
#include "formats/TgaCodec.h"
#include "formats/TifCodec.h"

#include <wx/image.h>

namespace
{

// Camera raw before TIFF (the extension decides between them), TGA late:
// it has no signature of its own.
const FormatCodecFactory kCodecFactories[] = {
    RawCodec::New, TifCodec::New, PngCodec::New, JpgCodec::New, PsdCodec::New, WebPCodec::New,
    ExrCodec::New, BmpCodec::New, TgaCodec::New, GifCodec::New, PrinterCodec::New,
};

} // namespace

void RegisterImageCodecs()
{
    wxInitAllImageHandlers();
    for (FormatCodecFactory factory : kCodecFactories)
        RegisterCodec(factory);
}
