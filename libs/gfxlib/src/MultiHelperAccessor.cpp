// Wrappers that give each part of a run its own view of a shared accessor.
#include "gfxlib/MultiHelperAccessor.h"

#include "tessary/IxaThreadLock.h"

MultiHelperAccessor::MultiHelperAccessor(ImageAccessor* target, MultiThreadGfxFilterManager* manager,
                                         IxaThreadLock* lock)
    : m_target(target), m_manager(manager)
{
    if (lock)
    {
        IXA_LOCK_GUARD(*lock);
        SetPixelFormat(target->GetPixelFormat());
    }
    else
    {
        SetPixelFormat(target->GetPixelFormat());
    }
    SetEdgeModes(target->GetEdgeModeX(), target->GetEdgeModeY());
}

MultiHelperReadAccessor::MultiHelperReadAccessor(ImageAccessor* target, MultiThreadGfxFilterManager* manager)
    : MultiHelperAccessor(target, manager, &GetReadLock())
{
}

IxaThreadLock& MultiHelperReadAccessor::GetReadLock()
{
    static IxaThreadLock s_lock("MultiHelperReadAccessor::s_lock");
    return s_lock;
}

void MultiHelperReadAccessor::ReadLine(int x, int y, int width, void* destination, const void* reader)
{
    IxaThreadLockGuard guard(GetReadLock(), "MultiHelperReadAccessor::s_lock");
    m_target->SetPixelFormat(GetPixelFormat());
    m_target->SetKeepDestAlpha(GetKeepDestAlpha());
    m_target->ReadLine(x, y, width, destination, reader);
}

void MultiHelperReadAccessor::WriteLine(int, int, int, const void*, const void*) {}
