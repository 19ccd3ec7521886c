// Lets GoogleTest show String values in failure messages.
#pragma once

#include "tessary/String.h"

#include <ostream>

inline void PrintTo(const String& s, std::ostream* os) { *os << '"' << s.c_str() << '"'; }
