// A worker of a threaded filter run: takes parts from the manager's queue and
// runs its own filter instance over each of them into the collecting
// accessor, until no part is left or the run stops.
#pragma once

#include "tessary/Geometry.h"
#include "tessary/IxaThread.h"
#include "tessary/IxaThreadLock.h"

#include <cstdint>

class GfxFilter;
class ImageAccessor;
class MultiThreadGfxFilterHost;
class MultiThreadGfxFilterManager;

// The run error of a filter that threw something other than a std::exception.
extern const char kUnexpectedError[];

class GfxFilterThread : public IxaThread
{
public:
    // Worker number worker of manager's run; filter (created for part
    // worker), host and destination belong to the run.
    GfxFilterThread(int worker, GfxFilter* filter, MultiThreadGfxFilterHost* host, ImageAccessor* destination,
                    MultiThreadGfxFilterManager* manager);

    int GetWorkerIndex() const { return m_worker; }
    GfxFilter* GetFilter() const { return m_filter; }
    MultiThreadGfxFilterManager* GetManager() const { return m_manager; }
    // Milliseconds worked and pixels produced so far.
    void GetTotals(int64_t& milliseconds, int64_t& pixels);

protected:
    // The worker loop. A filter failure or an exception ends the whole run
    // with its message; the worker is marked done in every case.
    void Run() override;

private:
    void RunParts();
    // Runs the filter over rect for part; false when the filter failed (the
    // run fails with its message).
    bool RunPart(int part, const IntRect& rect);

    GfxFilter* m_filter;
    MultiThreadGfxFilterHost* m_host;
    MultiThreadGfxFilterManager* m_manager;
    ImageAccessor* m_destination;
    int m_worker;
    int64_t m_milliseconds = 0;
    int64_t m_pixels = 0;
    IxaThreadLock m_totalsLock;
};
