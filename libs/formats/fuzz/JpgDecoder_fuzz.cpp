// libFuzzer target: the Jpg decoder on arbitrary bytes.
#include "formats/JpgCodec.h"

#include "FuzzDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzDecoder(new JpgDecoder(), data, size);
    return 0;
}
