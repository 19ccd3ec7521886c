// Unsharp masking and blur in one two-dimensional kernel, with a halo
// limiter: the output may undershoot the local minimum by at most a fifth of
// it and overshoot the local maximum by at most a fifth of the distance to
// full scale.
#pragma once

#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"

#include <cstdint>
#include <vector>

inline constexpr char kUnsharpMaskingDescriptor[] =
    GFX_DESC_RECORD("id", "0xA009") GFX_DESC_RECORD("name", "Unsharp Masking")
        GFX_DESC_RECORD("params", "int Xoffset; min=0; max=-1; def=0;int Yoffset; min=0; max=-1; def=0;"
                                  "double blur; max=10; def=0;double radius; max=50; def=2;"
                                  "double intensity; max=10; def=1;");

class UnsharpMasking : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    // Reads the parameters and builds the kernel: the blur Gaussian plus
    // intensity times (identity less the sharpen Gaussian), in 12 fraction
    // bits, the centre taking what the others leave of 4096.
    void Begin() override;
    // Frees the kernel.
    void End() override;
    // Output line y from the input around (x + Xoffset, y + Yoffset).
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;
    // The area grown by the kernel's half size on every side and moved by
    // (Xoffset, Yoffset).
    void AdjustSourceRect(IntRect& rect, int input) override;

    // For tests: the kernel of the run under way, row by row (empty when the
    // filter passes its input through), and its half size.
    const std::vector<int32_t>& GetKernel() const { return m_kernel; }
    int GetHalfSize() const { return m_half; }

private:
    int m_xOffset = 0, m_yOffset = 0;
    bool m_passThrough = false;
    int m_half = 0;
    std::vector<int32_t> m_kernel;
    ImageAccessor* m_input = nullptr;
    WorkLine m_line;
};

// A new filter of this kind for host and part, initialised.
GfxFilter* CreateUnsharpMasking(GfxFilterHost* host, int part);
