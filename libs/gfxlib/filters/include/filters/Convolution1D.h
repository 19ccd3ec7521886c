// One-dimensional convolution along the rows or down the columns of its
// input, with a kernel that the concrete filter builds (ConvolutionKernel.h),
// on 8- or 16-bit samples; every sample, alpha included, is convolved.
#pragma once

#include "filters/ConvolutionKernel.h"
#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilter.h"

#include <vector>

class Tav_Convolution1D : public GfxFilter
{
public:
    enum Direction : int
    {
        kHorizontal = 0, // along a row
        kVertical = 1,   // down a column
    };

    using GfxFilter::GfxFilter;

    // Asks the input in the working format.
    void Begin() override;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;
    // Builds the kernel, then grows the area by half the taps on both sides
    // in the filter's own direction.
    void AdjustSourceRect(IntRect& rect, int input) override;

    // Fills m_kernel (and m_bias, added as bias x full scale); a kernel with
    // no taps acts as the identity.
    virtual void BuildKernel() = 0;

    void SetDirection(int direction) { m_direction = direction; }
    int GetDirection() const { return m_direction; }
    const std::vector<double>& GetKernel() const { return m_kernel; }

protected:
    std::vector<double> m_kernel;
    double m_bias = 0;
    int m_direction = kHorizontal;

private:
    void UseKernel();

    LineConvolver m_convolver;
    WideRows m_wide;
    std::vector<const uint16_t*> m_rows16;
    WorkLine m_line;
};
