// The application's filter manager: runs registered filter kinds for a job,
// with the job's abort test, and keeps the last progress for the interface
// thread under "fm:p".
#pragma once

#include "gfxlib/MultiThreadGfxFilterManager.h"

#include "tessary/IxaThreadLock.h"

class amFilterJob;
class FilterHost;
class GfxFilterRegistry;

class amFilterManager : public MultiThreadGfxFilterManager
{
public:
    // registry: the job's registry reference; job: the job run for (either may
    // be null: no kinds, never aborted). No host until a FilterHost is built on it.
    amFilterManager(GfxFilterRegistry* registry, amFilterJob* job);
    ~amFilterManager() override;

    MultiThreadGfxFilterHost* GetHost() override;
    GfxFilter* CreateFilter(GfxFilterHost* host, int index, int part) override;
    const GfxFilterInfo* GetFilterInfo(int index) override;
    void DeleteFilter(GfxFilter* filter) override;
    // The job's abort test; the answer is also kept (WasAbortSeen).
    bool IsAborted() override;
    // Keeps line and fraction under "fm:p".
    void SetProgress(int line, double fraction) override;

    // Run with the save flag of the job.
    bool RunForJob(int index, ImageAccessor* destination, const IntRect& rect);
    // The last progress; either output may be null.
    void GetProgress(double* fraction, int* line);
    bool WasAbortSeen() const { return m_abortSeen; }

    // Called by FilterHost: the host of the runs (null when it goes).
    void SetHost(FilterHost* host) { m_host = host; }

private:
    GfxFilterRegistry* m_registry;
    amFilterJob* m_job;
    bool m_abortSeen = false;
    FilterHost* m_host = nullptr;
    double m_fraction = 0;
    int m_line = 0;
    IxaThreadLock m_progressLock{"fm:p"};
};
