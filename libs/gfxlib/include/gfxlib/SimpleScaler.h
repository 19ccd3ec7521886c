// Nearest-neighbour scaling filter used to test the multi-threaded machinery: descriptor and factory of the
// filter kind.
#pragma once

#include "gfxlib/GfxFilterDescriptor.h"

class GfxFilter;
class GfxFilterHost;

inline constexpr char kSimpleScalerDescriptor[] = GFX_DESC_RECORD("id", "0xD008")
    GFX_DESC_FLAG("overpartition") GFX_DESC_RECORD("name", "Nearest neighbour scaling") GFX_DESC_RECORD(
        "params",
        "bool BeFunky; def=false;bool ShowThreads; def=false;double sourceX; min=0; max=-1;double sourceY; "
        "min=0; max=-1;double sourceWidth; min=0; max=-1;double sourceHeight; min=0; max=-1;double destX; "
        "min=0; max=-1;double destY; min=0; max=-1;double destWidth; min=0; max=-1;double destHeight; min=0; "
        "max=-1;int slow; min=0; max=10; def=0;bool RandomDelays; def=false;");

// A new filter of this kind for host and part.
GfxFilter* CreateSimpleScaler(GfxFilterHost* host, int part);
