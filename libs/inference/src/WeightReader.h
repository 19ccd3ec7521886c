// A cursor over the weights file that never reads past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace inference::detail
{

class WeightReader
{
public:
    WeightReader(const uint8_t* bytes, size_t length) : m_bytes(bytes), m_length(length) {}

    // A block that starts with its storage tag: 0 for 32-bit floats,
    // 0x01306B47 for half floats (padded to a multiple of 4 bytes).
    bool ReadTagged(size_t count, std::vector<float>& out, std::string& error);
    // Plain 32-bit floats, no tag.
    bool ReadRaw(size_t count, std::vector<float>& out, std::string& error);

    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_length - m_pos; }

private:
    bool Take(size_t bytes, const char* what, const uint8_t*& at, std::string& error);

    const uint8_t* m_bytes;
    size_t m_length;
    size_t m_pos = 0;
};

} // namespace inference::detail
