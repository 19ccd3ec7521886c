// libFuzzer target: the Png decoder on arbitrary bytes.
#include "formats/PngCodec.h"

#include "FuzzDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzDecoder(new PngDecoder(), data, size);
    return 0;
}
