// Splitting an ICC profile into APP2 chunks and putting it back together.
#include "jpg/JpgIcc.h"

#include <algorithm>
#include <cstring>

namespace
{

// Cuts an ICC profile into numbered marker payloads and joins such payloads again. Both directions
// share one layout: this tag in bytes 0 to 11, the sequence number in byte 12, the count in byte
// 13, then the chunk.
constexpr char kIccTag[12] = "ICC_PROFILE"; // with its terminating zero

} // namespace

std::vector<std::vector<uint8_t>> SplitIccProfile(const uint8_t* data, uint64_t size)
{
    std::vector<std::vector<uint8_t>> markers;
    // Rounds up: 70000 bytes give 2 markers, with chunks of 65519 and 4481 bytes. The count must
    // fit one byte, hence the limit of 255.
    const uint64_t count = (size + kIccChunkMax - 1) / kIccChunkMax;
    if (size == 0 || count > 255)
        return markers;
    for (uint64_t k = 0; k < count; ++k)
    {
        const uint64_t offset = k * kIccChunkMax;
        const uint64_t length = std::min<uint64_t>(kIccChunkMax, size - offset);
        std::vector<uint8_t> marker(kIccChunkHeader + length);
        std::memcpy(marker.data(), kIccTag, sizeof kIccTag);
        marker[12] = static_cast<uint8_t>(k + 1);
        marker[13] = static_cast<uint8_t>(count);
        std::memcpy(marker.data() + kIccChunkHeader, data + offset, length);
        markers.push_back(std::move(marker));
    }
    return markers;
}

std::vector<uint8_t> AssembleIccProfile(const std::vector<JpegMarkerView>& markers)
{
    // Indexed directly by the sequence byte, so slot 0 stays unused. The entries point into
    // markers, and nothing is copied until the set proves complete.
    const JpegMarkerView* bySequence[256] = {};
    int count = -1;
    uint64_t total = 0;
    for (const JpegMarkerView& m : markers)
    {
        // At least 14 bytes are needed to read both numbers and to keep the subtraction of the
        // header length below from wrapping.
        if (m.length <= 13 || std::memcmp(m.data, kIccTag, sizeof kIccTag) != 0)
            continue;
        const int sequence = m.data[12];
        const int n = m.data[13];
        // The first ICC marker sets the count that the others must match.
        if (count < 0)
            count = n;
        if (n != count || sequence < 1 || sequence > n || bySequence[sequence])
            return {};
        bySequence[sequence] = &m;
        total += m.length - kIccChunkHeader;
    }
    if (count <= 0 || total == 0)
        return {};
    for (int k = 1; k <= count; ++k)
        if (!bySequence[k])
            return {};
    std::vector<uint8_t> profile;
    profile.reserve(total);
    for (int k = 1; k <= count; ++k)
    {
        const JpegMarkerView& m = *bySequence[k];
        profile.insert(profile.end(), m.data + kIccChunkHeader, m.data + m.length);
    }
    return profile;
}
