// Reduction of block and ringing artefacts of compressed sources on 16-bit
// samples (see JpegArtifactKernel.h), mixed with the input by Amount.
#pragma once

#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"

inline constexpr char kReduceJpegArtifactsDescriptor[] =
    GFX_DESC_RECORD("id", "0xA00A") GFX_DESC_RECORD("name", "Reduce Jpeg Artifacts")
        GFX_DESC_RECORD("params", "double Amount; max=100; def=30;");

class ReduceJpegArtifacts : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    // Reads the amount and asks the input in the 16-bit working format of
    // the output's colour model.
    void Begin() override;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;
    // Three pixels more on every side.
    void AdjustSourceRect(IntRect& rect, int input) override;

private:
    double m_amount = 0;
    int m_samples16 = 1;      // 16-bit words per pixel
    int m_colourSamples = 0;  // at most 16
    WorkLine m_line;
};

// A new filter of this kind for host and part.
GfxFilter* CreateReduceJpegArtifacts(GfxFilterHost* host, int part);
