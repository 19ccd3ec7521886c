// The adaptive neural scaling filters: descriptors and factories of the kinds
// 0xA007 (network on the processor, built-in index 2) and 0xA010 (network on
// the OpenCL devices of the network pool; not registered, a sub-filter of the
// K-Ribbon Max chain).
#pragma once

#include "gfxlib/GfxFilterDescriptor.h"

class GfxFilter;
class GfxFilterHost;

inline constexpr char kNeuralEnlargeDescriptor[] =
    GFX_DESC_RECORD("id", "0xA007") GFX_DESC_RECORD("name", "Adaptive Scaling")
        GFX_DESC_RECORD("params", "opt Type; items=CPU Only|CPU+GPU; def=0;"
                                  "int OptimalParallelism; def=1024; min=0; max=1073741824;"
                                  "int MinimalParallelism; def=16; min=0; max=1073741824;"
                                  "int ChunkSize; def=512; min=0; max=1073741824;" GFX_SCALER_RECT_PARAMS);

inline constexpr char kNeuralEnlargeServiceDescriptor[] = GFX_DESC_RECORD("id", "0xA010")
    GFX_DESC_RECORD("name", "Adaptive Scaling") GFX_DESC_RECORD("params", GFX_SCALER_RECT_PARAMS);

// New filters of these kinds for host and part.
GfxFilter* CreateNeuralEnlarge(GfxFilterHost* host, int part);
GfxFilter* CreateNeuralEnlargeService(GfxFilterHost* host, int part);
