// HashBuffer: rotate-xor over little-endian 32-bit words, then the tail bytes.
#include "tessary/Hash.h"

#include <bit>

namespace {

inline void Mix(uint32_t& h, uint32_t& sum, uint32_t c)
{
    // Here sum covers only the earlier words, which makes the result depend on their order; the
    // rotation count comes from the already changed h.
    h ^= c - sum;
    h = std::rotl(h, static_cast<int>((h + 19) % 32));
    sum += c;
}

} // namespace

uint32_t HashBuffer(const void* data, uint64_t length)
{
    if (length == 0)
        return 0;
    const auto* p = static_cast<const unsigned char*>(data);
    // The length is the seed, so runs of zero bytes with different lengths start from different
    // states.
    uint32_t h = static_cast<uint32_t>(length);
    uint32_t sum = 0;
    uint64_t i = 0;
    for (; length - i >= 4; i += 4)
        Mix(h, sum, uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 | uint32_t(p[i + 3]) << 24);
    // Seven bytes give one word and then three single-byte rounds.
    for (; i < length; ++i)
        Mix(h, sum, p[i]);
    return h;
}
