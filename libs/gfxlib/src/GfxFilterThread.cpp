// GfxFilterThread: the worker loop of a threaded filter run.
#include "gfxlib/GfxFilterThread.h"

#include "gfxlib/GfxFilter.h"
#include "gfxlib/ImageAccessor.h"
#include "gfxlib/MultiThreadGfxFilterHost.h"
#include "gfxlib/MultiThreadGfxFilterManager.h"

#include "tessary/StopWatch.h"

#include <exception>

GfxFilterThread::GfxFilterThread(int worker, GfxFilter* filter, MultiThreadGfxFilterHost* host,
                                 ImageAccessor* destination, MultiThreadGfxFilterManager* manager)
    : IxaThread("GfxFilterThread"), m_filter(filter), m_host(host), m_manager(manager),
      m_destination(destination), m_worker(worker)
{
}

void GfxFilterThread::GetTotals(int64_t& milliseconds, int64_t& pixels)
{
    IXA_LOCK_GUARD(m_totalsLock);
    milliseconds = m_milliseconds;
    pixels = m_pixels;
}

void GfxFilterThread::Run()
{
    m_manager->MarkStarted(m_worker);
    try
    {
        RunParts();
    }
    catch (const std::exception& e)
    {
        m_manager->FailRun(e.what());
    }
    catch (...)
    {
        m_manager->FailRun(kUnexpectedError);
    }
    m_manager->MarkDone(m_worker);
}

void GfxFilterThread::RunParts()
{
    if (!m_manager->WaitForGate())
        return;
    MultiThreadGfxFilterManager::WorkItem item;
    MultiThreadGfxFilterManager::WorkItem last;
    while (!m_host->IsAborted() && m_manager->NextWorkItem(m_worker, item))
    {
        last = item;
        if (!RunPart(item.part, item.rect))
            return;
    }
    // An abort leaves rows begun in a destination filled in place partly
    // written: the part this worker was in, and the parts nobody took, finish
    // them, so that the destination ends with whole rows.
    if (!m_manager->BeginFinishingRows())
        return;
    bool ok = last.part < 0 || RunPart(last.part, m_manager->GetUnfinishedRows(last.rect));
    while (ok && m_manager->NextWorkItem(m_worker, item))
        ok = RunPart(item.part, m_manager->GetUnfinishedRows(item.rect));
    m_manager->EndFinishingRows();
}

bool GfxFilterThread::RunPart(int part, const IntRect& rect)
{
    // A grid finer than the rectangle has empty blocks: nothing to produce.
    if (rect.width <= 0 || rect.height <= 0)
        return true;
    StopWatch watch;
    m_filter->SetProgressId(part);
    const PixelFormat format = m_destination->GetPixelFormat();
    m_filter->Setup(rect, m_destination->GetWidth(), m_destination->GetHeight(), format);
    m_filter->RunLines(m_destination);
    m_filter->Finish();
    if (m_filter->HasFailed())
    {
        m_manager->FailRun(m_filter->GetError().c_str());
        return false;
    }
    IXA_LOCK_GUARD(m_totalsLock);
    m_milliseconds += watch.Time();
    m_pixels += int64_t(rect.width) * rect.height;
    return true;
}
