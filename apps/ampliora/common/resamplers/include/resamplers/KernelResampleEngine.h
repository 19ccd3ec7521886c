// The one separable kernel resampler: plans both axes from a kernel row, then
// produces destination rows band by band from source rows that its caller
// supplies. When the rows grow (or stay), the horizontal pass runs first, on
// each source row once (kept while later bands still read it), then the
// vertical pass per destination row; when they shrink, the vertical pass runs
// first per destination row, so that the scalar horizontal pass sees only the
// fewer destination rows. Both on every thread of a worker group, with results
// independent of the thread count.
//
// Source rows may be whole window rows, or rows read in place in the source
// image with the few window columns beyond its edges apart; destination rows
// may be computed straight into the destination image by the workers, or
// handed on one by one in order.
#pragma once

#include "resamplers/ResampleAxis.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class WorkerGroup;
struct RowPasses;

class KernelResampleEngine
{
public:
    KernelResampleEngine();
    ~KernelResampleEngine();
    KernelResampleEngine(const KernelResampleEngine&) = delete;
    KernelResampleEngine& operator=(const KernelResampleEngine&) = delete;

    // Plans a run from the source rectangle (sourceX, sourceY, sourceWidth,
    // sourceHeight in source pixels, fractions allowed) to destWidth x
    // destHeight samples of samplesPerPixel samples of bitsPerSample (8 or 16)
    // bits. With the source's extent along each axis the rows and columns read
    // stay within it and its edge rule's reach. False when the geometry or the
    // layout is refused.
    bool Setup(const ResampleKernel& kernel, double sourceX, double sourceY, double sourceWidth,
               double sourceHeight, int destWidth, int destHeight, int samplesPerPixel, int bitsPerSample,
               bool simd, const AxisExtent& columns = {}, const AxisExtent& rows = {});

    // Straight alpha in sample `alpha` of each pixel (-1, the default after
    // Setup: none): colour is weighted by alpha through the passes and divided
    // by the resampled alpha after them, so colour hidden under transparent
    // pixels does not bleed into their neighbours. Pixels whose taps are all
    // opaque come out as without it.
    void SetAlphaSample(int alpha) { m_alpha = alpha >= 0 && alpha < m_samples ? alpha : -1; }

    const ResampleAxis& Horizontal() const { return m_horizontal; }
    const ResampleAxis& Vertical() const { return m_vertical; }
    // Bytes of one destination row.
    int64_t GetDestRowBytes() const { return int64_t(m_horizontal.destSize) * m_samples * m_bytesPerSample; }

    // Source rows that destination rows [row, row + count) read:
    // [first, first + rowCount), absolute source row numbers (they may lie
    // outside the image; the supplier applies its edge rule).
    void SourceRowsFor(int row, int count, int32_t& first, int32_t& rowCount) const;

    // The source rows of a band: row i is source row first + i of
    // SourceRowsFor. Window columns (0 at Horizontal().windowStart)
    // [insideStart, insideEnd) come from rows[i], which points at window
    // column insideStart. The columns before insideStart come from left[i],
    // which holds window columns [0, insideStart + taps), and those from
    // insideEnd on from right[i], which holds [insideEnd - taps,
    // windowSize), taps being Horizontal().taps: each edge strip reaches
    // far enough inside that no tap of a destination column falls between
    // two sources. Whole window rows: insideStart 0, insideEnd windowSize,
    // no strips.
    struct SourceRows
    {
        const void* const* rows = nullptr;
        int32_t insideStart = 0;
        int32_t insideEnd = 0;
        const void* const* left = nullptr;
        const void* const* right = nullptr;
    };
    // The narrowest inside part that the edge strips can stand around.
    int32_t GetMinimumInside() const { return 2 * m_horizontal.taps; }

    // Computes destination rows [row, row + count) into out (rows
    // outStride bytes apart). sourceRows[i] is source row first + i of
    // SourceRowsFor(row, count): Horizontal().windowSize pixels from source
    // column Horizontal().windowStart. workers may be null (calling thread only).
    void ComputeRows(int row, int count, const void* const* sourceRows, uint8_t* out, int64_t outStride,
                     WorkerGroup* workers);
    // The same from source rows in either form into destination rows
    // outRows[0 .. count - 1].
    void ComputeRows(int row, int count, const SourceRows& source, uint8_t* const* outRows,
                     WorkerGroup* workers);

    // Whether the vertical pass runs first (the rows shrink).
    bool IsVerticalFirst() const { return m_verticalFirst; }

    // Rows per band for this run: enough pixels per band to keep the workers
    // busy, few enough that an abort is answered quickly and that the band's
    // source rows stay within a bound.
    int GetBandRows() const;

    // Drives a whole run from startRow to the last destination row, band by
    // band: supplyRows gives the row pointers of SourceRowsFor (null ends the
    // run), takeRow receives each finished destination row in order, and
    // aborted (may be empty), asked before each band, ends the run when true.
    // Returns the number of destination rows handed to takeRow.
    using SupplyRows = std::function<const void* const*(int32_t first, int32_t count)>;
    using TakeRow = std::function<void(int row, const uint8_t* samples)>;
    using Aborted = std::function<bool()>;
    int Run(int startRow, const SupplyRows& supplyRows, const TakeRow& takeRow, const Aborted& aborted,
            WorkerGroup* workers);

    // The same with source rows in either form (null ends the run), and
    // destination rows computed in place where inPlaceRow answers the
    // address of a destination row (the workers fill it); rows it answers
    // null for are computed into a band and handed to takeRow in order.
    struct RunRows
    {
        std::function<const SourceRows*(int32_t first, int32_t count)> supply;
        std::function<uint8_t*(int row)> inPlaceRow; // may be empty: no row in place
        TakeRow take;
        Aborted aborted;                          // may be empty
        std::function<void(int rowEnd)> bandDone; // rows before rowEnd are finished; may be empty
    };
    int Run(int startRow, const RunRows& rows, WorkerGroup* workers);

private:
    void EnsureSlots(int32_t rowCount);
    // The band's source rows with colour weighted by alpha.
    const SourceRows& Premultiplied(const SourceRows& source, int32_t rowCount, WorkerGroup* workers);
    void ComputeHorizontalFirst(int row, int count, int32_t first, int32_t rowCount, const SourceRows& source,
                                uint8_t* const* outRows, WorkerGroup* workers);
    void ComputeVerticalFirst(int row, int count, int32_t first, const SourceRows& source,
                              uint8_t* const* outRows, WorkerGroup* workers);

    ResampleAxis m_horizontal;
    ResampleAxis m_vertical;
    int m_samples = 0;
    int m_bytesPerSample = 0;
    int m_alpha = -1;
    std::unique_ptr<RowPasses> m_passes;
    bool m_verticalFirst = false;

    // Horizontally resampled source rows, one slot per row, slot = row modulo
    // the slot count; slotRow says which source row a slot holds.
    std::vector<int32_t> m_intermediate;
    std::vector<int32_t> m_slotRow;
    int64_t m_intermediateRowSamples = 0;
    std::vector<uint8_t> m_band;
    std::vector<uint8_t*> m_bandRows;
    // Premultiplied copies of the parts of a band's source rows that are not
    // opaque: left strips, rows, right strips.
    std::vector<std::vector<uint8_t>> m_premultiplied;
    std::vector<const void*> m_premultipliedRows;
    SourceRows m_premultipliedSource;
};
