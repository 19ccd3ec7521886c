// Separable two-dimensional convolution as a combined filter of a row pass
// and a column pass sharing one kernel, and the Gaussian blur built on it.
#pragma once

#include "gfxlib/CombinedGfxFilter.h"
#include "filters/Convolution1D.h"
#include "gfxlib/GfxFilterDescriptor.h"

#include <vector>

inline constexpr char kTav_SubConv1DDescriptor[] =
    GFX_DESC_RECORD("id", "0x9300") GFX_DESC_RECORD("name", "Convolution SubFilter")
        GFX_DESC_RECORD("colormodels", "GRAY|AGRAY|RGB|BGR|ARGB|CMYK") GFX_DESC_RECORD("bitsperchannel", "8|16");

inline constexpr char kTav_GaussBlurDescriptor[] =
    GFX_DESC_RECORD("id", "0x9320") GFX_DESC_RECORD("name", "Gaussian Blur")
        GFX_DESC_RECORD("params", "double Radius; min=0.1; max=100; def=2.5;")
            GFX_DESC_RECORD("colormodels", "GRAY|AGRAY|RGB|BGR|ARGB|CMYK") GFX_DESC_RECORD("bitsperchannel", "8|16");

class Tav_SeparableConvolution2D;

// One pass of a separable convolution; its kernel is its owner's.
class Tav_SubConv1D : public Tav_Convolution1D
{
public:
    using Tav_Convolution1D::Tav_Convolution1D;

    void SetOwner(Tav_SeparableConvolution2D* owner) { m_owner = owner; }
    // Copies the owner's kernel (none without an owner: the identity).
    void BuildKernel() override;

private:
    Tav_SeparableConvolution2D* m_owner = nullptr;
};

// Rows are convolved first, columns second, with the kernel BuildKernel
// makes from the parameters.
class Tav_SeparableConvolution2D : public CombinedGfxFilter
{
public:
    using CombinedGfxFilter::CombinedGfxFilter;

    // Adds the row and the column pass and wires input -> rows -> columns -> output.
    void Init() override;
    // Builds the kernel for the run.
    void ConfigureGraph() override;

    // Fills m_kernel from the parameters.
    virtual void BuildKernel() = 0;
    // The kernel of the current parameters, built on first need and again
    // whenever they changed, so a pass asking early never sees an empty one.
    const std::vector<double>& GetKernel();

protected:
    std::vector<double> m_kernel;

private:
    bool m_built = false;
    uint32_t m_paramsHash = 0;
};

// The Gaussian kernel of "Radius" (GaussianKernel, ConvolutionKernel.h).
class Tav_GaussBlur : public Tav_SeparableConvolution2D
{
public:
    using Tav_SeparableConvolution2D::Tav_SeparableConvolution2D;
    void BuildKernel() override;
};

// New filters of these kinds for host and part.
GfxFilter* CreateTav_SubConv1D(GfxFilterHost* host, int part);
GfxFilter* CreateTav_GaussBlur(GfxFilterHost* host, int part);
