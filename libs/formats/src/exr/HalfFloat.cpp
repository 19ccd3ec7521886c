// Widening of half floats through a table of all 65536 values.
#include "exr/HalfFloat.h"

#include <Imath/half.h>

#include <vector>

// Converts half floats by lookup, with the 16 bits of the half as the index: entry 0x3C00 holds
// 1.0. The table is a static local, so the first call builds it once even with several threads,
// and the pointer stays valid.
const float* HalfToFloatTable()
{
    static const std::vector<float> table = []
    {
        std::vector<float> values(65536);
        // A 16-bit counter would wrap and never end the loop.
        for (uint32_t bits = 0; bits < 65536; ++bits)
        {
            Imath::half h;
            h.setBits(static_cast<uint16_t>(bits));
            values[bits] = static_cast<float>(h);
        }
        return values;
    }();
    return table.data();
}

void WidenHalfRow(const uint16_t* src, size_t count, float* dst)
{
    const float* table = HalfToFloatTable();
    for (size_t i = 0; i < count; ++i)
        dst[i] = table[src[i]];
}
