// The fixed monochrome dither noise added to finished lines: a table of 32768
// values in -4000..4000 from a seeded generator, indexed by a per-line seed,
// so equal rectangles give equal noise in every run.
#pragma once

#include <cstdint>

// The process's table, built on first use (thread-safe), never changed.
const int32_t* GetDitherTable();
inline constexpr int kDitherTableSize = 32768;

// For pixel i of count: noise = (scale * table[(seed + i + 1) & 0x7FFF]) >> 16,
// added to every sample of the pixel and clamped to 0..255 (8 bits) or
// 0..65535 (16 bits). Pixels are bytesPerPixel apart; source and target may
// be the same. Other sample widths are copied unchanged.
void AddDitherNoise(int64_t count, int bitsPerSample, int samplesPerPixel, int bytesPerPixel, const void* source,
                    void* target, int scale, int seed);
