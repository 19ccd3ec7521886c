// MultiThreadGfxFilterManager: runs of one registered kind over a rectangle,
// on the calling thread or in parts on worker threads.
#include "gfxlib/MultiThreadGfxFilterManager.h"

#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterInfo.h"
#include "gfxlib/GfxFilterThread.h"
#include "gfxlib/ImageAccessor.h"
#include "gfxlib/MultiHelperCollectingAccessor.h"
#include "gfxlib/MultiHelperParallelAccessor.h"
#include "gfxlib/MultiThreadGfxFilterHost.h"
#include "gfxlib/Partitioner.h"
#include "gfxlib/RunProgress.h"

#include "RowCoverageAccessor.h"

#include "tessary/IxaThread.h"
#include "tessary/StopWatch.h"

#include <algorithm>
#include <exception>

namespace
{

// Polls in which every running worker waited for the collecting window
// without the window moving before the run counts as stalled. Waiting
// workers can only be released by the row at the top of the window, and no
// one is left to write it.
constexpr int kStalledPolls = 3;
constexpr char kUnwrittenLines[] = "The filter left output lines unwritten";

// The manager whose rows the calling worker finishes after an abort.
thread_local const MultiThreadGfxFilterManager* t_finishingRowsOf = nullptr;

IntRect Shifted(const IntRect& rect, const IntPoint& by)
{
    return IntRect(rect.x + by.x, rect.y + by.y, rect.width, rect.height);
}

} // namespace

const char kUnexpectedError[] = "A filter failed with an unexpected error";

// What the run keeps for one worker. The filter is a plain pointer that must go back through
// DeleteFilter; a thread that never started is neither asked to stop nor joined.
struct MultiThreadGfxFilterManager::Worker
{
    GfxFilter* filter = nullptr;
    std::unique_ptr<GfxFilterThread> thread;
    bool running = false; // the thread was started
};

MultiThreadGfxFilterManager::MultiThreadGfxFilterManager() : m_threadCount(GetCPUCount()) {}

MultiThreadGfxFilterManager::~MultiThreadGfxFilterManager() = default;

void MultiThreadGfxFilterManager::SetThreadCount(int count)
{
    // A negative count stands for the number of CPUs. With 0 or 1 the run stays on the calling
    // thread.
    m_threadCount = count < 0 ? GetCPUCount() : count;
}

void MultiThreadGfxFilterManager::SetPriority(int level)
{
    m_priority = std::clamp(level, IxaThread::kLowestPriority, IxaThread::kHighestPriority);
}

// Answers differ by caller. A worker finishing its rows after an abort hears of failures alone, or
// it would break off again. In a run on the calling thread, marked by a thread count of 0,
// IsAborted is asked here; in a threaded run Coordinate asks it and workers read the count it
// raises.
bool MultiThreadGfxFilterManager::TestAbort()
{
    if (t_finishingRowsOf == this)
        return m_failed.load();
    if (m_threadCount.load() == 0 && m_abortCount.load() == 0 && IsAborted())
        m_abortCount.fetch_add(1);
    return m_abortCount.load() != 0 || m_failed.load();
}

void MultiThreadGfxFilterManager::ReportPartProgress(int part, int line, double fraction)
{
    // The progress object exists during a threaded run, where it combines the parts; otherwise the
    // line goes straight out.
    if (m_progress)
        m_progress->Update(part, line, fraction);
    else
        SetProgress(line, fraction);
}

void MultiThreadGfxFilterManager::EndPartProgress(int part)
{
    if (m_progress)
        m_progress->EndPart(part);
}

bool MultiThreadGfxFilterManager::NextWorkItem(int worker, WorkItem& item)
{
    // One lock covers the step and both reads. Without it another worker could move the
    // partitioner on in between, and two workers would get the same rectangle.
    IxaThreadLockGuard guard(m_jobLock, "MultiThreadGfxFilterManager::jobLock");
    if (!m_partitioner || !m_partitioner->Next(worker))
        return false;
    item.part = m_partitioner->GetCurrentIndex();
    item.rect = m_partitioner->GetCurrentRect();
    return true;
}

void MultiThreadGfxFilterManager::MarkStarted(int worker)
{
    if (worker >= 0 && worker < m_workerCount)
        m_started[worker].fetch_add(1);
}

void MultiThreadGfxFilterManager::MarkDone(int worker)
{
    if (worker >= 0 && worker < m_workerCount)
    {
        // Counted before the signal, so the coordinating thread finds the count when it wakes.
        m_done[worker].fetch_add(1);
        m_doneSignal->Post();
    }
}

// Holds a new worker back until the work is cut for the workers that really started. The last test
// matters because the gate is also opened to let workers out of a run that is ending.
bool MultiThreadGfxFilterManager::WaitForGate()
{
    while (!m_gateOpen.load())
    {
        if (TestAbort())
            return false;
        IxaThread::Sleep(1);
    }
    return !TestAbort();
}

// Succeeds after an abort but not after a failure, and only for an output that finishes rows. The
// mark is per thread and must be cleared by EndFinishingRows, or this thread would go on ignoring
// aborts.
bool MultiThreadGfxFilterManager::BeginFinishingRows()
{
    if (!m_output || !m_output->FinishesRowsAfterAbort() || m_failed.load() || !WasAborted())
        return false;
    t_finishingRowsOf = this;
    return true;
}

void MultiThreadGfxFilterManager::EndFinishingRows()
{
    t_finishingRowsOf = nullptr;
}

// Parts are in the filter's coordinates, the output in those of the destination. With an offset of
// (0, 20), a part at y 5 is asked for as y 25, and an answer at y 27 comes back as y 7.
IntRect MultiThreadGfxFilterManager::GetUnfinishedRows(const IntRect& part)
{
    const IntPoint back(-m_outputOffset.x, -m_outputOffset.y);
    return Shifted(m_output->GetUnfinished(Shifted(part, m_outputOffset)), back);
}

void MultiThreadGfxFilterManager::FailRun(const char* message)
{
    IxaThreadLockGuard guard(m_jobLock, "MultiThreadGfxFilterManager::jobLock");
    if (!m_failed.load())
    {
        // The text is set before the flag, so whoever sees the flag finds the message. Later
        // failures do not replace the first one.
        m_runError = message && *message ? message : "The filter failed";
        m_failed.store(true);
    }
}

bool MultiThreadGfxFilterManager::IsWorkerThread() const
{
    const auto* worker = dynamic_cast<const GfxFilterThread*>(IxaThread::Current());
    // The cast gives null on a thread of another kind, and a worker of a different manager does
    // not count either.
    return worker && worker->GetManager() == this;
}

int MultiThreadGfxFilterManager::StartWorker(GfxFilterThread& worker, int level)
{
    return worker.Start(level);
}

// Clears the state of the last run, checks its arguments and picks the calling thread or workers.
// An empty rectangle succeeds without creating a filter. After an abort the result is false while
// the error text may stay empty.
bool MultiThreadGfxFilterManager::Run(int index, ImageAccessor* destination, const IntRect& rect, bool save)
{
    m_runError = "";
    m_abortCount.store(0);
    m_failed.store(false);
    MultiThreadGfxFilterHost* host = GetHost();
    if (!host || !destination)
    {
        m_runError = "The filter run has no host or no destination";
        return false;
    }
    const GfxFilterInfo* info = GetFilterInfo(index);
    if (!info)
    {
        m_runError = "No filter kind is registered under that index";
        return false;
    }
    AssignRunId(host);
    if (rect.width <= 0 || rect.height <= 0)
        return true;

    // The count answers 0 during a run on the calling thread and is reduced
    // to the workers of a threaded run; it is restored afterwards.
    const int threadCount = m_threadCount.load();
    bool ok;
    if (info->HasFlag(kGfxFlagNoThreading) || threadCount <= 1)
    {
        m_threadCount = 0;
        ok = RunOnCallingThread(index, destination, rect, save);
    }
    else
    {
        ok = RunThreaded(index, destination, rect, save, *info);
    }
    m_threadCount = threadCount;
    return ok;
}

bool MultiThreadGfxFilterManager::RunOnCallingThread(int index, ImageAccessor* destination,
                                                     const IntRect& rect, bool save)
{
    MultiThreadGfxFilterHost* host = GetHost();
    host->SetSaveRun(save);
    // The -1 stands where a threaded run passes the worker's number.
    GfxFilter* filter = CreateFilter(host, index, -1);
    if (!filter)
    {
        m_runError = "The filter could not be created";
        return false;
    }
    // Stands between filter and destination to notice rows left unwritten. Its rectangle is
    // shifted because the filter's output may land away from the input rectangle.
    RowCoverageAccessor checked(destination, Shifted(rect, filter->GetOutputOffset()));
    bool failed = false;
    try
    {
        filter->Setup(rect, destination->GetWidth(), destination->GetHeight(), destination->GetPixelFormat());
        filter->RunLines(&checked);
        filter->Finish();
        failed = filter->HasFailed();
        if (failed)
            m_runError = filter->GetError();
    }
    catch (const std::exception& e)
    {
        failed = true;
        m_runError = e.what();
    }
    catch (...)
    {
        failed = true;
        m_runError = kUnexpectedError;
    }
    // Placed after the handlers so that the filter is deleted on success, failure and exception
    // alike.
    DeleteFilter(filter);
    if (failed || WasAborted())
        return false;
    if (!checked.IsComplete())
    {
        m_runError = kUnwrittenLines;
        return false;
    }
    return true;
}

// Cuts the rectangle and returns the number of parts. Any earlier partitioner is replaced under
// the lock that NextWorkItem takes, since worker threads may already exist at the second cut.
int MultiThreadGfxFilterManager::Partition(uint8_t flags, bool parallel, int workers, int bufferedLines,
                                           const IntRect& rect)
{
    IxaThreadLockGuard guard(m_jobLock, "MultiThreadGfxFilterManager::jobLock");
    m_partitioner = parallel ? ChooseParallelPartitioner(flags, workers)
                             : ChoosePartitioner(flags, workers, bufferedLines);
    m_partitioner->SetRect(rect);
    return m_partitioner->Begin();
}

// Cuts the work, creates a filter per worker, starts the threads behind a closed gate, coordinates
// them, joins them and then judges the output. Each exit after the partition goes through
// EndThreadedRun, which also copes with workers only partly set up.
bool MultiThreadGfxFilterManager::RunThreaded(int index, ImageAccessor* destination, const IntRect& rect,
                                              bool save, const GfxFilterInfo& info)
{
    MultiThreadGfxFilterHost* host = GetHost();
    host->SetSaveRun(save);
    // The first worker's filter says where the rectangle's lines land.
    GfxFilter* first = CreateFilter(host, index, 0);
    if (!first)
    {
        m_runError = "The filter could not be created";
        return false;
    }
    m_outputOffset = first->GetOutputOffset();
    const IntRect destRect = Shifted(rect, m_outputOffset);
    const PixelFormat format = destination->GetPixelFormat();
    // A destination that takes rows in any order, or holds them in memory, is written directly.
    // Otherwise rows are collected in a window whose height follows from the line budget.
    const bool parallel = MultiHelperParallelAccessor::Accepts(destination, destRect, format);
    const int bufferedLines =
        ComputeBufferedLines(m_lineBudget, format.GetBitsPerPixel(), rect.width, rect.height);
    int parts = Partition(info.flags, parallel, m_threadCount, bufferedLines, rect);
    // Eight threads and three parts give three workers, as a worker without a part would have
    // nothing to do.
    const int workerCount = std::min(m_threadCount.load(), parts);
    m_threadCount = workerCount;
    m_workerCount = workerCount;
    m_done = std::make_unique<std::atomic<int>[]>(workerCount);
    m_started = std::make_unique<std::atomic<int>[]>(workerCount);
    m_doneSignal = std::make_unique<IxaSemaphore>();
    // Closed before any thread starts, so no work item is taken before the final cut.
    m_gateOpen.store(false);
    host->SetPartCount(workerCount);

    std::vector<Worker> workers(workerCount);
    workers[0].filter = first;
    for (int w = 1; w < workerCount; ++w)
        if (!(workers[w].filter = CreateFilter(host, index, w)))
        {
            m_runError = "The filter could not be created";
            EndThreadedRun(workers);
            return false;
        }
    std::unique_ptr<MultiHelperWriteAccessor> output;
    if (parallel)
        output = std::make_unique<MultiHelperParallelAccessor>(destination, this, destRect, workerCount);
    else
        output = std::make_unique<MultiHelperCollectingAccessor>(destination, this, destRect, bufferedLines,
                                                                 workerCount);
    if (!output->IsValid())
    {
        m_runError = "Out of memory for the output lines of the run";
        EndThreadedRun(workers);
        return false;
    }
    // Borrowed from the local owner; EndThreadedRun sets it back to null before that owner goes.
    m_output = output.get();
    m_progress = std::make_unique<RunProgress>(m_output, *m_partitioner, m_progressFromCollector);
    for (int w = 0; w < workerCount; ++w)
        workers[w].thread = std::make_unique<GfxFilterThread>(w, workers[w].filter, host, m_output, this);

    const IxaThread* caller = IxaThread::Current();
    // Workers run no higher than the caller or the priority set for this manager, whichever is
    // lower.
    const int level = std::min(caller ? caller->GetPriority() : IxaThread::kDefaultPriority, m_priority);
    int running = 0;
    for (int w = 0; w < workerCount; ++w)
    {
        workers[w].running = StartWorker(*workers[w].thread, level) == IxaThread::kNoError;
        if (workers[w].running)
            ++running;
        else
            m_done[w].store(1); // nothing will run for it
    }
    if (running == 0)
    {
        // Not one thread: the calling thread does the whole run itself.
        EndThreadedRun(workers);
        m_threadCount = 0;
        return RunOnCallingThread(index, destination, rect, save);
    }
    if (running < workerCount)
    {
        // Strips are taken one per worker and every strip waits for the
        // others' rows: cut again for the workers that run. Nothing has been
        // taken yet, as the workers wait at the gate.
        parts = Partition(info.flags, parallel, running, bufferedLines, rect);
        // The earlier object was built from the partitioner that has just been replaced.
        // m_workerCount keeps its value, because the started and done counters are still indexed
        // by the first numbering.
        m_progress = std::make_unique<RunProgress>(m_output, *m_partitioner, m_progressFromCollector);
        m_threadCount = running;
    }
    m_gateOpen.store(true);
    Coordinate(workers);
    // Joins the workers first, so the checks below see their last writes. The output itself is
    // still held by the local owner.
    EndThreadedRun(workers);
    // Rows the last writers completed while others were passing rows on.
    if (!m_failed.load() && !WasAborted())
        output->FlushPending();
    // Faults of the last pieces, after the last look of the coordination.
    if (!WasAborted() && output->GetFault() != kCollectOk)
        FailRun(CollectFaultMessage(output->GetFault()));

    if (m_failed.load() || WasAborted())
        return false;
    if (!output->IsComplete())
    {
        m_runError = kUnwrittenLines;
        return false;
    }
    // The last word is the same as a run on one thread says.
    SetProgress(rect.height, 1.0);
    return true;
}

bool MultiThreadGfxFilterManager::AllDone() const
{
    for (int w = 0; w < m_workerCount; ++w)
        if (m_done[w].load() == 0)
            return false;
    return true;
}

// Looser than AllDone: a worker that has not begun does not hold up a stopping run. It is still
// joined in EndThreadedRun.
bool MultiThreadGfxFilterManager::AllStartedDone() const
{
    for (int w = 0; w < m_workerCount; ++w)
        if (m_started[w].load() != 0 && m_done[w].load() == 0)
            return false;
    return true;
}

void MultiThreadGfxFilterManager::StopWorkers(std::vector<Worker>& workers)
{
    for (Worker& w : workers)
        if (w.running)
            w.thread->RequestStop(false);
}

void MultiThreadGfxFilterManager::WaitForWorkers()
{
    StopWatch waiting;
    // Each finished worker posts the signal, so a wake does not mean that all are done. The rest
    // of the interval is worked out anew each time, and the wait ends with it so that Coordinate
    // can check for aborts and stalls.
    for (int64_t left = kPollMs; left > 0 && !AllDone(); left = kPollMs - waiting.Time())
        m_doneSignal->WaitFor(static_cast<uint32_t>(left));
}

// Runs on the calling thread until the workers are done. Each round looks for faults, then an
// abort, then a stop, then a stall, and reports progress before it waits. A failure found late in
// one round leads to the stop in the next.
void MultiThreadGfxFilterManager::Coordinate(std::vector<Worker>& workers)
{
    MultiHelperWriteAccessor& collector = *m_output;
    int stalledPolls = 0;
    int lastFirstLine = collector.GetFirstLine();
    bool stopping = false;
    for (;;)
    {
        if (AllDone())
            return;
        if (!stopping && collector.GetFault() != kCollectOk)
            FailRun(CollectFaultMessage(collector.GetFault()));
        if (!stopping && !m_failed.load() && IsAborted())
        {
            // Rows no piece has reached stay untouched from now on; the
            // workers finish those begun in place before they end.
            if (collector.FinishesRowsAfterAbort())
                collector.StopAtFrontier();
            // Raised after the frontier is fixed: a worker that sees the abort asks at once which
            // rows are unfinished, and that answer depends on the frontier.
            m_abortCount.fetch_add(1);
        }
        if (!stopping && (WasAborted() || m_failed.load()))
        {
            stopping = true;
            StopWorkers(workers);
        }
        // Workers that never got to run are not waited for.
        if (stopping && AllStartedDone())
            return;

        int active = 0;
        for (int w = 0; w < m_workerCount; ++w)
            active += m_started[w].load() != 0 && m_done[w].load() == 0 ? 1 : 0;
        const int firstLine = collector.GetFirstLine();
        // With three active workers, all three must be waiting while the first line stands still.
        // Three such polls in a row fail the run; one worker still computing, or one line of
        // progress, starts the count again.
        if (active > 0 && collector.GetWaitingWorkers() >= active && firstLine == lastFirstLine)
        {
            if (++stalledPolls >= kStalledPolls)
                FailRun(kUnwrittenLines);
        }
        else
        {
            stalledPolls = 0;
        }
        lastFirstLine = firstLine;

        m_progress->Report(*this);
        WaitForWorkers();
    }
}

// Takes a run apart in the reverse order of its use, also when it failed before any thread was
// made. Afterwards no member refers to the run's output or partitioner.
void MultiThreadGfxFilterManager::EndThreadedRun(std::vector<Worker>& workers)
{
    m_gateOpen.store(true); // a worker still at the gate sees the stop and leaves
    for (Worker& w : workers)
    {
        if (w.thread)
        {
            // Joined before it goes: the thread object must outlive its body.
            if (w.running)
                w.thread->WaitForEnd(0);
            int64_t ms = 0, pixels = 0;
            // Read after the join, when the totals can no longer change, and passed on while the
            // partitioner still exists.
            w.thread->GetTotals(ms, pixels);
            if (m_partitioner)
                m_partitioner->ReportWorkerStats(w.thread->GetWorkerIndex(), ms, pixels);
            // The thread was given the filter's pointer, so it goes before the filter is deleted.
            w.thread.reset();
        }
        if (w.filter)
            DeleteFilter(w.filter);
        w.filter = nullptr;
    }
    // The filters may hold wrappers from the part lists, so the lists are cleared once all filters
    // are gone.
    GetHost()->ClearParts();
    m_progress.reset();
    m_output = nullptr;
    m_outputOffset = IntPoint(0, 0);
    {
        IxaThreadLockGuard guard(m_jobLock, "MultiThreadGfxFilterManager::jobLock");
        m_partitioner.reset();
    }
    // Set to 0 before the counters go, so that the range checks in MarkStarted and MarkDone turn
    // away any index.
    m_workerCount = 0;
    m_done.reset();
    m_started.reset();
    m_doneSignal.reset();
}
