// The XL scaler filter: parameters, per-column taps and the line loop.
#include "interpolation/QvxView2.h"

#include "QvxLine.h"
#include "interpolation/QvxKernels.h"

#include "gfxlib/FilterFactory.h"
#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"
#include "tessary/SimdSwitch.h"

#include <algorithm>
#include <cmath>

namespace
{

// Sample positions of red, green and blue in an RGB working layout.
void RgbPositions(const PixelFormat& format, int& red, int& green, int& blue)
{
    // Green is the middle sample in both orders. Red and blue take the two ends, so blue is 2 -
    // red: 0 when red is 2, and 2 when red is 0.
    green = 1;
    red = StoresBlueFirst(format) ? 2 : 0;
    blue = 2 - red;
}

// Rebases the three sample indices so that they count from origin. The weights, d and side are
// relative to the nearest sample and stay as they are. A negative origin undoes an earlier shift,
// which is how GetColumnTaps uses it.
QvxTaps Relative(QvxTaps t, int origin)
{
    t.f -= origin;
    t.n -= origin;
    t.far -= origin;
    return t;
}

} // namespace

QvxView2::QvxView2(GfxFilterHost* host, int part)
    : GfxScalerFilter(host, part), m_run(std::make_unique<QvxRunConstants>()),
      m_scratch(std::make_unique<QvxLineScratch>())
{
}

QvxView2::~QvxView2() = default;

void QvxView2::Begin()
{
    // Cleared first, so that each early return below leaves ProcessLine refusing to render instead
    // of using taps from an earlier setup.
    m_ready = false;
    m_taps.clear();
    m_input = m_host->GetInput(0, m_part);
    const PixelFormat work = WorkingFormat16(m_input ? m_input->GetPixelFormat() : m_outputFormat);
    if (m_input && !(m_input->GetPixelFormat() == work))
        m_input->SetPixelFormat(work);
    m_line.SetFormat(work);

    const bool skinFilter = ParamInt(m_host, "skinFilter") != 0;
    const double sharpness = std::clamp(ParamDouble(m_host, "sharpness"), 0.0, 1.5);
    double edgeBoost = ParamDouble(m_host, "edgeBoost");
    double detailBoost = ParamDouble(m_host, "detailBoost");
    const ScalerRects s = ScalerRects::Read(m_host->GetParams());
    const int W = m_rect.width, H = m_rect.height;
    if (W <= 0 || H <= 0)
        return;
    m_columns = QvxAxis::Make(s.sourceX, s.sourceWidth, s.destX, s.destWidth);
    m_rows = QvxAxis::Make(s.sourceY, s.sourceHeight, s.destY, s.destHeight);
    const double sw = m_columns.step * W, sh = m_rows.step * H;
    // The comparisons are negated so that a NaN extent fails here too, before it reaches the
    // division for factor.
    if (!s.HasScale() || !(sw >= 1e-12) || !(sh >= 1e-12) || !std::isfinite(sw) || !std::isfinite(sh))
    {
        Fail("The XL scaler has no source area to scale");
        return;
    }
    if (!m_input)
    {
        Fail("The XL scaler has no input");
        return;
    }

    // Reductions (and enlargements below 1 %) boost edges and detail less.
    const double factor = std::max(W / sw, H / sh);
    // The ramp meets full strength at the threshold: factor 1.01 gives 1, factor 1.0 gives about
    // 0.86, and anything below about 0.95 stays at the floor of 0.15.
    if (factor < 1.01)
    {
        const double f = std::max((factor - 0.94) / 0.06999999, 0.15);
        edgeBoost *= f;
        detailBoost *= f;
    }

    QvxRunConstants& run = *m_run;
    // The stride counts 16-bit units per pixel, not bytes, because the line loops step through
    // uint16_t rows. The cap of 16 edge channels matches the fixed spans array in RenderLine.
    run.stride = work.GetBytesPerPixel() / 2;
    run.samples = std::min(work.GetSamplesPerPixel(), run.stride);
    run.edgeChannels = std::clamp(work.GetColorChannels(), 0, std::min(16, run.samples));
    const ColorModel model = work.GetColorModel(true);
    run.skin =
        skinFilter && (model == CM_RGB || model == CM_RGBOrdered || model == CM_RGBAlpha) && run.samples >= 3;
    RgbPositions(work, run.red, run.green, run.blue);
    run.thresholds = QvxThresholds::Make(sharpness);
    run.edgeBoost = edgeBoost;
    run.detailBoost = detailBoost;
    // EdgeSample multiplies by this and shifts right by 7, so the limit of 640 is a factor of 5.
    // It is reached at a detailBoost of 1, and negative boosts give 0.
    run.detail = static_cast<int32_t>(std::clamp(std::trunc(detailBoost * 640), 0.0, 640.0));
    if (run.stride < 1)
    {
        Fail("The XL scaler needs 16-bit samples");
        return;
    }

    // Has to exist before the column taps are made below, and stays for the row taps that
    // ProcessLine makes.
    m_sharp = std::make_unique<QvxSharpCubic>(sharpness);
    const int firstColumn = TruncateCoordinate(std::floor(m_columns.Position(m_rect.x)));
    const int lastColumn = TruncateCoordinate(std::ceil(m_columns.Position(int64_t(m_rect.x) + W - 1)));
    // The far Lanczos column of the last pixel may be lastColumn + 3.
    m_fetchX = firstColumn - 3;
    // Three columns on each side plus both ends. Positions 10.2 to 14.6 give columns 10 and 15, so
    // the fetch starts at 7 and is 12 wide, ending at 18.
    m_fetchWidth = lastColumn - firstColumn + 7;
    m_taps.resize(static_cast<size_t>(W));
    for (int i = 0; i < W; ++i)
        m_taps[static_cast<size_t>(i)] =
            Relative(MakeQvxTaps(m_columns.Position(int64_t(m_rect.x) + i), *m_sharp, true), m_fetchX);
    m_renderLine = SelectQvxLine(SimdEnabled());
    m_ready = true;
}

void QvxView2::End()
{
    // With the taps emptied, GetColumnTaps returns default taps until Begin has run again.
    m_taps = {};
    *m_scratch = QvxLineScratch();
    m_ready = false;
}

void QvxView2::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    if (!m_ready)
    {
        Fail("The XL scaler was not set up");
        return;
    }
    // Computed in 64 bits so that neither the difference nor first + width can overflow. The check
    // keeps job.taps inside m_taps, which has one entry per column of m_rect.
    const int64_t first = int64_t(x) - m_rect.x;
    if (first < 0 || first + width > m_rect.width || width < 1)
    {
        Fail("The XL scaler was asked for pixels outside its rectangle");
        return;
    }
    uint8_t* out = m_line.Get(destination, x, y, width, this);
    if (!out)
    {
        Fail("Out of memory for a line of the XL scaler");
        return;
    }
    QvxTaps row = MakeQvxTaps(m_rows.Position(y), *m_sharp, false);
    // Places the nearest source row at index 3 of the seven fetched, where VerticalSums expects
    // the centre. If row.n is 100, rows 97 to 103 are fetched and row.n becomes 3.
    const int top = row.n - 3;
    row = Relative(row, top);
    const uint8_t* const* lines = m_input->GetLines(IntRect(m_fetchX, top, m_fetchWidth, 7), this);
    if (!lines)
    {
        Fail("Out of memory for the source rows of the XL scaler");
        return;
    }
    QvxLineJob job;
    // The cast relies on Begin having switched the input to the 16-bit working format.
    for (int i = 0; i < 7; ++i)
        job.rows[i] = reinterpret_cast<const uint16_t*>(lines[i]);
    job.columns = m_fetchWidth;
    job.row = &row;
    job.taps = m_taps.data() + first;
    job.count = width;
    job.out = reinterpret_cast<uint16_t*>(out);
    m_renderLine(*m_run, job, *m_scratch);
    m_line.Commit(destination, this);
}

// Grows the mapped source area to cover the taps' reach past both ends, with room for rounding. A
// source x of 10.2 and width of 20 becomes 6 and 29, which is columns 6 to 34.
void QvxView2::AdjustSourceRect(IntRect& rect, int)
{
    const DoubleRect s = MapDestToSource(this, rect);
    rect = IntRect(TruncateCoordinate(std::floor(s.x - 4)), TruncateCoordinate(std::floor(s.y - 4)),
                   TruncateCoordinate(std::ceil(s.width + 9)), TruncateCoordinate(std::ceil(s.height + 9)));
}

// Gives the taps of destination column x with absolute source indices, undoing the shift by
// m_fetchX made in Begin. A column outside the prepared range gets default taps.
QvxTaps QvxView2::GetColumnTaps(int x) const
{
    const int64_t i = int64_t(x) - m_rect.x;
    if (i < 0 || i >= int64_t(m_taps.size()))
        return QvxTaps();
    return Relative(m_taps[static_cast<size_t>(i)], -m_fetchX);
}

// This is the boost after Begin has scaled it down for reductions, so it can be lower than the
// parameter.
double QvxView2::GetEdgeBoost() const
{
    return m_run->edgeBoost;
}

double QvxView2::GetDetailBoost() const
{
    return m_run->detailBoost;
}

GfxFilter* CreateQvxView2(GfxFilterHost* host, int part)
{
    return CreateInitialised<QvxView2>(host, part);
}
