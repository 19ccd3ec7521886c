// Pass-through of the input shifted by an offset: descriptor and factory of the filter kind.
#pragma once

#include "gfxlib/GfxFilterDescriptor.h"

class GfxFilter;
class GfxFilterHost;

inline constexpr char kDummyFilterDescriptor[] =
    GFX_DESC_RECORD("id", "0xA004") GFX_DESC_RECORD("name", "Dummy")
        GFX_DESC_RECORD("params", "int Xoffset; min=-2147483647; max=2147483647; def=0;int Yoffset; "
                                  "min=-2147483647; max=2147483647; def=0;");

// A new filter of this kind for host and part.
GfxFilter* CreateDummyFilter(GfxFilterHost* host, int part);
