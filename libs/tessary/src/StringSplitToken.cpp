// The tokenizer: splits a String at the first separator outside bracket and
// quote pairs, used to take descriptor and parameter texts apart.
#include "tessary/String.h"

#include <cstring>
#include <utility>

namespace {

bool InSet(const char* set, char c) { return set && std::strchr(set, c) != nullptr; }

} // namespace

String String::SplitToken(const char* separators, const char* brackets, int flags)
{
    if (!brackets)
        brackets = "";
    int depth = 0;
    uint64_t pair = 0; // index in brackets of the byte that opened the group
    for (uint64_t i = 0; m_data[i]; ++i)
    {
        const char c = m_data[i];
        if (InSet(separators, c))
        {
            if ((flags & 1) && m_data[i + 1] == c)
            {
                // Keep one of the two as an ordinary byte and scan on after it.
                std::memmove(m_data + i, m_data + i + 1, StrLength(m_data + i + 1) + 1);
                continue;
            }
            if (depth == 0)
            {
                String rest(m_data + i + 1);
                m_data[i] = 0;
                if (flags & 2)
                {
                    String token(std::move(*this));
                    *this = std::move(rest);
                    return token;
                }
                return rest;
            }
        }
        if (depth == 0)
        {
            const char* at = std::strchr(brackets, c);
            if (at)
            {
                depth = 1;
                pair = static_cast<uint64_t>(at - brackets);
            }
            continue;
        }
        // A pair's partner sits at the neighbouring index. Odd depths close
        // first and even depths open first, so identical quote bytes simply
        // open and close while distinct brackets nest.
        const char own = brackets[pair], partner = brackets[pair ^ 1];
        const int first = (depth & 1) ? -1 : 1;
        if (c == ((first < 0) ? partner : own))
            depth += first;
        else if (c == ((first < 0) ? own : partner))
            depth -= first;
    }
    return String();
}
