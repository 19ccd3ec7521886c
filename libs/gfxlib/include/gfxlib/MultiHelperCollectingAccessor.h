// The accessor in front of the destination of a run split over threads when
// the destination needs its rows in order (an encoder, a converting
// accessor; an image in memory is filled in place instead, see
// MultiHelperParallelAccessor.h).
//
// Writers (the parts' filters) put pieces of output lines into a window of
// buffered lines; each line records the spans that have arrived, and whenever
// the first buffered line is complete it is written to the destination.
// The destination thus receives every row of the rectangle once, whole and
// strictly top to bottom, whatever order the parts finish in. A writer whose
// row lies beyond the window waits until the window reaches it (or the run
// stops). The writer that completes the first buffered row passes it on,
// unless other workers are waiting for the window: then the waiting ones do,
// so that passing rows on never slows down the part everyone waits for.
// Pieces that cannot belong to the rectangle (outside it, a row already
// passed on, pixels written twice, more writers than records) are dropped and
// recorded as a fault, and a pixel size changed by a writer stops the passing
// on: either ends the run with an error instead of a hole in the output.
#pragma once

#include "gfxlib/MultiHelperWriteAccessor.h"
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

class MultiHelperCollectingAccessor : public MultiHelperWriteAccessor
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

    bool IsValid() const override { return m_valid; }

    // The place of pixel x of row y for width pixels, written with
    // CommitWriteBuffer; waits while row y lies beyond the window. After an
    // abort, or for a piece that cannot be collected, a scratch area whose
    // content is dropped. Never null.
    uint8_t* GetWriteBuffer(int x, int y, int width, const void* writer) override;
    // Records the writer's pending piece and passes on every line that is now
    // complete at the top of the window.
    void CommitWriteBuffer(const void* writer) override;

    // Passes on the complete rows at the top of the window.
    void FlushPending() override;

    // Rows passed on so far, the rectangle's first row and its end row.
    void GetFlushProgress(int& rows, int& first, int& end) const override;
    // Every row of the rectangle has been passed on.
    bool IsComplete() const override { return m_firstLine.load() >= m_rect.y + m_rect.height; }
    // The first row not yet passed on.
    int GetFirstLine() const override { return m_firstLine.load(); }
    int GetLineCount() const { return m_lineCount; }
    // Worker threads of the run waiting for the window right now.
    int GetWaitingWorkers() const override { return m_waitingWorkers.load(); }

private:
    // Each on its own cache line: every writer takes its record's lock per piece.
    struct alignas(64) PieceInfo
    {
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
    // Whether the first buffered row looks complete (without its lock) and
    // may be passed on (no fault).
    bool TopComplete() const;
    // Passes on the complete rows at the top of the window unless another
    // thread is doing so; that thread looks again once it lets go, so no
    // complete row is left behind.
    void TryFlush();
    // Passes on the complete rows at the top; under the flush lock.
    void FlushLocked();

    int m_lineCount;
    std::atomic<int> m_firstLine;
    std::unique_ptr<LineBlock> m_block;
    bool m_valid = false;
    std::vector<std::unique_ptr<MultiHelperScanline>> m_lines; // row r is entry r % lineCount
    std::unique_ptr<PieceInfo[]> m_pieces;
    std::unique_ptr<std::optional<IxaThreadLockGuard>[]> m_pieceGuards; // used under the flush lock
    IxaThreadLock m_flushLock{"MultiHelperCollectingAccessor::m_flushLock"};
    std::atomic<int> m_waitingWorkers{0};
};
