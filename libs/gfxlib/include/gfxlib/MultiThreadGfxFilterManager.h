// Runs one registered filter kind over a rectangle of a destination, on the
// calling thread or split into parts that worker threads process in parallel.
//
// A threaded run cuts the rectangle into parts (Partitioner.h); every worker
// (GfxFilterThread) owns a filter instance for its part number and takes
// parts from a shared queue. A destination that takes rows in any order (an
// image in memory, filled in place) gets them from the workers directly, all
// at once, in bands of whole rows taken from the top
// (MultiHelperParallelAccessor.h); any other destination receives the
// finished lines whole and in row order through a collecting accessor, and
// the parts are strips or blocks as the kind asks. The calling thread only coordinates: every 100 ms, and as
// soon as the workers are done, it asks for abort, checks the run's health and reports progress. Taking the
// next part is serialised by the job lock; one failure stops every worker. After an abort the destination
// holds whole rows from the top and nothing below them (workers filling it in place first finish the rows
// they had begun). A worker that cannot be started counts as done and the others take its share (with none
// started, the run falls back to the calling thread). A filter that fails, throws, writes outside its
// rectangle or leaves lines unwritten ends the run with an error, never with a hang or a silent gap.
//
// A concrete manager supplies the host, the filter factory and kind
// information, the abort question and the progress sink. IsAborted and
// SetProgress are only ever called on the thread that called Run. A manager
// serves one run at a time.
#pragma once

#include "tessary/Geometry.h"
#include "tessary/IxaSemaphore.h"
#include "tessary/IxaThreadLock.h"
#include "tessary/String.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class GfxFilter;
class GfxFilterHost;
class GfxFilterInfo;
class GfxFilterThread;
class ImageAccessor;
class MultiHelperWriteAccessor;
class MultiThreadGfxFilterHost;
class Partitioner;
class RunProgress;

class MultiThreadGfxFilterManager
{
public:
    // Bytes of output lines a run may buffer unless set otherwise (32 MiB).
    static constexpr uint32_t kDefaultLineBudget = 32u << 20;
    // How often the calling thread looks at abort, health and progress.
    static constexpr int kPollMs = 100;

    // One part of the output for a worker.
    struct WorkItem
    {
        int part = -1;
        IntRect rect;
    };

    // The thread count is the number of processors; workers may reach
    // priority level 5.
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
    // Whether the run is to stop.
    virtual bool IsAborted() = 0;
    // Progress of the run: the line reached and the fraction done.
    virtual void SetProgress(int line, double fraction) = 0;
    // Runs kind index over rect of destination (save: the run belongs to a
    // saving job). Kinds flagged "nothreading" and thread counts of 0 or 1
    // run on the calling thread. True when every line of the rectangle was
    // produced, also for an empty rectangle (which returns at once); false
    // after an abort (WasAborted) or a failure (GetRunError names it).
    virtual bool Run(int index, ImageAccessor* destination, const IntRect& rect, bool save);

    // A negative count means the number of processors.
    void SetThreadCount(int count);
    // The threads of the run under way (0 while a run works on the calling
    // thread); outside a run the count set.
    int GetThreadCount() const { return m_threadCount.load(); }
    // Bytes of output lines a run split over threads may buffer.
    void SetLineBudget(uint32_t bytes) { m_lineBudget = bytes; }
    uint32_t GetLineBudget() const { return m_lineBudget; }
    // Whether a run split over threads reports the share of lines passed on
    // to the destination instead of the parts' own progress.
    void SetProgressFromCollector(bool fromCollector) { m_progressFromCollector = fromCollector; }
    bool GetProgressFromCollector() const { return m_progressFromCollector; }
    // The highest priority level (0 to 5) workers may get; they run at the
    // level of the thread that starts the run (3 for a thread that is no
    // IxaThread), at most this.
    void SetPriority(int level);
    int GetPriority() const { return m_priority; }

    // For the hosts and workers of a run.
    // Whether the run is to stop: aborted or failed. On the calling thread
    // asks IsAborted once per call until it answers true; in a threaded run
    // only the coordinating loop asks.
    bool TestAbort();
    // A part's progress (line counted from the part's top); on the calling
    // thread, SetProgress.
    void ReportPartProgress(int part, int line, double fraction);
    // The end of a part's progress.
    void EndPartProgress(int part);
    // The next part for worker; false when none is left.
    bool NextWorkItem(int worker, WorkItem& item);
    void MarkStarted(int worker);
    void MarkDone(int worker);
    // Blocks a started worker until every worker was started and the parts
    // are final; false when the run is already stopping.
    bool WaitForGate();
    // After an abort of a run that fills its destination in place, on a
    // worker: true when the worker is to finish the rows it and the parts
    // left in the queue had begun; abort is not asked of it until
    // EndFinishingRows. False otherwise.
    bool BeginFinishingRows();
    void EndFinishingRows();
    // The rows of a part (in the run's rectangle) still to be finished.
    IntRect GetUnfinishedRows(const IntRect& part);
    // Ends the run under way with an error; the first message is kept and
    // every worker stops at its next line or part.
    void FailRun(const char* message);
    // True when the calling thread is a worker of this manager's run.
    bool IsWorkerThread() const;

    bool WasAborted() const { return m_abortCount.load() != 0; }
    // Why the last run failed; empty after a run that did not fail.
    const String& GetRunError() const { return m_runError; }

protected:
    // Starts a worker at priority level; IxaThread::Start's result.
    virtual int StartWorker(GfxFilterThread& worker, int level);

private:
    struct Worker;

    bool RunOnCallingThread(int index, ImageAccessor* destination, const IntRect& rect, bool save);
    bool RunThreaded(int index, ImageAccessor* destination, const IntRect& rect, bool save,
                     const GfxFilterInfo& info);
    // Cuts rect for workers threads, into bands when they write to the
    // destination in parallel; the part count.
    int Partition(uint8_t flags, bool parallel, int workers, int bufferedLines, const IntRect& rect);
    // Polls until the workers are done, or the started ones after a stop.
    void Coordinate(std::vector<Worker>& workers);
    // Waits up to the poll interval, less once every worker is done.
    void WaitForWorkers();
    bool AllDone() const;
    bool AllStartedDone() const;
    void StopWorkers(std::vector<Worker>& workers);
    // Joins and deletes every worker and its filter, the parts and the progress.
    void EndThreadedRun(std::vector<Worker>& workers);

    bool m_progressFromCollector = false;
    IxaThreadLock m_jobLock{"MultiThreadGfxFilterManager::jobLock"};
    std::unique_ptr<Partitioner> m_partitioner;
    std::unique_ptr<RunProgress> m_progress;
    std::atomic<int> m_threadCount;
    uint32_t m_lineBudget = kDefaultLineBudget;
    std::atomic<int> m_abortCount{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_gateOpen{false};
    std::unique_ptr<std::atomic<int>[]> m_done;
    std::unique_ptr<std::atomic<int>[]> m_started;
    std::unique_ptr<IxaSemaphore> m_doneSignal;   // posted by every worker that is done
    MultiHelperWriteAccessor* m_output = nullptr; // in front of the destination of the threaded run under way
    IntPoint m_outputOffset;                      // of the run's filters
    int m_workerCount = 0;
    int m_priority = 5;
    String m_runError; // written under the job lock during a threaded run
};
