// Integer blend arithmetic of the seventeen blend modes: one channel, one
// packed pixel, and whole lines mixed by an opacity, a per-pixel mask or a
// per-sample mask, at 8 and 16 bits per sample.
//
// a is the base sample (first input), b the blend sample (second input).
// Divisions truncate toward zero and every result is clamped to the sample
// range; only Gamma uses floating point. A mode outside 0..16 gives 0.
//
// Line routines blend the first c samples of each pixel of s samples; the
// other s - c samples (alpha, filler) are copied from the base line, or from
// the blend line when copyFromBlend is set. Every line routine accepts a
// destination equal to the base or the blend line.
#pragma once

#include <cstdint>

// Mode numbers; their order is that of the mode names the descriptors list.
enum BlendMode : int
{
    kBlendNormal = 0,
    kBlendDarken = 1,
    kBlendLighten = 2,
    kBlendAdd = 3,
    kBlendSubtract = 4,
    kBlendMultiply = 5,
    kBlendScreen = 6,
    kBlendExclusion = 7,
    kBlendDifference = 8,
    kBlendNegative = 9,
    kBlendColorDodge = 10,
    kBlendColorBurn = 11,
    kBlendOverlay = 12,
    kBlendSoftLight = 13,
    kBlendMediumLight = 14,
    kBlendHardLight = 15,
    kBlendGamma = 16,
    kBlendModeCount = 17,
};

// One channel: 0..255 from 8-bit samples.
int BlendChannel8(int a, int b, int mode);
// One channel: 0..65535 from 16-bit samples.
int BlendChannel16(int a, int b, int mode);

// The channel function on all four channels (alpha included) of a packed
// 0xAARRGGBB pixel, or of a 64-bit pixel of four 16-bit channels.
uint32_t BlendPixelARGB32(uint32_t base, uint32_t blend, int mode);
uint64_t BlendPixelARGB64(uint64_t base, uint64_t blend, int mode);

// Packed four-channel lines mixed with the blended pixels by opacity
// (0..256 for 8 bits, 0..65536 for 16 bits, clamped): 0 copies the base line,
// full scale stores the blended pixels, anything between mixes
// (base * (full - o) + blended * o) >> 8 or >> 16 per channel.
void BlendLineOpacityARGB32(const uint32_t* base, const uint32_t* blend, uint32_t* destination, int count,
                            int mode, int opacity);
void BlendLineOpacityARGB64(const uint64_t* base, const uint64_t* blend, uint64_t* destination, int count,
                            int mode, int opacity);

// Lines of any layout mixed by one opacity (0..256 or 0..65536, clamped), with
// the mixing formula for every pixel.
void BlendLineOpacity8(int s, int c, bool copyFromBlend, const uint8_t* base, const uint8_t* blend,
                       uint8_t* destination, int count, int mode, int opacity);
void BlendLineOpacity16(int s, int c, bool copyFromBlend, const uint16_t* base, const uint16_t* blend,
                        uint16_t* destination, int count, int mode, int opacity);

// Lines mixed by one mask value per pixel: weight w = the mask value
// (0..255 of 256, or 0..65535 of 65536).
void BlendLineMasked8(int s, int c, bool copyFromBlend, const uint8_t* base, const uint8_t* blend,
                      uint8_t* destination, int count, int mode, const uint8_t* mask);
void BlendLineMasked16(int s, int c, bool copyFromBlend, const uint16_t* base, const uint16_t* blend,
                       uint16_t* destination, int count, int mode, const uint16_t* mask);

// Lines mixed by a mask of the images' own layout, one mask sample per image
// sample: w = m * 256 / 255 (8 bits) or m + (m >> 15) (16 bits), so that a
// full mask sample gives the blended sample exactly.
void BlendLineChannelMask8(int s, int c, bool copyFromBlend, const uint8_t* base, const uint8_t* blend,
                           uint8_t* destination, int count, int mode, const uint8_t* mask);
void BlendLineChannelMask16(int s, int c, bool copyFromBlend, const uint16_t* base, const uint16_t* blend,
                            uint16_t* destination, int count, int mode, const uint16_t* mask);
