// Row conversion between any two pixel layouts, optionally through the current
// source ICC profile, on the one process-wide Little CMS 2 context.
#pragma once

#include "tessary/PixelFormat.h"

#include <cstdint>

// lcms2-only CMYK layouts (TYPE_CMYK_8, TYPE_CMYK_16) used by the codecs for CMYK data.
extern const PixelFormat CmykPixelFormat8;
extern const PixelFormat CmykPixelFormat16;

// Creates the colour-management context with its formatter plug-in, once.
// Conversions create it on first need as well.
void InitColorManagement();
// Deletes the cached transform, the profiles and the context. Registered to run
// at exit; harmless to call more than once.
void ReleaseColorManagement();

// Makes the blob the current source profile. Returns true when it changed (by
// content hash); a null or empty blob removes the profile. A blob that Little CMS
// cannot open leaves no profile (conversions then run unprofiled) and still
// counts as a change.
bool SetSourceIccProfile(const void* blob, uint64_t length);
// True while a source profile is open.
bool HasSourceIccProfile();

// HDR exposure in stops for 32-bit float RGB sources converted to 8-bit RGB;
// any value not above -50 (the default -100) means none.
void SetHdrExposure(float stops);
float GetHdrExposure();

// Converts `count` pixels from src (layout srcFormat) into dst (dstFormat).
// keepDestAlpha: when the source has no alpha, the destination's alpha is left
// as it is instead of being made opaque. allowPixelFallback: layouts without an
// lcms2 word that no direct path covers are converted pixel by pixel; without it
// such rows are left unchanged. useSourceProfile: apply the current source
// profile, when one is set (to sRGB, or a grey sRGB-curve profile for grey
// destinations), whatever the two layouts (palette indices excepted). A
// transform that Little CMS refuses falls back to the unprofiled conversion.
// Float samples are clamped to 0..1 (NaN as 0). Returns false when the
// destination was not written.
bool ConvertPixelRow(const PixelFormat& srcFormat, const void* src, void* dst, const PixelFormat& dstFormat,
                     bool keepDestAlpha, int64_t count, bool allowPixelFallback, bool useSourceProfile);

// Converts a row of palette indices (1, 2, 4 or 8 bits, low bits first) through
// an ARGB32 palette of paletteCount entries into dst. Indices beyond the palette
// give opaque black; a palette whose entries are all fully transparent counts as
// one without alpha. Without a palette this is ConvertPixelRow with the pixel
// fallback. Returns false when the destination was not written.
bool ConvertPalettedRow(const void* src, void* dst, const PixelFormat& srcFormat,
                        const PixelFormat& dstFormat, bool keepDestAlpha, bool useSourceProfile,
                        int64_t count, const uint32_t* palette, int paletteCount);
