// amFilterManager: the application's manager of filter runs for one job.
#include "gfxlibinterface/amFilterManager.h"

#include "gfxlibinterface/FilterHost.h"
#include "gfxlibinterface/amFilterJob.h"

#include "gfxlib/GfxFilterRegistry.h"

// Forwards filter creation, lookup and deletion to a borrowed registry and the abort test to a
// borrowed job, so both must outlive the manager. Progress is kept here: SetProgress stores a line
// and a fraction, and GetProgress hands them out under the same lock.
amFilterManager::amFilterManager(GfxFilterRegistry* registry, amFilterJob* job)
    : m_registry(registry), m_job(job)
{
}

amFilterManager::~amFilterManager() = default;

MultiThreadGfxFilterHost* amFilterManager::GetHost()
{
    return m_host;
}

GfxFilter* amFilterManager::CreateFilter(GfxFilterHost* host, int index, int part)
{
    return m_registry ? m_registry->CreateFilter(host, index, part) : nullptr;
}

const GfxFilterInfo* amFilterManager::GetFilterInfo(int index)
{
    return m_registry ? m_registry->GetFilterInfo(index) : nullptr;
}

void amFilterManager::DeleteFilter(GfxFilter* filter)
{
    if (m_registry)
        m_registry->DeleteFilter(filter);
}

bool amFilterManager::IsAborted()
{
    // Holds the latest answer only: a later false replaces an earlier true.
    m_abortSeen = m_job && m_job->IsAborted();
    return m_abortSeen;
}

void amFilterManager::SetProgress(int line, double fraction)
{
    IxaThreadLockGuard guard(m_progressLock, "fm:p");
    // Both values change under one lock, so a reader asking for both gets a matching pair.
    m_line = line;
    m_fraction = fraction;
}

bool amFilterManager::RunForJob(int index, ImageAccessor* destination, const IntRect& rect)
{
    return Run(index, destination, rect, m_job && m_job->IsSaveJob());
}

void amFilterManager::GetProgress(double* fraction, int* line)
{
    IxaThreadLockGuard guard(m_progressLock, "fm:p");
    if (fraction)
        *fraction = m_fraction;
    if (line)
        *line = m_line;
}
