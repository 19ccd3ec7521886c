// The accessor in front of the destination of a run split over threads when
// the destination takes its rows from several threads at once, in any order:
// the writers reach it from their own threads, all at once. Where it holds
// the rectangle's rows in place in the run's pixel format (an image in
// memory, as previews and saves through a buffer have), the writers fill
// those rows themselves, with no copy and no lock, each thread first
// touching the pages it fills; otherwise (a view that converts or dithers
// each row on its own) each piece goes to the destination's WriteLine from
// the writer's thread. The parts are bands of whole rows, so that every row
// has one writer (in one piece or several).
//
// Each row counts the pixels written to it; the first row not yet complete
// marks how far the destination is finished from the top. After an abort,
// rows no piece has reached yet are no longer begun, and the parts finish the
// rows already begun (GetUnfinished), so that the destination still ends with
// whole rows from the top and nothing below them.
//
// A writer that switches this accessor to another pixel format writes its
// pieces into a scratch line that its commit converts. Pieces
// outside the rectangle or of a row already complete, and pixels written
// twice (a writer's pieces overlapping, or more pixels than a row holds) are
// dropped or recorded as faults: each ends the run with an error instead of
// a hole.
#pragma once

#include "gfxlib/MultiHelperWriteAccessor.h"

#include <atomic>
#include <memory>
#include <vector>

class MultiHelperParallelAccessor : public MultiHelperWriteAccessor
{
public:
    // Whether target holds every row of rect in place in format.
    static bool HoldsInPlace(ImageAccessor* target, const IntRect& rect, const PixelFormat& format);
    // Whether target can stand behind this accessor for rect in format: it
    // holds the rows in place or takes rows in any order.
    static bool Accepts(ImageAccessor* target, const IntRect& rect, const PixelFormat& format);

    // For rect of target (not owned, which Accepts) and at most writerCount
    // writers.
    MultiHelperParallelAccessor(ImageAccessor* target, MultiThreadGfxFilterManager* manager,
                                const IntRect& rect, int writerCount);
    ~MultiHelperParallelAccessor() override;

    bool IsValid() const override { return true; }
    // The place of pixel x of row y in the destination itself, or else a
    // scratch line of the writer (in this accessor's current format); for a
    // piece that cannot be written (a fault, or a row not begun before an
    // abort), a scratch area whose content is dropped. Never null.
    uint8_t* GetWriteBuffer(int x, int y, int width, const void* writer) override;
    // Counts the writer's pending piece; a piece in a scratch line is
    // converted to the destination's format when it came in another and
    // handed to the destination's WriteLine (or converted into the row in
    // place).
    void CommitWriteBuffer(const void* writer) override;

    void GetFlushProgress(int& rows, int& first, int& end) const override;
    bool IsComplete() const override { return m_firstLine.load() >= m_rect.Bottom(); }
    int GetFirstLine() const override { return m_firstLine.load(); }
    // Nobody waits: rows need no room.
    int GetWaitingWorkers() const override { return 0; }
    // Nothing is held.
    void FlushPending() override {}

    bool FinishesRowsAfterAbort() const override { return true; }
    // From now on pieces of rows no piece has reached are dropped; pieces of
    // the rows begun are still taken.
    void StopAtFrontier() override;
    // The first row of part below the first complete rows that is not
    // complete, up to the last row begun before the stop.
    IntRect GetUnfinished(const IntRect& part) override;

private:
    // Each on its own cache line: only its writer touches it.
    struct alignas(64) Writer
    {
        int32_t x = 0, y = 0, width = 0;
        bool dumped = false;
        // The piece is in line, to be handed on; in the format converting
        // when that is valid (it is not the destination's).
        bool inLine = false;
        PixelFormat converting;
        // The writer's last piece, for overlaps within a row.
        int32_t lastRow = -1, lastStart = 0, lastEnd = 0;
        // Rows below rect.y that pieces are known to have reached.
        int64_t knownFrontier = 0;
        std::vector<uint8_t> dump;      // scratch for dropped pieces
        std::vector<uint8_t> line;      // a piece to hand on
        std::vector<uint8_t> converted; // the piece converted to the destination's format
    };

    // Records that a piece of row (counted from rect.y) is about to be
    // written; false when the run stopped before any piece reached that row.
    bool BeginRow(Writer& writer, int64_t row);
    // Moves the first incomplete row on past the rows now complete.
    void AdvanceFirstLine();
    uint8_t* Scratch(Writer& writer, int width);
    // The writer's line for a piece of width pixels to hand on.
    uint8_t* Line(Writer& writer, int width);

    PixelFormat m_format;           // of the destination
    const uint32_t m_formatChanges; // of this accessor at construction
    bool m_inPlace;                 // the destination holds the rows in place
    std::atomic<int> m_firstLine;
    std::unique_ptr<std::atomic<int32_t>[]> m_rowPixels; // per row of the rectangle
    std::unique_ptr<Writer[]> m_writers;
    // The rows below rect.y that pieces have reached, and kStopped once no
    // further row may be begun.
    std::atomic<int64_t> m_frontier{0};
};
