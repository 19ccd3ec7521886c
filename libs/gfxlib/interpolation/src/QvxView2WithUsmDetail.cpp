// The XL engine with "Enhanced Detail" behind it.
#include "interpolation/QvxView2WithUsmDetail.h"

#include "interpolation/UsmDetail.h"

#include "gfxlib/FilterFactory.h"
#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilterHost.h"

void QvxView2WithUsmDetail::Init()
{
    m_scaler = AddSubFilter(kQvxView2Descriptor, &CreateQvxView2, 1.0f);
    m_detail = AddSubFilter(kUsmDetailDescriptor, &CreateUsmDetail, 1.0f);
}

// Hands the scaler its parameters by name and then rebuilds the wiring from nothing, so it relies
// on Init having made both sub-filters.
void QvxView2WithUsmDetail::ConfigureGraph()
{
    FilterParams& scaler = m_scaler->GetHost()->GetParams();
    for (const char* name :
         {"sourceX", "sourceY", "sourceWidth", "sourceHeight", "sharpness", "edgeBoost", "detailBoost"})
        scaler.SetDouble(scaler.FindParam(name), ParamDouble(m_host, name));
    for (const char* name : {"destX", "destY", "destWidth", "destHeight", "skinFilter"})
        scaler.SetInt(scaler.FindParam(name), ParamInt(m_host, name));

    // Dropping the old wiring first keeps a previous detail connection from surviving when the
    // amount changes to 0.
    ClearConnections();
    ConnectInput(0, m_scaler, 0);
    const FilterParams& own = m_host->GetParams();
    const int detailIndex = own.FindParam("Enhance Detail");
    // A host without this parameter counts as amount 0.
    const int amount = detailIndex >= 0 ? own.GetInt(detailIndex) : 0;
    // At amount 0 the detail filter is left out of the graph and the scaler feeds the output
    // directly.
    if (amount != 0)
    {
        FilterParams& detail = m_detail->GetHost()->GetParams();
        detail.SetInt(detail.FindParam("Amount"), amount);
        Connect(m_scaler, m_detail, 0);
        Connect(m_detail, this, 0);
    }
    else
        Connect(m_scaler, this, 0);
}

GfxFilter* CreateQvxView2WithUsmDetail(GfxFilterHost* host, int part)
{
    return CreateInitialised<QvxView2WithUsmDetail>(host, part);
}
