// A thread that runs one job at a time for the thread that owns it: the owner
// starts a job, does other work, then waits for the job's end. The K-Ribbon
// run computes the next destination rows on it while it writes the finished
// ones.
#pragma once

#include "tessary/IxaSemaphore.h"
#include "tessary/IxaThread.h"

#include <functional>

class KRibbonRowThread : public IxaThread
{
public:
    KRibbonRowThread();
    // Stops and joins the thread.
    ~KRibbonRowThread() override;

    // False when the system refused the thread (run jobs on the caller then).
    bool IsRunning() const { return m_running; }
    // Starts job; the previous one must have been waited for.
    void Begin(std::function<void()> job);
    // Waits for the job begun last.
    void Finish();

protected:
    void Run() override;

private:
    std::function<void()> m_job;
    IxaSemaphore m_start, m_done;
    bool m_stop = false;
    bool m_running = false;
};
