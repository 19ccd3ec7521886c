// The 32-bit content hash that identifies colour profiles, filter parameter
// sets, preview-cache keys and image states. Not cryptographic.
#pragma once

#include <cstdint>

// Hash of length bytes at data; 0 for length 0. Equal bytes of equal length
// always give equal hashes, on every platform (words are read little-endian).
uint32_t HashBuffer(const void* data, uint64_t length);
