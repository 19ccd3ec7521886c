// Vibrance: raises the saturation of weakly saturated colours, by an amount
// that depends on hue and brightness through a 24 x 24 table, in 16-bit HSV.
#pragma once

#include <cstdint>

// One table cell: the pivot saturation t (in 1/65536), at which the gain is
// largest, and the strength u (in 1/65536 of full saturation at the pivot
// for intensity 1).
struct VibranceEntry
{
    int32_t pivot;
    int32_t strength;
};

constexpr int kVibranceRows = 24;    // brightness bands, V from 0 to 65535
constexpr int kVibranceColumns = 24; // hue sectors of 15 degrees, red at 0

// The table, built once on first use (thread-safe). See VibranceTable.cpp for
// how the cells between the fixed rows are derived.
const VibranceEntry* VibranceTable();
inline const VibranceEntry& VibranceCell(int row, int column)
{
    return VibranceTable()[row * kVibranceColumns + column];
}

// The pixel in 16-bit fixed-point HSV (hue bits 32-47, saturation 16-31,
// value 0-15, as RGB64ToHSV64) with its saturation raised for intensity
// (0..1); unchanged for black, grey and fully saturated pixels.
uint64_t VibranceHSV64(uint64_t hsv, double intensity);

// count pixels of s >= 3 16-bit samples; the first three are the colour
// (red first when redFirst, else blue first), inverted first for CMYK
// (cmyk set); the other samples are copied. src and destination may be the
// same buffer.
void VibranceLine16(const uint16_t* src, uint16_t* destination, int count, int s, bool redFirst, bool cmyk,
                    double intensity);
