// The K-Ribbon XL engine followed by "Enhanced Detail" (filter kind 0xA011,
// built-in index 1): with "Enhance Detail" 0 it is the engine alone; with 1
// to 100 the engine's output passes through "Enhanced Detail" with that
// amount.
#pragma once

#include "interpolation/QvxView2.h"

#include "gfxlib/CombinedGfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"

inline constexpr char kQvxView2WithUsmDetailDescriptor[] =
    GFX_DESC_RECORD("id", "0xA011") GFX_DESC_RECORD("name", "KRIbbon XL scaling with enhanced detail.")
        GFX_DESC_RECORD("params", QVXVIEW2_PARAMS "int Enhance Detail; def=0; min=0;max=100;");

class QvxView2WithUsmDetail : public CombinedGfxFilter
{
public:
    using CombinedGfxFilter::CombinedGfxFilter;

    // Adds the engine (sub-filter 0) and "Enhanced Detail" (sub-filter 1).
    void Init() override;
    // Copies the scaler rectangles and the tuning to the engine and wires
    // the detail filter behind it when "Enhance Detail" is not 0.
    void ConfigureGraph() override;

    GfxFilter* GetScaler() const { return m_scaler; }
    GfxFilter* GetDetail() const { return m_detail; }

private:
    GfxFilter* m_scaler = nullptr;
    GfxFilter* m_detail = nullptr;
};

// A new filter of this kind for host and part, initialised.
GfxFilter* CreateQvxView2WithUsmDetail(GfxFilterHost* host, int part);
