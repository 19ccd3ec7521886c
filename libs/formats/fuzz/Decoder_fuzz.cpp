// libFuzzer target: one codec's decoder on arbitrary bytes. The codec is
// chosen when the target is built: FUZZ_CODEC names its class.
#include "formats/BmpCodec.h"
#include "formats/JpgCodec.h"
#include "formats/LibraryCodecs.h"
#include "formats/PngCodec.h"
#include "formats/TgaCodec.h"
#include "formats/TifCodec.h"

#include "FuzzDecoder.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::unique_ptr<FormatCodec> codec(FUZZ_CODEC::New());
    FuzzDecoder(codec->NewDecoder(), data, size);
    return 0;
}
