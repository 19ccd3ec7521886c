// The K-Ribbon Max chain and its area down-sampler: descriptors and factories
// of the filter kinds 0xA002 (built-in index 4) and 0xA001 (index 3).
#pragma once

#include "gfxlib/GfxFilterDescriptor.h"

class GfxFilter;
class GfxFilterHost;

inline constexpr char kKRibbonMaxDescriptor[] =
    GFX_DESC_RECORD("id", "0xA002") GFX_DESC_RECORD("name", "K-Ribbon Max") GFX_DESC_RECORD(
        "params", GFX_SCALER_RECT_PARAMS
        "double Reduce Artifacts; max=100; def=25;double Sharpness; max=100; def=100;"
        "double Intensity; max=5; def=0;double Radius; max=10; def=0;pct    Enhance detail; def=0;"
        "double Film Grain; def=0; max=100;double Crispness; max=100; def=0;pct Vibrance; def=0;"
        "pct Brighten Shadows; def=0;pct Fix Overexposure; def=0;bool Preview Caching; def=false;"
        "text CacheTag; def=t;opt Type; items=CPU Only|CPU + GPU; def=0;");

inline constexpr char kDownSamplerDescriptor[] = GFX_DESC_RECORD("id", "0xA001")
    GFX_DESC_RECORD("name", "DownSampler") GFX_DESC_RECORD("params", GFX_SCALER_RECT_PARAMS);

// New filters of these kinds for host and part.
GfxFilter* CreateKRibbonMax(GfxFilterHost* host, int part);
GfxFilter* CreateDownSampler(GfxFilterHost* host, int part);
