// libFuzzer target: the Bmp decoder on arbitrary bytes.
#include "formats/BmpCodec.h"

#include "FuzzDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzDecoder(new BmpDecoder(), data, size);
    return 0;
}
