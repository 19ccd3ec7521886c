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
    StopWatch watch;
    MultiThreadGfxFilterManager::WorkItem item;
    while (!m_host->IsAborted() && m_manager->NextWorkItem(m_worker, item))
    {
        // A grid finer than the rectangle has empty blocks: nothing to produce.
        if (item.rect.width <= 0 || item.rect.height <= 0)
            continue;
        m_filter->SetProgressId(item.part);
        watch.Start();
        const PixelFormat format = m_destination->GetPixelFormat();
        m_filter->Setup(item.rect, m_destination->GetWidth(), m_destination->GetHeight(), format);
        m_filter->RunLines(m_destination);
        m_filter->Finish();
        if (m_filter->HasFailed())
        {
            m_manager->FailRun(m_filter->GetError().c_str());
            return;
        }
        IXA_LOCK_GUARD(m_totalsLock);
        m_milliseconds += watch.Time();
        m_pixels += int64_t(item.rect.width) * item.rect.height;
    }
}
