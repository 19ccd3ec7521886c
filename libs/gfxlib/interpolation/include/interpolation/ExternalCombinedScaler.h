// The AI enlargement chain ("K-Ribbon Max AI"): descriptor and factory of the
// filter kind 0xA012 (built-in index 9), and the GPU tile size that decides
// whether the AI method is available.
#pragma once

#include "gfxlib/GfxFilterDescriptor.h"

class GfxFilter;
class GfxFilterHost;

inline constexpr char kExternalCombinedScalerDescriptor[] =
    GFX_DESC_RECORD("id", "0xA012") GFX_DESC_RECORD("name", "K-Ribbon Max AI") GFX_DESC_RECORD(
        "params", GFX_SCALER_RECT_PARAMS
        "int model;min=0;max=10;def=0;pct Brighten Shadows; def=0;pct Fix Overexposure; def=0;"
        "double Film Grain; def=0; max=100;double Crispness; max=100; def=0;"
        "double Intensity; max=5; def=0;double Radius; max=10; def=0;pct    Enhance detail; def=0;"
        "double Sharpness; max=100; def=100;pct Vibrance; def=0;");

// A new filter of this kind for host and part.
GfxFilter* CreateExternalCombinedScaler(GfxFilterHost* host, int part);

// The GPU tile size of the AI chain: above 0 when a GPU with Vulkan support
// was found, 0 when none. The first call probes, later calls read the answer.
int GetCachedEsrganGpuTileSize();
// Replaces the answer for the rest of the process: the chain lowers it to 0
// once its tile generator has failed; tests choose a size.
void SetCachedEsrganGpuTileSize(int size);
