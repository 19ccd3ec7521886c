// HashMixData over the base library's content hash.
#include "common/MethodHash.h"

#include "tessary/Hash.h"

uint32_t HashMixData(uint32_t h, const void* data, uint64_t length)
{
    return HashMixInt(h, data ? HashBuffer(data, length) : 0u);
}
