// The accessor in front of the destination of a run split over threads.
//
// Writers (the parts' filters) put pieces of output lines into a window of
// lines; each line records the spans that have arrived, and the window moves
// on as its first line completes. A writer whose row lies beyond the window
// waits until the window reaches it (or the run stops).
//
// Where the destination holds the rectangle's rows in place in the run's
// pixel format (an image in memory), the writers fill those rows themselves,
// all at once and without a copy, and the window holds only the spans. After
// an abort, rows no piece has reached yet are no longer begun, and the parts
// finish the rows already begun (GetUnfinished), so that the destination
// still ends with whole rows from the top and nothing below them.
//
// Otherwise (an encoder, a converting accessor) the window's lines hold the
// pixels, and each complete first line is written to the destination, which
// thus receives every row of the rectangle once, whole and strictly top to
// bottom, whatever order the parts finish in. The writer that completes the
// first buffered row passes it on, unless other workers are waiting for the
// window: then the waiting ones do, so that passing rows on never slows down
// the part everyone waits for.
//
// Pieces that cannot belong to the rectangle (outside it, a row already
// complete, pixels written twice, more writers than records) are dropped and
// recorded as a fault, and a pixel format changed by a writer stops the
// window: either ends the run with an error instead of a hole in the output.
#pragma once

#include "gfxlib/MultiHelperAccessor.h"
#include "gfxlib/SpanList.h"
#include "tessary/IxaThreadLock.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class LineBlock;

// One buffered line: its spans and its pixels (rect.width pixels from rect.x).
class MultiHelperScanline : public SpanList
{
public:
    MultiHelperScanline(int32_t x, int32_t width, int32_t bytesPerPixel, uint8_t* data)
        : SpanList(width), x(x), bytesPerPixel(bytesPerPixel), width(width), data(data)
    {
    }

    const int32_t x;
    const int32_t bytesPerPixel;
    const int32_t width;
    uint8_t* const data; // owned by the collecting accessor
};

// Why pieces were dropped; kCollectOk while none was.
enum CollectFault : int
{
    kCollectOk = 0,
    kCollectOutsideRect,
    kCollectRowPassed,
    kCollectWrittenTwice,
    kCollectPixelSizeChanged,
    kCollectTooManyWriters,
    kCollectPixelFormatChanged,
};

// The message of a fault; empty for kCollectOk.
const char* CollectFaultMessage(int fault);

class MultiHelperCollectingAccessor : public MultiHelperAccessor
{
public:
    // Collects the lines of rect of target (not owned) in a window of
    // lineCount lines (at least 1) for at most writerCount writers; manager's
    // abort test releases waiting writers. IsValid tells whether the lines
    // could be allocated.
    MultiHelperCollectingAccessor(ImageAccessor* target, MultiThreadGfxFilterManager* manager,
                                  const IntRect& rect, int lineCount, int writerCount);
    // Drops incomplete lines without writing them.
    ~MultiHelperCollectingAccessor() override;

    bool IsValid() const { return m_valid; }
    // Whether the writers fill the destination's rows in place.
    bool IsInPlace() const { return m_inPlace; }

    // The place of pixel x of row y for width pixels, written with
    // CommitWriteBuffer; waits while row y lies beyond the window. After an
    // abort, or for a piece that cannot be collected, a scratch area whose
    // content is dropped. Never null.
    uint8_t* GetWriteBuffer(int x, int y, int width, const void* writer) override;
    // Records the writer's pending piece and passes on every line that is now
    // complete at the top of the window.
    void CommitWriteBuffer(const void* writer) override;
    // Writing only: reads give nothing.
    void ReadLine(int x, int y, int width, void* destination, const void* reader) override;
    // GetWriteBuffer, a copy of width pixels, CommitWriteBuffer.
    void WriteLine(int x, int y, int width, const void* source, const void* writer) override;

    // Passes on the complete rows at the top of the window (for the end of a
    // run, when no writer is left to do it).
    void FlushPending();

    // For an abort of a run filling rows in place, before the workers learn
    // of it: from now on pieces of rows no piece has reached yet are dropped,
    // pieces of the rows begun are still taken. Returns the first row no
    // piece has reached (the frontier).
    int StopAtFrontier();
    // After StopAtFrontier: the rows of part above the frontier that it has
    // not written yet, from the first one missing (a part writes its rows
    // from the top); empty when none.
    IntRect GetUnfinished(const IntRect& part);

    // Rows passed on so far, the rectangle's first row and its end row.
    void GetFlushProgress(int& rows, int& first, int& end) const;
    // Every row of the rectangle has been passed on.
    bool IsComplete() const { return m_firstLine.load() >= m_rect.y + m_rect.height; }
    // The first row not yet passed on.
    int GetFirstLine() const { return m_firstLine.load(); }
    int GetLineCount() const { return m_lineCount; }
    // Worker threads of the run waiting for the window right now.
    int GetWaitingWorkers() const { return m_waitingWorkers.load(); }
    // The first fault recorded (kCollectOk when none).
    int GetFault() const { return m_fault.load(); }
    // Pieces dropped because the run was aborted while they waited.
    int64_t GetDumpedPieces() const { return m_dumpedPieces.load(); }

private:
    // Each on its own cache line: every writer takes its record's lock per piece.
    struct alignas(64) PieceInfo
    {
        std::atomic<const void*> owner{nullptr};
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        bool dumped = false;
        MultiHelperScanline* line = nullptr;
        std::vector<uint8_t> dump; // scratch for dropped pieces of this writer
        IxaThreadLock lock{"scanlinepieceinfolock (prevent flushing)"};
    };

    // The writer's record, claiming a free one on its first write; null when
    // every record belongs to another writer.
    PieceInfo* FindPiece(const void* writer, bool claim);
    // Waits while row y lies beyond the window; false when the run stopped.
    bool WaitForWindow(int y);
    // Records that a piece of row y is about to be written in place; false
    // when the run stopped before any piece reached that row.
    bool BeginRow(int y);
    void RecordFault(int fault);
    // Whether the first buffered row looks complete (without its lock) and
    // may be passed on (no fault).
    bool TopComplete() const;
    // Passes on the complete rows at the top of the window unless another
    // thread is doing so; that thread looks again once it lets go, so no
    // complete row is left behind.
    void TryFlush();
    // Passes on the complete rows at the top; under the flush lock.
    void FlushLocked();

    IntRect m_rect;
    int m_lineCount;
    PixelFormat m_format; // of the pixels in the lines, as at construction
    int m_bytesPerPixel;
    std::atomic<int> m_firstLine;
    std::unique_ptr<LineBlock> m_block;
    bool m_valid = false;
    bool m_inPlace = false;
    // Rows in place: the rows below rect.y that pieces have reached, and
    // kFrontierStopped once no further row may be begun.
    std::atomic<int64_t> m_frontier{0};
    std::vector<std::unique_ptr<MultiHelperScanline>> m_lines; // row r is entry r % lineCount
    int m_writerCount;
    std::unique_ptr<PieceInfo[]> m_pieces;
    std::unique_ptr<std::optional<IxaThreadLockGuard>[]> m_pieceGuards; // used under the flush lock
    IxaThreadLock m_flushLock{"MultiHelperCollectingAccessor::m_flushLock"};
    std::atomic<int> m_waitingWorkers{0};
    std::atomic<int> m_fault{kCollectOk};
    std::atomic<int64_t> m_dumpedPieces{0};
};
