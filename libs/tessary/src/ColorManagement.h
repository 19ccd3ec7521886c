// The colour-management state behind ConvertPixelRow: the lock, the context,
// the source profile and the one cached transform.
#pragma once

#include "tessary/IxaThreadLock.h"

#include <cstdint>

// "globalLcmsLock": serialises every use of the shared state below.
IxaThreadLock& GlobalLcmsLock();

// Lock-free hint for the plain-copy fast path.
bool SourceProfileActive();

// Under GlobalLcmsLock: transforms count pixels from inWord to outWord with the
// cached transform, rebuilt when the words or the profile use change. With
// applyProfile the source profile is the input (to sRGB or grey sRGB output); a
// Lab source into RGB uses the built-in Lab profile. False when Little CMS
// refuses the transform; the destination is then untouched.
bool CmsTransformRow(uint32_t inWord, uint32_t outWord, bool applyProfile, const void* in, void* out,
                     int64_t count);
