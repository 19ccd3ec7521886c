// Tone-curve filters: a curve of points in 0..1 mapped through a look-up
// table of the input's bit depth (CurveTable.h), and the contrast stretch.
#pragma once

#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"

#include <vector>

inline constexpr char kStretchContrastDescriptor[] =
    GFX_DESC_RECORD("id", "0xD022") GFX_DESC_RECORD("name", "Stretch Contrast")
        GFX_DESC_RECORD("params", "double Black Point; min=0.0; max=1.0; def=0.0;double White Point; min=0.0; "
                                  "max=1.0; def=1.0;") GFX_DESC_RECORD("bitsperchannel", "8|16");

// Maps every sample (alpha included) through the table of the curve that
// BuildCurve makes. The curve is rebuilt when the parameters change, the
// table when they or the bit depth do; an invalid curve passes lines through.
class Tav_CurveFilter : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    void Init() override;
    void Begin() override;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;

    // Fills m_curve from the parameters; false when no valid curve results.
    virtual bool BuildCurve() = 0;

    // How often BuildCurve ran; tests use it to see the rebuild rule.
    int GetCurveBuilds() const { return m_curveBuilds; }
    const std::vector<uint16_t>& GetTable() const { return m_table; }

protected:
    std::vector<double> m_curve;
    bool m_interpolate = true;

private:
    std::vector<uint16_t> m_table;
    int m_lastBits = 0;
    uint32_t m_paramsHash = 0;
    bool m_haveCurve = false; // a BuildCurve result is current for m_paramsHash
    bool m_valid = false;
    int m_curveBuilds = 0;
    WorkLine m_line;
};

// Stretches the levels between "Black Point" and "White Point" (0..1) to the
// full range; a black point above the white point inverts between them.
class StretchContrast : public Tav_CurveFilter
{
public:
    using Tav_CurveFilter::Tav_CurveFilter;
    bool BuildCurve() override;
};

// A new filter of this kind for host and part.
GfxFilter* CreateStretchContrast(GfxFilterHost* host, int part);
