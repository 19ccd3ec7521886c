// The mixing steps that combine 32-bit hashes of method settings, preview-cache
// keys and document states.
#pragma once

#include <cstdint>

// h = rotate-left-32(h XOR v, 11) + 666.
constexpr uint32_t HashMixInt(uint32_t h, uint32_t v)
{
    const uint32_t x = h ^ v;
    return ((x << 11) | (x >> 21)) + 666u;
}

// HashMixInt(h, HashBuffer(data, length)); a null data with length 0 mixes
// the hash of no bytes (0).
uint32_t HashMixData(uint32_t h, const void* data, uint64_t length);
