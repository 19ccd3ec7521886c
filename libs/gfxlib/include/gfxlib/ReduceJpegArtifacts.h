// Edge-preserving smoothing of the block and ringing artefacts of compressed sources: descriptor and factory
// of the filter kind.
#pragma once

#include "gfxlib/GfxFilterDescriptor.h"

class GfxFilter;
class GfxFilterHost;

inline constexpr char kReduceJpegArtifactsDescriptor[] =
    GFX_DESC_RECORD("id", "0xA00A") GFX_DESC_RECORD("name", "Reduce Jpeg Artifacts")
        GFX_DESC_RECORD("params", "double Amount; max=100; def=30;");

// A new filter of this kind for host and part.
GfxFilter* CreateReduceJpegArtifacts(GfxFilterHost* host, int part);
