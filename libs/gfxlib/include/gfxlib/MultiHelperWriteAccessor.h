// What the parts of a threaded run write to: the accessor in front of the
// run's destination. Two kinds stand there: one that fills an image in
// memory in place (MultiHelperParallelAccessor.h), and one that collects the
// lines in a window and passes them on whole and in row order, for every
// other destination (MultiHelperCollectingAccessor.h). This base holds what
// both share: the rectangle, the writers' records and the faults.
#pragma once

#include "gfxlib/MultiHelperAccessor.h"

#include <atomic>
#include <cstdint>

// Why pieces were dropped; kCollectOk while none was.
enum CollectFault : int
{
    kCollectOk = 0,
    kCollectOutsideRect,
    kCollectRowPassed,
    kCollectWrittenTwice,
    kCollectPixelSizeChanged,
    kCollectTooManyWriters,
};

// The message of a fault; empty for kCollectOk.
const char* CollectFaultMessage(int fault);

class MultiHelperWriteAccessor : public MultiHelperAccessor
{
public:
    // For the lines of rect of target (not owned), written by at most
    // writerCount writers; manager's abort test releases waiting writers.
    MultiHelperWriteAccessor(ImageAccessor* target, MultiThreadGfxFilterManager* manager, const IntRect& rect,
                             int writerCount);

    // Whether the accessor could be set up (memory).
    virtual bool IsValid() const = 0;
    // Rows finished from the top so far (the destination has them), the
    // rectangle's first row and its end row.
    virtual void GetFlushProgress(int& rows, int& first, int& end) const = 0;
    // Every row of the rectangle is finished.
    virtual bool IsComplete() const = 0;
    // The first row not yet finished.
    virtual int GetFirstLine() const = 0;
    // Worker threads of the run waiting for room right now.
    virtual int GetWaitingWorkers() const = 0;
    // Passes on the complete rows still held (for the end of a run, when no
    // writer is left to do it).
    virtual void FlushPending() = 0;

    // Writing only: reads give nothing.
    void ReadLine(int x, int y, int width, void* destination, const void* reader) override;
    // GetWriteBuffer, a copy of width pixels of the pixel size at
    // construction, CommitWriteBuffer.
    void WriteLine(int x, int y, int width, const void* source, const void* writer) override;

    // For an abort: whether the parts must finish rows they began after it
    // (rows that reach the destination piece by piece), and, before the
    // workers learn of the abort, the end of what they may still write.
    // Nothing to do in the base.
    virtual bool FinishesRowsAfterAbort() const { return false; }
    virtual void StopAtFrontier() {}
    // After StopAtFrontier: the rows of part, from the first one it has not
    // written on, that are to be finished; empty in the base.
    virtual IntRect GetUnfinished(const IntRect& part) { return IntRect(part.x, part.y, part.width, 0); }

    const IntRect& GetRect() const { return m_rect; }
    // The first fault recorded (kCollectOk when none).
    int GetFault() const { return m_fault.load(); }
    // Pieces dropped because the run was aborted while they waited.
    int64_t GetDumpedPieces() const { return m_dumpedPieces.load(); }

protected:
    // The record number of writer, claiming a free one on its first write;
    // -1 when every record belongs to another writer.
    int FindWriter(const void* writer, bool claim);
    void RecordFault(int fault);

    IntRect m_rect;
    int m_writerCount;
    int m_pixelBytes; // of the pixel format at construction
    std::atomic<int64_t> m_dumpedPieces{0};

private:
    // Owners apart from the records that writers keep writing, so that the
    // search reads lines nobody writes.
    std::unique_ptr<std::atomic<const void*>[]> m_owners;
    std::atomic<int> m_fault{kCollectOk};
};
