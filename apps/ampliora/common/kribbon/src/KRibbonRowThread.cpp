// The job thread of a K-Ribbon run.
#include "KRibbonRowThread.h"

#include <utility>

KRibbonRowThread::KRibbonRowThread() : IxaThread("kribbon rows")
{
    // Takes the creating thread's priority, or the default outside an IxaThread.
    m_running = Start(IxaThread::Current() ? IxaThread::Current()->GetPriority()
                                           : IxaThread::kDefaultPriority) == IxaThread::kNoError;
}

KRibbonRowThread::~KRibbonRowThread()
{
    if (!m_running)
        return;
    // Set before the post, so the woken Run returns instead of calling m_job again.
    m_stop = true;
    m_start.Post();
    WaitForEnd();
}

void KRibbonRowThread::Begin(std::function<void()> job)
{
    // No lock guards m_job: Run reads it only after the post below.
    m_job = std::move(job);
    m_start.Post();
}

void KRibbonRowThread::Finish()
{
    m_done.Wait();
}

void KRibbonRowThread::Run()
{
    for (;;)
    {
        m_start.Wait();
        if (m_stop)
            return;
        m_job();
        // Pairs with one Finish per Begin.
        m_done.Post();
    }
}
