// Grey value of each pixel from its samples (all of them, alpha included),
// written to every sample of the output pixel.
#pragma once

#include <cstdint>

// The "Type" items of the grey-scale filter, in item order: the average, the
// smallest or the largest sample, or the sample at index 0 (B), 1 (G), 2 (R)
// or 3 (A) of the 4-sample ARGB memory order.
enum GrayScaleType : int
{
    kGrayAverage = 0,
    kGrayMin = 1,
    kGrayMax = 2,
    kGrayB = 3,
    kGrayG = 4,
    kGrayR = 5,
    kGrayA = 6,
};

// count pixels of s samples from src into destination (same layout; the two
// may be the same buffer). The average truncates toward zero for integer
// samples and is exact for float samples. A sample index beyond the pixel
// takes its last sample; an unknown type counts as the average.
void GrayScaleLine8(int type, int s, const uint8_t* src, uint8_t* destination, int count);
void GrayScaleLine16(int type, int s, const uint16_t* src, uint16_t* destination, int count);
void GrayScaleLineFloat(int type, int s, const float* src, float* destination, int count);
