// Accessors that stand between the parts of a run and a shared image: the
// size and format questions go to the wrapped accessor, and each part keeps
// its own line caches in the wrapper.
#pragma once

#include "gfxlib/ImageAccessor.h"

#include <memory>
#include <vector>

class IxaThreadLock;
class MultiThreadGfxFilterManager;

class MultiHelperAccessor : public ImageAccessor
{
public:
    // Wraps target (not owned) for a run of manager, copying target's pixel
    // format while holding lock (when given) and its edge rules, so that a
    // part reads what a run on one thread reads.
    MultiHelperAccessor(ImageAccessor* target, MultiThreadGfxFilterManager* manager, IxaThreadLock* lock);

    int GetWidth() override { return m_target->GetWidth(); }
    int GetHeight() override { return m_target->GetHeight(); }
    int HasNativeFormat(const PixelFormat& format) override { return m_target->HasNativeFormat(format); }

    ImageAccessor* GetTarget() const { return m_target; }

protected:
    ImageAccessor* m_target;
    MultiThreadGfxFilterManager* m_manager;
};

// The read side. Rows the shared input holds in place (an image in memory,
// in the part's pixel format) are read there, by every part at once without
// a lock. Other reads of every such accessor in the process are serialised
// by one lock, "MultiHelperReadAccessor::s_lock", since they go through the
// shared input's own state (its format, its line source); only the cache
// misses of each part reach it. Behind the per-reader line caches of the
// base, each reader also gets its next rows read ahead in the same locked
// section as a miss, so that a reader sliding down its area takes the shared
// lock once per run of rows rather than once per line.
class MultiHelperReadAccessor : public MultiHelperAccessor
{
public:
    MultiHelperReadAccessor(ImageAccessor* target, MultiThreadGfxFilterManager* manager);
    ~MultiHelperReadAccessor() override;

    // Remembers the reader's area, which bounds its read-ahead.
    void BeginRead(const IntRect& rect, const void* reader) override;
    // Drops the reader's read-ahead rows.
    void EndRead(const void* reader) override;
    // A copy of the input's row held in place; else from the reader's rows
    // read ahead when they hold the segment; otherwise, under the
    // process-wide read lock, gives the target this accessor's pixel format
    // and alpha rule and reads the segment (and the rows below it that the
    // reader goes on to) through it.
    void ReadLine(int x, int y, int width, void* destination, const void* reader) override;
    // Rows within the image's columns point into the input itself where it
    // holds them in place (rows above and below mapped by the edge rule),
    // else into the reader's rows read ahead; others come from the base's
    // line cache. No copy in the first two cases. Valid until the reader's
    // next call or its EndRead.
    const uint8_t* const* GetLines(const IntRect& rect, const void* reader) override;
    // The shared input's own.
    uint8_t* GetInPlaceRow(int x, int y, int width, const PixelFormat& format) override;
    // Reading only: writes are dropped.
    void WriteLine(int x, int y, int width, const void* source, const void* writer) override;

    static IxaThreadLock& GetReadLock();

private:
    struct ReadAhead;
    // The reader's read-ahead state, made on first use; under the cache lock.
    ReadAhead& ReadAheadOf(const void* reader);
    // The reader's read-ahead holding rows y .. y + height - 1 from column x
    // over width pixels, read when it does not.
    ReadAhead* Prepare(int x, int y, int width, int height, const void* reader);
    // The rows of rect (within the image's columns) in the input itself, or
    // null when it does not hold them all in place in this accessor's format.
    const uint8_t* const* InPlaceLines(const IntRect& rect, const void* reader);

    std::vector<std::unique_ptr<ReadAhead>> m_readAhead;
};
