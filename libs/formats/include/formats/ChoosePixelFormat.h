// The choice of an encoder's pixel format for a source format.
#pragma once

#include "tessary/PixelFormat.h"

// Picks from formats (count entries, in preference order) the one closest to
// source: an exact match first, else the lowest cost, where a change of colour
// family outweighs losing alpha, which outweighs losing bits per sample. A
// single entry of format none, and an empty list, accept anything: the answer
// is source.
PixelFormat ChoosePixelFormat(const PixelFormat* formats, int count, PixelFormat source);
