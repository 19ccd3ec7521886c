// Text forms of the four-character method ids.
#include "common/MethodId.h"

// Converts ids to four characters and back, highest byte first, so 0x41424344 and "ABCD"
// correspond; a failed conversion leaves id unchanged.
std::string MethodIdToText(uint32_t id)
{
    std::string text(4, '\0');
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>((id >> (24 - 8 * i)) & 0xFF);
    return text;
}

bool MethodIdFromText(const std::string& text, uint32_t& id)
{
    if (text.size() != 4)
        return false;
    uint32_t value = 0;
    for (char c : text)
        value = value << 8 | uint8_t(c);
    id = value;
    return true;
}
