// A resize job: runs one document's resize method from the document's
// operated source into an output - a file written through the encoder of the
// document's output format, or an image in memory. It copies the method,
// opens the output, runs the method (on a worker thread of its own, or on the
// calling thread), reports progress, answers the abort test that methods and
// filters ask, estimates the remaining time, pauses, cancels and aborts.
//
// The interface thread constructs, starts, pauses, cancels and aborts jobs
// and reads their progress and times; a threaded job's Process runs on its
// worker "resizebase", and filter threads ask IsAborted. "rb:f" guards the
// method copy, the result and the cancel state; the timer's own lock is
// taken before it.
#pragma once

#include "jobs/JobStopWatch.h"
#include "jobs/RemainingTime.h"

#include "common/Filter.h"
#include "gfxlib/GfxFilterRegistry.h"
#include "gfxlibinterface/amFilterJob.h"
#include "tessary/Geometry.h"
#include "tessary/IxaThreadLock.h"
#include "tessary/PixelFormat.h"

#include <wx/timer.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class FilterDoc;
class FormatEncoder;
class ImageAccessorBase;
class ImageLine;
class IxaFile;
class IxaImage;
class ResizeBase;

// Reports the progress of its job every 250 ms on the main thread.
class FilterTimer : public wxTimer
{
public:
    // Starts firing at once, continuously; not enabled until the job starts.
    explicit FilterTimer(ResizeBase* job);
    ~FilterTimer() override;

    // Under "FilterTimer::m_lock": when enabled, attached and the job is not
    // paused, the job's progress is reported.
    void Notify() override;
    void SetEnabled(bool enabled);
    // No job, not enabled: the job's run is over.
    void Detach();

private:
    ResizeBase* m_job;
    bool m_enabled = false;
    IxaThreadLock m_lock{"FilterTimer::m_lock"};
};

class ResizeBase : public amResizeJob, public amFilterJob
{
public:
    // Takes a reference on the filter registry (installing the built-in
    // kinds first); a FilterTimer when asked and on the main thread.
    ResizeBase(bool threaded, bool withTimer);
    // Joins the worker, drops the registry reference.
    ~ResizeBase() override;
    ResizeBase(const ResizeBase&) = delete;
    ResizeBase& operator=(const ResizeBase&) = delete;

    // The line the output row is converted into: the job's own line; over
    // that row of the image in memory when there is one (null beyond it).
    virtual ImageLine* GetOutputLine(int row);
    // Whether the worker thread was asked to stop; false without a thread.
    virtual bool IsCancelled();
    // After the encoder closed: what becomes of the output files.
    virtual void DoProcessCleanUp() = 0;
    bool UsesPreviewCache() override = 0;
    // The encoder's accepted format closest to the document's pixel format;
    // the format of the image in memory when there is one.
    virtual PixelFormat GetOutputPixelFormat();
    virtual void OnStart() = 0;
    // Called with the method's progress; true asks the job to stop.
    virtual bool OnProgress(double fraction, double linesDone) = 0;
    virtual void OnStop() = 0;
    virtual void OnFinished() = 0;
    // Decides the output before it is opened; false skips the job. True here.
    virtual bool Prepare();

    // Restarts the stopwatch and the estimate, enables the timer, OnStart.
    void Start();
    // Resizes doc (not owned; it must outlive the run). Threaded: on a new
    // "resizebase" worker at priority 3, returning at once; otherwise on the
    // calling thread. Either way Process's answer becomes the result and
    // OnFinished follows.
    void Run(FilterDoc* doc, void* userData);
    // Prepare, open the output, run the method, release the output. The
    // answer is the result: false when skipped, failed or cancelled.
    bool Process();

    // The abort test of methods and filters. A job running on the main
    // thread refreshes the interface from here at most every 100 ms;
    // filter threads wait here while the job is paused.
    bool IsAborted() override;
    // The method's progress to OnProgress; a true answer cancels the job.
    void ReportProgress();
    // Nested: the stopwatch stands still and filter threads wait at their
    // next abort test from the first Pause until the last Resume.
    void Pause();
    void Resume();
    bool IsPaused() const;
    // Stops a running worker and joins it; the owner deletes the job.
    void Cancel();
    // Once: OnStop, the timer deleted, the worker stopped and joined, the
    // method copy deleted, then the job deletes itself.
    void Abort();
    // Marks the job failed and aborted (a failed output write).
    void FailAndAbort();

    int64_t GetElapsedMs() const;
    // The estimate of the time still needed (0 when unknown), from the
    // method's progress since the previous call.
    int64_t GetRemainingMs();
    bool GetResult() const;
    bool WasCancelled() const;
    // True from construction until a job that reports its end clears it.
    bool IsRunning() const { return m_running; }
    bool IsThreaded() const { return m_threaded; }
    FilterTimer* GetTimer() const { return m_timer.get(); }

    // Renders into image (not owned) instead of a file; sourceRect and
    // destRect default to the whole operated source and the whole image.
    void SetTarget(IxaImage* image, const FloatRect& sourceRect = FloatRect(),
                   const IntRect& destRect = IntRect());
    IxaImage* GetTarget() const { return m_target; }
    FilterDoc* GetDocument() const { return m_doc; }
    void* GetUserData() const { return m_userData; }
    FormatEncoder* GetEncoder() const { return m_encoder.get(); }
    const FloatRect& GetSourceRect() const { return m_sourceRect; }
    const IntRect& GetDestRect() const { return m_destRect; }
    // The method copy of the run (null outside it).
    Filter* GetMethod() const { return m_method.get(); }
    // The clock of the stopwatch, in microseconds; tests replace it.
    void SetClock(JobStopWatch::Clock clock) { m_stopWatch.SetClock(std::move(clock)); }

    // amResizeJob
    uint32_t GetPreviewCacheKey(const FloatRect& source, const IntRect& dest) override;
    // A job without an image in memory saves its result (amFilterJob and
    // amResizeJob); the methods run their filters on the job's registry
    // reference.
    bool IsSaveJob() const override;
    bool IsSaveJob() override;
    GfxFilterRegistry* GetFilterRegistry() override;

protected:
    // Opens the output (below); false fails the job.
    bool DoProcessInit();
    // Replaces the method copy under "rb:f" (ResizeSaveBase's plain method).
    void ReplaceMethod(Filter* method);
    void SetResult(bool result);
    void SetRunning(bool running) { m_running = running; }
    // The path the encoder writes to ("<output>.part" for files).
    const wxString& GetPartPath() const { return m_partPath; }
    bool IsPlaceholderCreated() const { return m_placeholderCreated; }

    IxaThreadLock m_lock{"rb:f"};

private:
    class MyThread;

    // Creates "<output>.part" (and the placeholder) for a file output.
    bool CreateOutputFile();
    // Closes the encoder (failing the result unless it completed the file),
    // then DoProcessCleanUp, then drops line and accessors.
    void ReleaseOutput();
    // Stops the worker and joins it, outside "rb:f"; not on the worker itself.
    void StopWorker();
    // Waits while paused; the main thread serves events meanwhile.
    void WaitWhilePaused();
    // Wakes the threads waiting in WaitWhilePaused to test again.
    void WakePausedThreads();

    FilterDoc* m_doc = nullptr;
    GfxFilterRegistry m_registry;
    void* m_userData = nullptr;
    std::unique_ptr<ImageAccessorBase> m_source;
    std::unique_ptr<ImageAccessorBase> m_destination;
    IxaFile* m_outputFile = nullptr; // the encoder's from its opening on
    std::unique_ptr<FormatEncoder> m_encoder;
    std::unique_ptr<ImageLine> m_outputLine;
    bool m_placeholderCreated = false;
    wxString m_partPath;
    IxaImage* m_target = nullptr;
    std::unique_ptr<Filter> m_method;
    bool m_abortStarted = false;
    FloatRect m_sourceRect;
    IntRect m_destRect;
    std::atomic<bool> m_cancelled{false};
    JobStopWatch m_stopWatch;
    int64_t m_nextYieldMs = 0;
    std::unique_ptr<MyThread> m_thread;
    std::atomic<bool> m_result{true};
    std::atomic<bool> m_running{true};
    RemainingTime m_estimate;
    std::unique_ptr<FilterTimer> m_timer;
    int m_pauseCount = 0;
    mutable std::mutex m_pauseMutex;
    std::condition_variable m_pauseChanged;
    const bool m_threaded;
};

// False when the document's output format is "plugin" (the result goes back
// to a host), else true.
bool HasFileOutput(const FilterDoc& doc);
