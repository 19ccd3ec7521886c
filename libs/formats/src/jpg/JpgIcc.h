// ICC profiles in JPEG APP2 markers, as the ICC specification embeds them:
// chunks of at most 65519 bytes, each preceded by "ICC_PROFILE", a zero
// byte, its sequence number (from 1) and the chunk count.
#pragma once

#include <cstdint>
#include <vector>

// Largest profile chunk of one marker (a marker's data holds 65533 bytes).
constexpr uint32_t kIccChunkMax = 65519;
// Bytes in front of every chunk.
constexpr uint32_t kIccChunkHeader = 14;

// The marker payloads (header and chunk) of a profile; empty for an empty
// profile or one that needs more than 255 markers.
std::vector<std::vector<uint8_t>> SplitIccProfile(const uint8_t* data, uint64_t size);

struct JpegMarkerView
{
    const uint8_t* data;
    uint32_t length;
};

// The profile from the APP2 markers of a file in file order. Markers that do
// not begin with the ICC header are ignored; the result is empty when the
// counts differ, a number lies outside 1..n or repeats, one is missing, or
// the chunks hold no bytes.
std::vector<uint8_t> AssembleIccProfile(const std::vector<JpegMarkerView>& markers);
