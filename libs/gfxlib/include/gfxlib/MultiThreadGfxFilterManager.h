// Runs one registered filter kind over a rectangle of a destination.
//
// A concrete manager supplies the host, the filter factory and kind
// information, the abort question and the progress sink. Run creates a filter
// for the whole output on the calling thread and drives it line by line;
// abort and progress go straight to the manager's own operations.
#pragma once

#include "tessary/Geometry.h"
#include "tessary/String.h"

#include <atomic>
#include <cstdint>

class GfxFilter;
class GfxFilterHost;
class GfxFilterInfo;
class ImageAccessor;
class MultiThreadGfxFilterHost;

class MultiThreadGfxFilterManager
{
public:
    // Bytes of output lines a run may buffer unless set otherwise (32 MiB).
    static constexpr uint32_t kDefaultLineBudget = 32u << 20;

    // The thread count is the number of processors.
    MultiThreadGfxFilterManager();
    virtual ~MultiThreadGfxFilterManager() = 0;
    MultiThreadGfxFilterManager(const MultiThreadGfxFilterManager&) = delete;
    MultiThreadGfxFilterManager& operator=(const MultiThreadGfxFilterManager&) = delete;

    // The top-level host of the runs.
    virtual MultiThreadGfxFilterHost* GetHost() = 0;
    // A new filter of kind index for part (-1: the whole output); null when
    // there is no such kind.
    virtual GfxFilter* CreateFilter(GfxFilterHost* host, int index, int part) = 0;
    // The parsed descriptor of kind index; null when there is no such kind.
    virtual const GfxFilterInfo* GetFilterInfo(int index) = 0;
    virtual void DeleteFilter(GfxFilter* filter) = 0;
    // Whether the run is to stop; asked before every line.
    virtual bool IsAborted() = 0;
    // Progress of the run: the line reached and the fraction done.
    virtual void SetProgress(int line, double fraction) = 0;
    // Runs kind index over rect of destination (save: the run belongs to a
    // saving job). True when every line of the rectangle was produced, also
    // for an empty rectangle; false after an abort (WasAborted) or a failure
    // (GetRunError names it).
    virtual bool Run(int index, ImageAccessor* destination, const IntRect& rect, bool save);

    // A negative count means the number of processors.
    void SetThreadCount(int count);
    // The threads of the run under way: 0 while a run works on the calling thread.
    int GetThreadCount() const { return m_threadCount; }
    // Bytes of output lines a run split over threads may buffer.
    void SetLineBudget(uint32_t bytes) { m_lineBudget = bytes; }
    uint32_t GetLineBudget() const { return m_lineBudget; }
    // Whether a run split over threads reports the share of lines passed on
    // to the destination instead of the parts' own progress.
    void SetProgressFromCollector(bool fromCollector) { m_progressFromCollector = fromCollector; }
    bool GetProgressFromCollector() const { return m_progressFromCollector; }

    // The hosts' abort test: asks IsAborted once per call until it answers
    // true, then stays true for the rest of the run.
    bool TestAbort();
    // The hosts' progress of one part; on the calling thread, SetProgress.
    void ReportPartProgress(int part, int line, double fraction);
    // The hosts' end of a part's progress.
    void EndPartProgress(int part);

    bool WasAborted() const { return m_abortCount.load() != 0; }
    // Why the last run failed; empty after a run that did not fail.
    const String& GetRunError() const { return m_runError; }

private:
    bool RunOnCallingThread(int index, ImageAccessor* destination, const IntRect& rect, bool save);

    int m_threadCount;
    uint32_t m_lineBudget = kDefaultLineBudget;
    bool m_progressFromCollector = false;
    std::atomic<int> m_abortCount{0};
    String m_runError;
};
