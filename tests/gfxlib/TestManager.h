// A filter manager for the engine tests: one filter kind given by a factory
// and a descriptor, a host whose every input is one source accessor, abort
// after a number of questions, a record of the progress reports and of the
// worker starts, and workers that can be made to fail to start.
#pragma once

#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterInfo.h"
#include "gfxlib/GfxFilterRegistry.h"
#include "gfxlib/GfxFilterThread.h"
#include "gfxlib/MultiThreadGfxFilterHost.h"
#include "gfxlib/MultiThreadGfxFilterManager.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace gfxtest
{

class TestRunHost : public MultiThreadGfxFilterHost
{
public:
    TestRunHost(MultiThreadGfxFilterManager* manager, const char* descriptor, ImageAccessor* source)
        : MultiThreadGfxFilterHost(manager, descriptor), m_source(source)
    {
    }
    ImageAccessor* GetInputAccessor(int) override { return m_source; }

private:
    ImageAccessor* m_source;
};

class TestManager : public MultiThreadGfxFilterManager
{
public:
    TestManager(GfxFilterFactory factory, const char* descriptor, ImageAccessor* source)
        : m_factory(factory), m_info(descriptor), m_host(this, descriptor, source)
    {
    }

    MultiThreadGfxFilterHost* GetHost() override { return &m_host; }
    GfxFilter* CreateFilter(GfxFilterHost* host, int, int part) override
    {
        ++filtersCreated;
        return m_factory(host, part);
    }
    const GfxFilterInfo* GetFilterInfo(int index) override { return index == 0 ? &m_info : nullptr; }
    void DeleteFilter(GfxFilter* filter) override { delete filter; }
    bool IsAborted() override
    {
        callerThreadOnly = callerThreadOnly && std::this_thread::get_id() == caller;
        ++abortQuestions;
        return abortAfter >= 0 && abortQuestions > abortAfter;
    }
    void SetProgress(int line, double fraction) override
    {
        callerThreadOnly = callerThreadOnly && std::this_thread::get_id() == caller;
        progress.push_back({line, fraction});
    }

    // Run of the one kind; records the calling thread.
    bool Run(ImageAccessor* destination, const IntRect& rect, bool save = false)
    {
        caller = std::this_thread::get_id();
        progress.clear();
        return MultiThreadGfxFilterManager::Run(0, destination, rect, save);
    }
    using MultiThreadGfxFilterManager::Run;

    struct Progress
    {
        int line;
        double fraction;
    };

    std::atomic<int> abortAfter{-1}; // answers true from question abortAfter + 1 on; -1 never
    std::atomic<int> abortQuestions{0};
    std::vector<Progress> progress;
    bool callerThreadOnly = true; // IsAborted and SetProgress came from Run's thread only
    std::set<int> failingStarts;  // workers whose start fails
    std::vector<int> startLevels; // priority level of each worker start that was tried
    int filtersCreated = 0;

protected:
    int StartWorker(GfxFilterThread& worker, int level) override
    {
        startLevels.push_back(level);
        if (failingStarts.count(worker.GetWorkerIndex()))
            return IxaThread::kNoResource;
        return MultiThreadGfxFilterManager::StartWorker(worker, level);
    }

private:
    GfxFilterFactory m_factory;
    GfxFilterInfo m_info;
    TestRunHost m_host;
    std::thread::id caller;
};

} // namespace gfxtest
