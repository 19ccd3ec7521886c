// Base64 decoding in groups of four characters.
#include "tessary/Base64.h"

namespace {

// Value of a Base64 character, -1 outside the alphabet.
int Sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

uint64_t Base64DecodeTo(const char* text, uint8_t* target, uint64_t capacity)
{
    if (!text || !target)
        return 0;
    uint64_t written = 0;
    auto put = [&](int byte) {
        if (written >= capacity)
            return false;
        target[written++] = static_cast<uint8_t>(byte & 0xFF);
        return true;
    };
    // Every character is checked before the next is read, so the scan never
    // passes the terminating NUL.
    for (;; text += 4)
    {
        const int p = Sextet(text[0]);
        if (p < 0)
            return written;
        const int q = Sextet(text[1]);
        if (q < 0 || !put((p << 2) | (q >> 4)))
            return written;
        const int r = Sextet(text[2]);
        if (r < 0 || !put((q << 4) | (r >> 2)))
            return written;
        const int s = Sextet(text[3]);
        if (s < 0 || !put((r << 6) | s))
            return written;
    }
}

String Base64Decode(const char* text)
{
    const uint64_t length = StrLength(text);
    const uint64_t capacity = (length / 4) * 3 + ((length % 4) * 3 + 3) / 4;
    String result;
    result.Reserve(capacity);
    auto* target = reinterpret_cast<uint8_t*>(result.PtrAt(0));
    const uint64_t written = Base64DecodeTo(text, target, capacity);
    *result.PtrAt(written) = 0;
    return result;
}
