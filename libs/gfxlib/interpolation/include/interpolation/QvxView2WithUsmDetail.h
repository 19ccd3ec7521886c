// The K-Ribbon XL engine followed by "Enhanced Detail": descriptor and
// factory of the filter kind 0xA011 (built-in index 1).
#pragma once

#include "gfxlib/GfxFilterDescriptor.h"

class GfxFilter;
class GfxFilterHost;

// Parameters of the XL scaler: the scaler rectangles and its tuning values.
#define QVXVIEW2_PARAMS                                                                                      \
    GFX_SCALER_RECT_PARAMS "double sharpness; min=0; max=1.5;double edgeBoost; min=0; max=1;"                \
                           "double detailBoost; min=0; max=1;bool skinFilter; def=true;"

inline constexpr char kQvxView2WithUsmDetailDescriptor[] =
    GFX_DESC_RECORD("id", "0xA011") GFX_DESC_RECORD("name", "KRIbbon XL scaling with enhanced detail.")
        GFX_DESC_RECORD("params", QVXVIEW2_PARAMS "int Enhance Detail; def=0; min=0;max=100;");

// A new filter of this kind for host and part.
GfxFilter* CreateQvxView2WithUsmDetail(GfxFilterHost* host, int part);
