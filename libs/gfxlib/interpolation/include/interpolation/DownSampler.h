// The area-averaging reducer of the K-Ribbon Max chain (filter kind 0xA001,
// built-in index 3): every output pixel is the mean of the source area it
// covers, partly covered source pixels and rows counting by the covered
// fraction in 14-bit fixed point (16384 = one whole source pixel).
//
// Samples are 16 bits; other layouts are read and written converted. The
// sums are 64-bit, so any reduction a 32-bit image size allows stays exact.
// Only reductions are meant (a scale of at least 1 on both axes); a scale of
// exactly 1 on an aligned axis copies that axis.
#pragma once

#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilterDescriptor.h"
#include "gfxlib/GfxScalerFilter.h"

#include <cstdint>
#include <vector>

inline constexpr char kDownSamplerDescriptor[] = GFX_DESC_RECORD("id", "0xA001")
    GFX_DESC_RECORD("name", "DownSampler") GFX_DESC_RECORD("params", GFX_SCALER_RECT_PARAMS);

// The source span of one output pixel or row: the first whole source pixel it
// touches, how many it touches, and the covered 14-bit fraction of the first
// and of the last (equal when it touches one).
struct DownSamplerSpan
{
    int first = 0;
    int count = 0;
    int32_t firstWeight = 0;
    int32_t lastWeight = 0;
};

// The span of [start, end) in source coordinates.
DownSamplerSpan DownSamplerCover(double start, double end);

class DownSampler : public GfxScalerFilter
{
public:
    using GfxScalerFilter::GfxScalerFilter;

    // Reads scale and offset from the scaler rectangles and asks the input in
    // the 16-bit working format of the output. Fails the run without a
    // source or destination size.
    void Begin() override;
    // Frees the sums and the column spans.
    void End() override;
    // Sums the covered rows, asking the host for an abort after each; an
    // aborted line is not committed.
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;
    // The mapped source area, enlarged to whole pixels.
    void AdjustSourceRect(IntRect& rect, int input) override;

private:
    // The spans of output columns x .. x + width - 1, kept while the segment
    // stays the same.
    void BuildColumns(int x, int width);

    double m_scaleX = 1, m_scaleY = 1, m_offsetX = 0, m_offsetY = 0;
    int m_samples = 1;
    ImageAccessor* m_input = nullptr;
    WorkLine m_line;
    std::vector<DownSamplerSpan> m_columns;
    int m_columnsX = 0, m_columnsWidth = -1;
    int m_fetchX = 0, m_fetchWidth = 0; // source columns the spans reach
    std::vector<int64_t> m_sums;        // per output pixel: one sum per sample, then the weight sum
};

// A new filter of this kind for host and part, initialised.
GfxFilter* CreateDownSampler(GfxFilterHost* host, int part);
