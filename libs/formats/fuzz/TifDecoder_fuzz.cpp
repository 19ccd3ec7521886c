// libFuzzer target: the Tif decoder on arbitrary bytes.
#include "formats/TifCodec.h"

#include "FuzzDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzDecoder(new TifDecoder(), data, size);
    return 0;
}
