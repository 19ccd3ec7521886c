// Widening of 16-bit half floats to 32-bit floats through a 65536-entry table.
#pragma once

#include <cstddef>
#include <cstdint>

// The exact float of every half bit pattern, built once on first use.
const float* HalfToFloatTable();

// Widens count half values (bit patterns) at src into floats at dst.
void WidenHalfRow(const uint16_t* src, size_t count, float* dst);
