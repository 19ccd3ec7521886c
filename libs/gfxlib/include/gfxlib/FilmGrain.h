// Repeatable monochrome film grain whose strength follows the brightness: descriptor and factory of the
// filter kind.
#pragma once

#include "gfxlib/GfxFilterDescriptor.h"

class GfxFilter;
class GfxFilterHost;

inline constexpr char kFilmGrainDescriptor[] =
    GFX_DESC_RECORD("id", "0xA003") GFX_DESC_RECORD("name", "Film Grain")
        GFX_DESC_RECORD("params", "int Xoffset; min=0; max=-1; def=0;int Yoffset; min=0; max=-1; "
                                  "def=0;double Film Grain; def=25; max=100;");

// A new filter of this kind for host and part.
GfxFilter* CreateFilmGrain(GfxFilterHost* host, int part);
