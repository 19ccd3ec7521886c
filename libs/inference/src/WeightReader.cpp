// Weight blocks of the weights file. Only the two float storages are read;
// quantised tables are refused by their tag.
#include "WeightReader.h"

#include "Half.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace inference::detail
{

namespace
{

constexpr uint32_t kFloat32Tag = 0;
constexpr uint32_t kFloat16Tag = 0x01306B47;
// Known only so that the error can say the block is quantised.
constexpr uint32_t kInt8Tag = 0x000D4B38;

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The offset reported is the one passed in, where the block starts, not that of the single value.
bool AllFinite(const std::vector<float>& values, size_t at, std::string& error)
{
    for (float v : values)
        if (!std::isfinite(v))
            return (error = "a weight at byte " + std::to_string(at) + " is not a finite number"), false;
    return true;
}

} // namespace

// Compares with what remains rather than adding to the position, which could wrap. On failure
// neither the position nor the pointer changes; on success the pointer refers into the file's
// bytes, without a copy.
bool WeightReader::Take(size_t bytes, const char* what, const uint8_t*& at, std::string& error)
{
    if (bytes > Remaining())
    {
        error = "the weights end at byte " + std::to_string(m_length) + ", " + what + " at byte " +
                std::to_string(m_pos) + " needs " + std::to_string(bytes) + " bytes";
        return false;
    }
    at = m_bytes + m_pos;
    m_pos += bytes;
    return true;
}

bool WeightReader::ReadRaw(size_t count, std::vector<float>& out, std::string& error)
{
    const size_t start = m_pos;
    const uint8_t* at = nullptr;
    // count * 4 cannot wrap once count fits the rest of the file
    if (!Take(count > Remaining() / 4 ? Remaining() + 1 : count * 4, "a block of floats", at, error))
        return false;
    out.resize(count);
    // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
    if (count)
        std::memcpy(out.data(), at, count * 4);
    return AllFinite(out, start, error);
}

bool WeightReader::ReadTagged(size_t count, std::vector<float>& out, std::string& error)
{
    const size_t start = m_pos;
    const uint8_t* at = nullptr;
    if (!Take(4, "a weight block's storage tag", at, error))
        return false;
    uint32_t tag;
    // Copied rather than read through a cast, as the position need not suit a uint32_t's
    // alignment.
    std::memcpy(&tag, at, 4);
    // The tag is already consumed, so offsets in errors from here on are 4 bytes past the block's
    // start.
    if (tag == kFloat32Tag)
        return ReadRaw(count, out, error);
    if (tag != kFloat16Tag)
    {
        error = "the weight block at byte " + std::to_string(start) + " has storage tag " + Hex(tag) +
                (tag == kInt8Tag ? " (quantised), which is not supported" : ", which is unknown");
        return false;
    }
    // Rounds up to whole 4-byte units: 3 halves take 6 bytes and are stored in 8. A count beyond
    // the rest of the file asks for one byte too many, so that Take fails without the product
    // wrapping.
    const size_t bytes = count > Remaining() / 2 ? Remaining() + 1 : (count * 2 + 3) & ~size_t(3);
    if (!Take(bytes, "a block of half floats", at, error))
        return false;
    std::vector<uint16_t> halves(count);
    if (count)
        std::memcpy(halves.data(), at, count * 2);
    out.resize(count);
    HalfsToFloats(halves.data(), out.data(), count);
    // Checked after widening, since half floats can hold infinities and NaNs too.
    return AllFinite(out, start, error);
}

} // namespace inference::detail
