// The adaptive scaling filter: line caches of source luminance, chroma and
// other channels, one or two doubling passes by the network, and the
// Lagrange interpolation onto the destination grid.
#include "interpolation/NeuralEnlarge.h"

#include "interpolation/NeuralPatch.h"

#include "gfxlib/CustomScanLineCache.h"
#include "gfxlib/FilterParams.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"
#include "misc/BuiltInScalingNetwork.h"
#include "misc/NeuralBatch.h"
#include "misc/NeuralNetwork.h"
#include "tessary/SimdSwitch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Enlarges an image line by line, with a neural network for luminance and plain cubic
// interpolation for the chroma and other channels. Begin loads the network, sets the geometry and
// the channel layout and sizes the caches, so it must come before ProcessLine. ProcessLine works
// backwards from one output line to the rows it needs, asking each cache in turn, and then
// forwards: FillSourceLines converts input, RunPass doubles luminance once or twice, and WriteLine
// interpolates and recombines the channels. The caches' fill jobs connect these steps, and rows
// already cached are not computed again. An abort or failure stops the chain between steps.
constexpr int kLumaLines = 24, kExtraLines = 24, kMidLines = 12, kPassLines = 4;
// input pixels whose patches go to the network together
constexpr int kPixelsPerBatch = 64;

int FloorDiv(int a, int b)
{
    // Rounds towards minus infinity for a positive b, where plain division would round towards
    // zero: -3 by 2 gives -2. Coordinates left of or above the image need this to stay paired with
    // the right input pixel.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int Floor(double v)
{
    return TruncateCoordinate(std::floor(v));
}

// Widened so that every edge lies on an even coordinate.
IntRect EvenEdges(const IntRect& r)
{
    // Output pixels of a doubled axis come in pairs from one input pixel, and even edges keep a
    // pair from being split. Columns 5 to 8 become 4 to 9; the bit test also holds for negative
    // values, so -3 starts at -4.
    const int x0 = r.x - (r.x & 1), y0 = r.y - (r.y & 1);
    int x1 = r.x + r.width, y1 = r.y + r.height;
    x1 += x1 & 1;
    y1 += y1 & 1;
    return IntRect(x0, y0, x1 - x0, y1 - y0);
}

// The input area a pass needs for output rect: divided along the doubled
// axes, with the three pixels of the neighbourhood around it.
IntRect PassInput(const IntRect& r, int dx, int dy)
{
    // Relies on even edges along a doubled axis. Start 10 and width 8 become start 2 and width 10:
    // input pixels 5 to 8 plus three on either side.
    return IntRect(FloorDiv(r.x, dx) - 3, FloorDiv(r.y, dy) - 3, r.width / dx + 6, r.height / dy + 6);
}

IntRect Union(const IntRect& a, const IntRect& b)
{
    // An empty b means that nothing more is needed; merging it would stretch the area to the
    // origin.
    if (b.width <= 0 || b.height <= 0)
        return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return IntRect(x0, y0, x1 - x0, y1 - y0);
}

uint16_t Clamp16(double v)
{
    // Limited before the cast, since the interpolation weights can be negative and results may
    // fall below 0 or exceed 65535.
    return static_cast<uint16_t>(std::clamp(std::trunc(v), 0.0, 65535.0));
}

uint16_t Clamp16(int64_t v)
{
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
}

// The layout the filter computes in: 16-bit integer samples with red, green
// and blue (or inks) first where there are colours.
PixelFormat ProcessingFormat(const PixelFormat& f)
{
    if (!f.IsLcmsOnly())
    {
        switch (f.GetFormatNumber())
        {
        // These layouts already hold 16-bit samples in an order that Begin can describe by its
        // channel indices, so they are kept and need no conversion.
        case PF_Gray16:
        case PF_GrayA16:
        case PF_RGB48:
        case PF_BGR48:
        case PF_RGB64:
        case PF_ARGB64:
        case PF_CMYK64:
            return f;
        default:
            return WorkingFormat16(f);
        }
    }
    const uint32_t w = f.GetLcmsType();
    // The line conversion reads neighbouring native 16-bit integers, so a swapped, planar, float
    // or other-endian Lab layout goes through the working format instead.
    const bool plainLab16 = lcmsword::Space(w) == lcmsword::SpaceLab && lcmsword::Bytes(w) == 2 &&
                            !lcmsword::DoSwap(w) && !lcmsword::SwapFirst(w) && !lcmsword::Float(w) &&
                            !lcmsword::Endian16(w) && !lcmsword::Planar(w);
    return plainLab16 ? f : WorkingFormat16(f);
}

} // namespace

NeuralEnlarge::NeuralEnlarge(GfxFilterHost* host, int part) : GfxScalerFilter(host, part) {}

NeuralEnlarge::~NeuralEnlarge() = default;

void NeuralEnlarge::Init()
{
    m_lumaCache = std::make_unique<CustomScanLineCache>(8);
    m_extraCache = std::make_unique<CustomScanLineCache>(2);
    m_midCache = std::make_unique<CustomScanLineCache>(8);
    m_passCache = std::make_unique<CustomScanLineCache>(8);
    m_network.reset();
    m_columnTable.clear();
    // ProcessLine refuses widths of 0 and below, so -1 never matches and forces the column table
    // to be built.
    m_tableWidth = -1;
}

void NeuralEnlarge::Begin()
{
    GfxScalerFilter::Begin();
    if (!m_lumaCache)
        Init();
    // The evaluator was built on the previous network, so it is dropped before that network is
    // replaced.
    m_evaluator.reset();
    m_network.reset(LoadNeuralNetwork(BuiltInScalingNetwork, BuiltInScalingNetworkSize));
    if (!m_network)
    {
        Fail("The adaptive scaling network could not be loaded");
        return;
    }
    m_evaluator = std::make_unique<NeuralBatchEvaluator>(*m_network, SimdEnabled());
    if (!m_geometry.Set(ScalerRects::Read(m_host->GetParams())))
    {
        Fail("The adaptive scaling has no source or destination size");
        return;
    }
    // The table and the cached lines belong to the previous geometry and input; kept, they would
    // be taken as valid for the new ones.
    m_tableWidth = -1;
    for (CustomScanLineCache* cache :
         {m_lumaCache.get(), m_extraCache.get(), m_midCache.get(), m_passCache.get()})
        cache->Clear();
    m_input = m_host->GetInput(0, m_part);
    if (!m_input)
    {
        Fail("The adaptive scaling has no input");
        return;
    }
    const PixelFormat work = ProcessingFormat(m_outputFormat);
    // The input is switched to the processing layout because FillSourceLines reads its rows
    // directly as 16-bit samples.
    if (!(m_input->GetPixelFormat() == work))
        m_input->SetPixelFormat(work);
    m_line.SetFormat(work);
    Channels& c = m_channels;
    c = Channels{};
    c.samples = std::max(1, work.GetSamplesPerPixel());
    switch (work.GetColorModel(true))
    {
    case CM_RGBOrdered:
    case CM_RGB:
    case CM_RGBAlpha:
        c.colour = true;
        // Red and blue trade places between samples 0 and 2, while green is read from sample 1 in
        // either order.
        c.red = StoresBlueFirst(work) ? 2 : 0;
        c.blue = 2 - c.red;
        break;
    case CM_CMYK:
        // The first three inks are inverted and then treated like red, green and blue; the fourth
        // is carried along as an extra channel.
        c.colour = c.inverted = true;
        c.red = 0;
        c.blue = 2;
        break;
    default:
        break;
    }
    // Without three samples there is nothing to build chroma from, so the first sample serves as
    // luminance and any other as an extra channel.
    if (c.colour && c.samples < 3)
        c.colour = c.inverted = false;
    c.colourSamples = c.colour ? 3 : 1;
    m_lumaCache->SetPixelSize(8);
    m_lumaCache->SetLineCount(kLumaLines);
    // Two bytes for each sample beside luminance: three colour samples give two chroma values,
    // hence 4 bytes, and a fourth sample makes it 6. The lower limit keeps the size above zero for
    // a single channel, whose cache gets no lines.
    m_extraCache->SetPixelSize(2 * std::max(1, c.samples - 1));
    m_extraCache->SetLineCount(c.samples > 1 ? kExtraLines : 0);
    m_midCache->SetPixelSize(8);
    // Intermediate lines exist only between two passes; with one pass the source luminance feeds
    // the final grid directly.
    m_midCache->SetLineCount(m_geometry.passCount == 2 ? kMidLines : 0);
    m_passCache->SetPixelSize(8);
    m_passCache->SetLineCount(m_geometry.passCount > 0 ? kPassLines : 0);
}

void NeuralEnlarge::End()
{
    for (CustomScanLineCache* cache :
         {m_lumaCache.get(), m_extraCache.get(), m_midCache.get(), m_passCache.get()})
        if (cache)
            cache->Clear();
    GfxScalerFilter::End();
}

void NeuralEnlarge::AdjustSourceRect(IntRect& rect, int)
{
    // Adds a margin for the interpolation taps and the neighbourhoods of the passes. A mapped span
    // from 10.25 to 15.75 gives start 1 and width 16 - 10 + 21 = 27, which is 9 columns before it
    // and 12 after.
    const DoubleRect s = MapDestToSource(this, rect);
    const double x0 = std::floor(s.x), y0 = std::floor(s.y);
    rect = IntRect(TruncateCoordinate(x0 - 9), TruncateCoordinate(y0 - 9),
                   TruncateCoordinate(std::ceil(s.x + s.width) - x0 + 21),
                   TruncateCoordinate(std::ceil(s.y + s.height) - y0 + 21));
}

bool NeuralEnlarge::Aborted()
{
    // The answer is latched: once an abort has been seen, the host is not asked again.
    if (!m_aborted && m_host->IsAborted())
        m_aborted = true;
    return m_aborted;
}

void NeuralEnlarge::EvaluatePatches(const double* inputs, int64_t count, double* outputs)
{
    // The single point where RunPass reaches the network, which lets a derived filter evaluate
    // elsewhere. Inputs hold NeuralPatch::kSize values per patch, and one output comes back for
    // each.
    m_evaluator->Evaluate(inputs, count, outputs);
}

void NeuralEnlarge::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    if (m_aborted || HasFailed() || width <= 0 || !m_evaluator)
        return;
    const NeuralEnlargeGeometry& g = m_geometry;
    // the source support of the line: four rows and the columns of its taps
    IntRect source(Floor(g.x.Source(x)) - 1, Floor(g.y.Source(y)) - 1, 0, 4);
    source.width = Floor(g.x.Source(x + width - 1.0)) + 3 - source.x;
    IntRect grid = source, mid(0, 0, 0, 0), needed(0, 0, 0, 0);
    uint8_t* const* gridRows = nullptr;
    uint8_t* const* midRows = nullptr;
    bool passJobs = false, midJobs = false;
    int32_t jobs = 0;
    if (g.passCount > 0)
    {
        IntRect p(Floor(g.x.Grid(x)) - 1, Floor(g.y.Grid(y)) - 1, 0, 4);
        p.width = Floor(g.x.Grid(x + width - 1.0)) + 3 - p.x;
        grid = EvenEdges(p);
        // Cleared first, so that the job count read after GetLines covers just this request. No
        // jobs means that the grid rows are already there and the pass can be skipped.
        m_passCache->ClearFillJobs();
        gridRows = m_passCache->GetLines(grid.x, grid.y, grid.height, grid.width);
        m_passCache->GetFillJobs(jobs);
        passJobs = jobs > 0;
        const int last = g.passCount;
        if (passJobs && last == 1)
            needed = PassInput(grid, g.DoublesX(1) ? 2 : 1, g.DoublesY(1) ? 2 : 1);
        else if (passJobs)
        {
            // With two passes the needs are followed back one level further. Source rows for pass
            // 1 are requested only when intermediate rows are missing as well.
            mid = EvenEdges(PassInput(grid, g.DoublesX(2) ? 2 : 1, g.DoublesY(2) ? 2 : 1));
            m_midCache->ClearFillJobs();
            midRows = m_midCache->GetLines(mid.x, mid.y, mid.height, mid.width);
            m_midCache->GetFillJobs(jobs);
            midJobs = jobs > 0;
            if (midJobs)
                needed = PassInput(mid, g.DoublesX(1) ? 2 : 1, g.DoublesY(1) ? 2 : 1);
        }
    }
    // One area serves both the extra channels under the output line and the luminance
    // neighbourhood of the first pass. Asking both caches for the same area is what lets their
    // jobs pair up in FillSourceLines.
    source = Union(source, needed);
    m_lumaCache->ClearFillJobs();
    m_extraCache->ClearFillJobs();
    uint8_t* const* lumaRows = m_lumaCache->GetLines(source.x, source.y, source.height, source.width);
    uint8_t* const* extraRows = m_channels.samples > 1
                                    ? m_extraCache->GetLines(source.x, source.y, source.height, source.width)
                                    : nullptr;
    if (!lumaRows || (m_channels.samples > 1 && !extraRows) || (g.passCount > 0 && !gridRows) ||
        (midJobs && !midRows))
    {
        Fail("Out of memory for the adaptive scaling's lines");
        return;
    }
    // The order matters: pass 1 reads the rows filled here, and pass 2 reads those of pass 1.
    // After an abort or failure some requested rows hold no valid data, so nothing further may
    // read them; the check at the top of ProcessLine keeps later lines away too.
    FillSourceLines(source);
    if (m_aborted || HasFailed())
        return;
    if (passJobs && g.passCount == 1)
        RunPass(1, *m_passCache, lumaRows, source);
    else if (passJobs)
    {
        if (midJobs)
            RunPass(1, *m_midCache, lumaRows, source);
        if (m_aborted || HasFailed())
            return;
        RunPass(2, *m_passCache, midRows, mid);
    }
    if (m_aborted || HasFailed())
        return;
    if (g.passCount == 0)
    {
        // Without a pass the source luminance itself is the grid, and both mappings coincide.
        gridRows = lumaRows;
        grid = source;
    }
    // The weights depend only on the horizontal span. Lines of the same span share the table even
    // if their cache areas start elsewhere, because WriteLine corrects for that.
    if (x != m_tableX || width != m_tableWidth)
    {
        BuildColumnTable(x, width, grid, source);
        if (Aborted())
            return;
    }
    WriteLine(x, y, width, gridRows, grid, extraRows, source, destination);
}

void NeuralEnlarge::FillSourceLines(const IntRect&)
{
    int32_t lumaCount = 0, extraCount = 0;
    const CustomScanLineCache::FillJob* lumaJobs = m_lumaCache->GetFillJobs(lumaCount);
    const CustomScanLineCache::FillJob* extraJobs =
        m_channels.samples > 1 ? m_extraCache->GetFillJobs(extraCount) : nullptr;
    // The two caches see the same requests, so their jobs pair up; a job of
    // either without a partner is filled on its own.
    std::vector<bool> extraDone(size_t(std::max(extraCount, 0)), false);
    const Channels& c = m_channels;
    const int extras = c.samples - 1;
    // Converts one input row. Either target may be null, which skips that half when only one of
    // the caches lacks the row.
    auto convert = [&](const CustomScanLineCache::FillJob& job, double* luma, uint16_t* extra)
    {
        const uint8_t* const* line = m_input->GetLines(IntRect(job.x, job.y, job.width, 1), this);
        if (!line || !line[0])
        {
            Fail("The adaptive scaling could not read its input");
            return;
        }
        const auto* s = reinterpret_cast<const uint16_t*>(line[0]);
        for (int i = 0; i < job.width; ++i, s += c.samples)
        {
            if (c.colour)
            {
                double r = s[c.red], gr = s[1], b = s[c.blue];
                if (c.inverted)
                {
                    r = 65535 - r;
                    gr = 65535 - gr;
                    b = 65535 - b;
                }
                // Luminance is stored as 0 to 1, the range the passes work in; WriteLine brings it
                // back to 16 bits through its weights.
                if (luma)
                    luma[i] = (0.299 * r + 0.587 * gr + 0.114 * b) / 65535;
                if (extra)
                {
                    uint16_t* e = extra + int64_t(i) * extras;
                    // The chroma weights add up to zero, so neutral pixels land on the middle
                    // value. It is shifted to 32767.5 to fit unsigned samples, and WriteLine's
                    // constants take the same shift out again.
                    e[0] = Clamp16(0.5 * b - 0.33126 * gr - 0.16874 * r + 32767.5);
                    e[1] = Clamp16(0.5 * r - 0.41869 * gr - 0.08131 * b + 32767.5);
                    // Chroma fills entries 0 and 1, so sample 3, such as black or alpha, goes to
                    // entry 2.
                    for (int k = 3; k < c.samples; ++k)
                        e[k - 1] = s[k];
                }
            }
            else
            {
                if (luma)
                    luma[i] = s[0] / 65535.0;
                if (extra)
                    std::memcpy(extra + int64_t(i) * extras, s + 1, sizeof(uint16_t) * size_t(extras));
            }
        }
    };
    for (int32_t i = 0; i < lumaCount && !HasFailed(); ++i)
    {
        if (Aborted())
            return;
        const auto& job = lumaJobs[i];
        uint16_t* extra = nullptr;
        // A luminance job takes the first unused extra job with the same row and span, so that the
        // input row is read once for both.
        for (int32_t e = 0; e < extraCount; ++e)
            if (!extraDone[e] && extraJobs[e].y == job.y && extraJobs[e].x == job.x &&
                extraJobs[e].width == job.width)
            {
                extraDone[e] = true;
                extra = reinterpret_cast<uint16_t*>(extraJobs[e].destination);
                break;
            }
        convert(job, reinterpret_cast<double*>(job.destination), extra);
    }
    for (int32_t e = 0; e < extraCount && !HasFailed(); ++e)
        if (!extraDone[e])
        {
            if (Aborted())
                return;
            convert(extraJobs[e], nullptr, reinterpret_cast<uint16_t*>(extraJobs[e].destination));
        }
}

void NeuralEnlarge::RunPass(int pass, CustomScanLineCache& target, const uint8_t* const* rows,
                            const IntRect& rect)
{
    const bool dx2 = m_geometry.DoublesX(pass), dy2 = m_geometry.DoublesY(pass);
    const bool transposes = pass == 1;
    // Pass 1 evaluates eight variants of a patch and merges two outputs into each quarter of the
    // doubled pixel; pass 2 uses four variants, one for each quarter.
    const int variants = transposes ? 8 : 4;
    int32_t count = 0;
    const CustomScanLineCache::FillJob* queued = target.GetFillJobs(count);
    const std::vector<CustomScanLineCache::FillJob> jobs(queued, queued + std::max(count, 0));
    auto partner = [&](int row,
                       const CustomScanLineCache::FillJob& like) -> const CustomScanLineCache::FillJob*
    {
        for (const auto& j : jobs)
            if (j.y == row && j.x == like.x && j.width == like.width)
                return &j;
        return nullptr;
    };
    m_inputs.resize(size_t(kPixelsPerBatch) * variants * NeuralPatch::kSize);
    m_outputs.resize(size_t(kPixelsPerBatch) * variants);
    NeuralPatch patches[kPixelsPerBatch];
    for (const auto& job : jobs)
    {
        if (Aborted())
            return;
        // rows paired along a doubled y: the even row's input gives both
        double* upper = nullptr;
        double* lower = nullptr;
        int inputRow;
        if (!dy2)
        {
            upper = reinterpret_cast<double*>(job.destination);
            inputRow = job.y;
        }
        else if (job.y & 1)
        {
            // Rows 10 and 11 both come from input row 5. If row 10 is queued too, its turn fills
            // this row; otherwise row 11 is computed alone and the upper half is dropped.
            if (partner(job.y - 1, job))
                continue;
            lower = reinterpret_cast<double*>(job.destination);
            inputRow = FloorDiv(job.y, 2);
        }
        else
        {
            upper = reinterpret_cast<double*>(job.destination);
            const auto* odd = partner(job.y + 1, job);
            lower = odd ? reinterpret_cast<double*>(odd->destination) : nullptr;
            inputRow = FloorDiv(job.y, 2);
        }
        const int firstColumn = dx2 ? FloorDiv(job.x, 2) : job.x;
        // Rounded up for an odd width: 7 columns take 4 input pixels, and the right half of the
        // last one is not stored.
        const int pixels = dx2 ? (job.width + 1) / 2 : job.width;
        // The rows start at rect's corner, and a patch begins three rows and columns before its
        // pixel. For input row 5 and rect.y 2 the index is 0, covering rows 2 to 8. The check
        // below keeps the seven rows and the three columns on either side inside the rows given.
        const int rowIndex = inputRow - 3 - rect.y;
        const int64_t columnIndex = int64_t(firstColumn) - 3 - rect.x;
        if (rowIndex < 0 || rowIndex + 7 > rect.height || columnIndex < 0 ||
            columnIndex + pixels + 6 > rect.width)
        {
            Fail("The adaptive scaling's pass lines do not cover its input");
            return;
        }
        const double* window[7];
        for (int r = 0; r < 7; ++r)
            window[r] = reinterpret_cast<const double*>(rows[rowIndex + r]);
        for (int start = 0; start < pixels; start += kPixelsPerBatch)
        {
            const int n = std::min(kPixelsPerBatch, pixels - start);
            int64_t evaluated = 0;
            for (int i = 0; i < n; ++i)
            {
                patches[i].Read(window, columnIndex + start + i);
                // Flat patches skip the network. The others are packed without gaps, so the second
                // loop must walk the outputs in the same order with its own counter.
                if (!patches[i].flat)
                    patches[i].WriteVariants(&m_inputs[size_t(evaluated++) * variants * NeuralPatch::kSize],
                                             transposes);
            }
            EvaluatePatches(m_inputs.data(), evaluated * variants, m_outputs.data());
            int64_t next = 0;
            for (int i = 0; i < n; ++i)
            {
                const NeuralPatch& p = patches[i];
                double sub[4];
                if (p.flat)
                    std::fill(sub, sub + 4, p.values[NeuralPatch::kSize / 2]);
                else
                {
                    const double* o = &m_outputs[size_t(next++) * variants];
                    for (int s = 0; s < 4; ++s)
                        sub[s] = transposes ? p.FromPair(o[2 * s], o[2 * s + 1]) : p.FromSingle(o[s]);
                }
                double top[2] = {sub[NeuralPatch::kUpperLeft], sub[NeuralPatch::kUpperRight]};
                double bottom[2] = {sub[NeuralPatch::kLowerLeft], sub[NeuralPatch::kLowerRight]};
                // The network yields four quarters regardless of direction. If y is not doubled,
                // upper and lower are averaged here; if x is not doubled, store averages left and
                // right.
                if (!dy2)
                    for (int k = 0; k < 2; ++k)
                        top[k] = (top[k] + bottom[k]) / 2;
                const int column = start + i;
                auto store = [&](double* line, const double pair[2])
                {
                    // The line is null when only one row of a pair was queued.
                    if (!line)
                        return;
                    if (dx2)
                    {
                        line[2 * column] = pair[0];
                        if (2 * column + 1 < job.width)
                            line[2 * column + 1] = pair[1];
                    }
                    else
                        line[column] = (pair[0] + pair[1]) / 2;
                };
                store(upper, top);
                if (dy2)
                    store(lower, bottom);
            }
        }
    }
}

void NeuralEnlarge::BuildColumnTable(int x, int width, const IntRect& grid, const IntRect& source)
{
    const NeuralEnlargeGeometry& g = m_geometry;
    const int extras = m_channels.samples - 1;
    m_columnTable.assign(size_t(width), ColumnTapEntry{});
    for (int c = 0; c < width; ++c)
    {
        ColumnTapEntry& e = m_columnTable[size_t(c)];
        // The position counts from the first cached column. At 10.25 the first tap is column 9 and
        // the weights get an offset of -0.25, the signed distance back to the tap at 10.
        const double q = g.x.Grid(double(x) + c) - grid.x;
        e.lumaColumn = Floor(q) - 1;
        LagrangeWeightsFloat(std::floor(q) - q, e.lumaWeights);
        const double r = g.x.Source(double(x) + c) - source.x;
        // Counted in samples, not pixels, because the extra channels of a pixel lie next to each
        // other.
        e.extraOffset = (Floor(r) - 1) * extras;
        LagrangeWeightsFixed(std::floor(r) - r, e.extraWeights);
    }
    m_tableX = x;
    m_tableWidth = width;
    // The origins are kept with the table, since its columns count from them and later lines may
    // use other areas.
    m_tableGridX = grid.x;
    m_tableSourceX = source.x;
    ++m_columnTableBuilds;
}

void NeuralEnlarge::WriteLine(int x, int y, int width, const uint8_t* const* gridRows, const IntRect& grid,
                              const uint8_t* const* extraRows, const IntRect& source,
                              ImageAccessor* destination)
{
    const NeuralEnlargeGeometry& g = m_geometry;
    const Channels& c = m_channels;
    const int extras = c.samples - 1;
    const double gy = g.y.Grid(y), sy = g.y.Source(y);
    const int gridRow = Floor(gy) - 1 - grid.y, sourceRow = Floor(sy) - 1 - source.y;
    float vertical[4];
    int32_t verticalFixed[4];
    LagrangeWeightsFloat(std::floor(gy) - gy, vertical);
    LagrangeWeightsFixed(std::floor(sy) - sy, verticalFixed);
    // Four rows must be available in both areas before any row pointer is formed.
    if (gridRow < 0 || gridRow + 4 > grid.height || sourceRow < 0 || sourceRow + 4 > source.height)
    {
        Fail("The adaptive scaling's lines do not cover its output");
        return;
    }
    const double* luma[4];
    const uint16_t* extra[4] = {};
    // Moves table columns to the present area: built for an origin of 100 and used with one of 98,
    // each column lies 2 further right.
    const int lumaShift = m_tableGridX - grid.x;
    const int extraShift = (m_tableSourceX - source.x) * extras;
    for (int r = 0; r < 4; ++r)
    {
        luma[r] = reinterpret_cast<const double*>(gridRows[gridRow + r]) + lumaShift;
        if (extras > 0)
            extra[r] = reinterpret_cast<const uint16_t*>(extraRows[sourceRow + r]) + extraShift;
    }
    auto* out = reinterpret_cast<uint16_t*>(m_line.Get(destination, x, y, width, this));
    if (!out)
    {
        Fail("Out of memory for an output line");
        return;
    }
    int64_t acc[16];
    const int accCount = std::min(extras, 16);
    for (int i = 0; i < width; ++i, out += c.samples)
    {
        const ColumnTapEntry& e = m_columnTable[size_t(i)];
        double y16 = 0;
        for (int r = 0; r < 4; ++r)
        {
            // Weights total 255.999 in each direction, and their product is about 65535.49. A
            // luminance of 1 therefore becomes 65535 after truncation, with no separate scaling
            // step.
            const double* l = luma[r] + e.lumaColumn;
            double h = 0;
            for (int t = 0; t < 4; ++t)
                h += double(e.lumaWeights[t]) * l[t];
            y16 += double(vertical[r]) * h;
        }
        for (int k = 0; k < accCount; ++k)
        {
            int64_t v = 0;
            for (int r = 0; r < 4; ++r)
            {
                const uint16_t* s = extra[r] + e.extraOffset + k;
                int64_t h = 0;
                for (int t = 0; t < 4; ++t)
                    h += int64_t(e.extraWeights[t]) * s[t * extras];
                // Weights total 16384, so a shift by 14 restores the sample range after each
                // direction; a constant 1000 stays 1000. The sums are signed, as outer weights can
                // be negative.
                v += int64_t(verticalFixed[r]) * (h >> 14);
            }
            acc[k] = v >> 14;
        }
        if (c.colour)
        {
            const double cb = double(acc[0]), cr = double(acc[1]);
            // The constants remove the chroma shift: 1.772 * 32767.5 is 58064.01, and 1.402 *
            // 32767.5 is about 45940.04. Green uses the sum of both its factors, 1.05828 * 32767.5
            // = 34677.19.
            uint16_t b = Clamp16(y16 + 1.772 * cb - 58064.01);
            uint16_t gr = Clamp16(y16 - 0.34414 * cb - 0.71414 * cr + 34677.19);
            uint16_t r = Clamp16(y16 + 1.402 * cr - 45940.04);
            if (c.inverted)
            {
                // Turns the result back into ink amounts, undoing the inversion made when the row
                // was read.
                b = uint16_t(65535 - b);
                gr = uint16_t(65535 - gr);
                r = uint16_t(65535 - r);
            }
            out[c.blue] = b;
            out[1] = gr;
            out[c.red] = r;
            for (int k = 3; k < c.samples; ++k)
                out[k] = Clamp16(acc[k - 1]);
        }
        else
        {
            out[0] = Clamp16(y16);
            for (int k = 1; k < c.samples; ++k)
                out[k] = Clamp16(acc[k - 1]);
        }
    }
    if (!m_line.Commit(destination, this))
        Fail("The adaptive scaling could not convert its output");
}

GfxFilter* CreateNeuralEnlarge(GfxFilterHost* host, int part)
{
    GfxFilter* filter = new NeuralEnlarge(host, part);
    // Creates the caches before the filter is handed out; Begin repeats this only if they are
    // absent.
    filter->Init();
    return filter;
}
