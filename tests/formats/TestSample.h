// A test pattern for pixels of any depth.
#pragma once

#include <cstdint>

namespace fmttest
{

// Sample s of pixel (x, y): a pattern in which neighbouring pixels and
// samples differ, over the whole range of an 8-bit or 16-bit sample.
inline uint32_t TestSample(uint32_t x, uint32_t y, uint32_t s, uint32_t maxValue)
{
    uint32_t v = (x * 2654435761u) ^ (y * 2246822519u) ^ ((s + 1) * 3266489917u);
    v ^= v >> 15;
    v *= 2246822519u;
    v ^= v >> 13;
    return v % (maxValue + 1);
}

} // namespace fmttest
