// Helpers shared by the value and text halves of FilterParams.
#pragma once

#include "gfxlib/FilterParams.h"

// Reads aspect text "ratio|letter": the ratio as a decimal (1 when empty), the
// letter's first byte in either case selecting the mode: l 2, p 1, else 0.
FilterAspectRatio ParseAspectText(const char* text);
// The ratio with up to seven decimals, '|', and "L", "P" or "A".
String AspectText(const FilterAspectRatio& aspect);
