// libFuzzer target: the Tga decoder on arbitrary bytes.
#include "formats/TgaCodec.h"

#include "FuzzDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzDecoder(new TgaDecoder(), data, size);
    return 0;
}
