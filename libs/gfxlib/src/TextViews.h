// Small helpers for the parsers of descriptor and parameter texts, which cut
// their texts as string views.
#pragma once

#include "tessary/String.h"

#include <string_view>

inline bool IsBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

inline std::string_view TrimLeadingBlanks(std::string_view s)
{
    while (!s.empty() && IsBlankOrTab(s.front()))
        s.remove_prefix(1);
    return s;
}

// Without leading and trailing blanks and tabs.
inline std::string_view TrimBlanks(std::string_view s)
{
    s = TrimLeadingBlanks(s);
    while (!s.empty() && IsBlankOrTab(s.back()))
        s.remove_suffix(1);
    return s;
}

inline String ToString(std::string_view s)
{
    return String(s.data(), static_cast<int64_t>(s.size()));
}
