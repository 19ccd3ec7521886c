// Accessors that stand between the parts of a run and a shared image: the
// size and format questions go to the wrapped accessor, and each part keeps
// its own line caches in the wrapper.
#pragma once

#include "gfxlib/ImageAccessor.h"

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

// The read side: every read of every such accessor in the process is
// serialised by one lock, "MultiHelperReadAccessor::s_lock", so only the
// cache misses of each part reach the shared input.
class MultiHelperReadAccessor : public MultiHelperAccessor
{
public:
    MultiHelperReadAccessor(ImageAccessor* target, MultiThreadGfxFilterManager* manager);

    // Under the process-wide read lock: gives the target this accessor's pixel
    // format and alpha rule, then reads through it.
    void ReadLine(int x, int y, int width, void* destination, const void* reader) override;
    // Reading only: writes are dropped.
    void WriteLine(int x, int y, int width, const void* source, const void* writer) override;

    static IxaThreadLock& GetReadLock();
};
