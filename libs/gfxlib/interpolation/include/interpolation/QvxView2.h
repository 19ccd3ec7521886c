// The K-Ribbon XL scaler: every output sample from 16-bit source samples,
// chosen per sample between a sharp cubic (Mitchell-Netravali along B + 2C =
// 1, following the sharpness), a Lanczos-3 value blended towards a value
// resampled along the edge direction where the neighbourhood holds an edge,
// limited to the local range with an S-shaped contrast curve (edge boost),
// with a detail boost against the cubic B-spline and a skin-tone detector
// that raises the flat threshold on skin.
//
// Input and output are 16-bit samples in the working layout of the input's
// colour model; other layouts are read and written converted. Each part of
// a threaded run has its own filter and tables and samples at the absolute
// output position, so the result is the same for any partition.
#pragma once

#include "interpolation/QvxGeometry.h"

#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilterDescriptor.h"
#include "gfxlib/GfxScalerFilter.h"

#include <cstdint>
#include <memory>
#include <vector>

struct QvxLineJob;
struct QvxLineScratch;
struct QvxRunConstants;

// Parameters of the XL scaler: the scaler rectangles and its tuning values.
#define QVXVIEW2_PARAMS                                                                                      \
    GFX_SCALER_RECT_PARAMS "double sharpness; min=0; max=1.5;double edgeBoost; min=0; max=1;"                \
                           "double detailBoost; min=0; max=1;bool skinFilter; def=true;"

inline constexpr char kQvxView2Descriptor[] = GFX_DESC_RECORD("id", "0xA005")
    GFX_DESC_RECORD("name", "KRIbbon XL scaling") GFX_DESC_RECORD("params", QVXVIEW2_PARAMS);

class QvxView2 : public GfxScalerFilter
{
public:
    QvxView2(GfxFilterHost* host, int part);
    ~QvxView2() override;

    // Reads the parameters and builds the per-column taps of the filter's
    // rectangle. Fails the run when there is output to make but no scale or
    // no source area.
    void Begin() override;
    // Frees the tables.
    void End() override;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;
    // The mapped source area widened to floor(x - 4), floor(y - 4), ceil(w + 9),
    // ceil(h + 9).
    void AdjustSourceRect(IntRect& rect, int input) override;

    // For tests: the taps of output column x of the run under way (source
    // coordinates), and the tuning after the reduction damping.
    QvxTaps GetColumnTaps(int x) const;
    double GetEdgeBoost() const;
    double GetDetailBoost() const;

private:
    ImageAccessor* m_input = nullptr;
    WorkLine m_line;
    QvxAxis m_columns, m_rows;
    std::unique_ptr<QvxSharpCubic> m_sharp;
    std::unique_ptr<QvxRunConstants> m_run;
    std::unique_ptr<QvxLineScratch> m_scratch;
    // taps per output column of the rectangle, relative to m_fetchX
    std::vector<QvxTaps> m_taps;
    int m_fetchX = 0;     // source column of the fetched rows' first pixel
    int m_fetchWidth = 0; // pixels per fetched row
    bool m_ready = false; // tables built
    void (*m_renderLine)(const QvxRunConstants&, const QvxLineJob&, QvxLineScratch&) = nullptr;
};

// A new filter of this kind for host and part, initialised.
GfxFilter* CreateQvxView2(GfxFilterHost* host, int part);
