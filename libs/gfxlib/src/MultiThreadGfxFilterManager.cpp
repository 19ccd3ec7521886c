// MultiThreadGfxFilterManager: the run of one registered kind over a rectangle.
#include "gfxlib/MultiThreadGfxFilterManager.h"

#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterInfo.h"
#include "gfxlib/ImageAccessor.h"
#include "gfxlib/MultiThreadGfxFilterHost.h"

#include "tessary/IxaThread.h"

MultiThreadGfxFilterManager::MultiThreadGfxFilterManager() : m_threadCount(GetCPUCount()) {}

MultiThreadGfxFilterManager::~MultiThreadGfxFilterManager() = default;

void MultiThreadGfxFilterManager::SetThreadCount(int count)
{
    m_threadCount = count < 0 ? GetCPUCount() : count;
}

bool MultiThreadGfxFilterManager::TestAbort()
{
    if (m_threadCount == 0 && m_abortCount.load() == 0 && IsAborted())
        m_abortCount.fetch_add(1);
    return m_abortCount.load() != 0;
}

void MultiThreadGfxFilterManager::ReportPartProgress(int, int line, double fraction)
{
    SetProgress(line, fraction);
}

void MultiThreadGfxFilterManager::EndPartProgress(int) {}

bool MultiThreadGfxFilterManager::Run(int index, ImageAccessor* destination, const IntRect& rect, bool save)
{
    m_runError = "";
    m_abortCount.store(0);
    MultiThreadGfxFilterHost* host = GetHost();
    if (!host || !destination)
    {
        m_runError = "The filter run has no host or no destination";
        return false;
    }
    if (!GetFilterInfo(index))
    {
        m_runError = "No filter kind is registered under that index";
        return false;
    }
    AssignRunId(host);
    if (rect.width <= 0 || rect.height <= 0)
        return true;

    // Every run works on the calling thread: the threads answer 0 meanwhile,
    // and the count is restored afterwards.
    const int threadCount = m_threadCount;
    m_threadCount = 0;
    const bool ok = RunOnCallingThread(index, destination, rect, save);
    m_threadCount = threadCount;
    return ok;
}

bool MultiThreadGfxFilterManager::RunOnCallingThread(int index, ImageAccessor* destination,
                                                     const IntRect& rect, bool save)
{
    MultiThreadGfxFilterHost* host = GetHost();
    host->SetSaveRun(save);
    GfxFilter* filter = CreateFilter(host, index, -1);
    if (!filter)
    {
        m_runError = "The filter could not be created";
        return false;
    }
    filter->Setup(rect, destination->GetWidth(), destination->GetHeight(), destination->GetPixelFormat());
    filter->RunLines(destination);
    filter->Finish();
    const bool failed = filter->HasFailed();
    if (failed)
        m_runError = filter->GetError();
    DeleteFilter(filter);
    return !failed && !WasAborted();
}
