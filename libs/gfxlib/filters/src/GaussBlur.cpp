// The separable convolution and the Gaussian blur.
#include "filters/GaussBlur.h"

#include "gfxlib/FilterFactory.h"
#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilterHost.h"

// Builds a two-dimensional blur from a horizontal pass that feeds a vertical one. Both passes copy
// their taps from the filter that owns them, and a pass without an owner gets an empty kernel. The
// owner rebuilds its taps through BuildKernel only when its parameters change, and Tav_GaussBlur
// derives them from Radius.
void Tav_SubConv1D::BuildKernel()
{
    m_kernel = m_owner ? m_owner->GetKernel() : std::vector<double>{};
}

void Tav_SeparableConvolution2D::Init()
{
    // The cast holds because CreateTav_SubConv1D creates exactly this type.
    auto* rows = static_cast<Tav_SubConv1D*>(AddSubFilter(kTav_SubConv1DDescriptor, &CreateTav_SubConv1D, 1.0f));
    auto* columns = static_cast<Tav_SubConv1D*>(AddSubFilter(kTav_SubConv1DDescriptor, &CreateTav_SubConv1D, 1.0f));
    rows->SetOwner(this);
    rows->SetDirection(Tav_Convolution1D::kHorizontal);
    columns->SetOwner(this);
    columns->SetDirection(Tav_Convolution1D::kVertical);
    ConnectInput(0, rows, 0);
    Connect(rows, columns, 0);
    Connect(columns, this, 0);
}

// The wiring is fixed in Init, so only the taps are brought up to date here.
void Tav_SeparableConvolution2D::ConfigureGraph()
{
    GetKernel();
}

const std::vector<double>& Tav_SeparableConvolution2D::GetKernel()
{
    const uint32_t hash = m_host->GetParams().GetHash();
    // m_built covers the first call, when there is no earlier hash to compare with.
    if (!m_built || hash != m_paramsHash)
    {
        BuildKernel();
        m_built = true;
        m_paramsHash = hash;
    }
    return m_kernel;
}

void Tav_GaussBlur::BuildKernel()
{
    m_kernel = GaussianKernel(ParamDouble(m_host, "Radius"));
}

GfxFilter* CreateTav_SubConv1D(GfxFilterHost* host, int part)
{
    return CreateInitialised<Tav_SubConv1D>(host, part);
}

GfxFilter* CreateTav_GaussBlur(GfxFilterHost* host, int part)
{
    return CreateInitialised<Tav_GaussBlur>(host, part);
}
