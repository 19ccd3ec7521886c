// Line kernels of the exposure fix: the brightness of each pixel, and the
// overlay of a per-pixel correction value on the image.
#pragma once

#include <cstdint>

// count pixels of s samples, the first c of them colour: every output
// sample gets the pixel's colour average, rounded half up (alpha excluded).
void ExtractBrightnessLine8(int s, int c, const uint8_t* src, uint8_t* destination, int count);
void ExtractBrightnessLine16(int s, int c, const uint16_t* src, uint16_t* destination, int count);

// Overlay blend (base = background sample, blend = the first sample of the
// overlay pixel) of the first c samples of each background pixel; the other
// samples are copied from the background. Both lines have s samples per
// pixel; destination may be the background line.
void BrightnessOverlayLine8(int s, int c, const uint8_t* background, const uint8_t* overlay,
                            uint8_t* destination, int count);
void BrightnessOverlayLine16(int s, int c, const uint16_t* background, const uint16_t* overlay,
                             uint16_t* destination, int count);
