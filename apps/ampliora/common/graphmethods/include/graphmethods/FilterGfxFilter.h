// The base of the resize methods whose work is a filter graph of the engine
// (K-Ribbon XL, K-Ribbon Max and the AI method): one run for all of them.
// Finished lines of an earlier preview come back from the preview cache; the
// graph renders the others through the application's filter manager on one
// worker per processor with a line budget of 256 MiB; the lines it finished
// go back into the cache; progress is readable from another thread.
#pragma once

#include "common/Filter.h"

#include "tessary/IxaThreadLock.h"

#include <functional>
#include <memory>

class FilterParams;
class GfxFilterRegistry;
class amFilterManager;

class FilterGfxFilter : public Filter
{
public:
    FilterGfxFilter();
    ~FilterGfxFilter() override;

    // The fraction the running graph last reported to the manager; 0 when no
    // graph runs (also during a run served from the cache alone).
    float GetProgress() override;
    // (cached lines + lines the graph reported) / the destination's height;
    // 0 when no graph runs.
    float GetLinesDone() override;
    // Restores lines from the preview cache (with usePreviewCache), renders
    // the rest with RunGraph and stores what is finished. True when every
    // line of the destination rectangle is in place.
    bool Run(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest, const IntRect& destRect,
             amResizeJob* job, bool usePreviewCache, uint32_t cacheKey) override;

    // Renders lines cachedLines .. totalLines - 1 of the destination
    // rectangle through GetManager; called only while a manager exists. True
    // when every one of them was written.
    virtual bool RunGraph(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest,
                          const IntRect& destRect, int cachedLines, int totalLines) = 0;

    // Threads of the graph runs; 0 (the default) means one per processor.
    void SetThreadCount(int threads) { m_threads = threads; }
    // Why the last run did not put every line in place: the graph's error,
    // or the method's own; empty after a successful or aborted run.
    const wxString& GetRunError() const { return m_runError; }

protected:
    // Whether lines of an unfinished run may go into the preview cache and a
    // run may continue from an unfinished entry: not while the method holds
    // finished lines back (a streaming post-process needs the lines above the
    // first it writes). True here.
    virtual bool KeepsUnfinishedRuns() const;

    amFilterManager* GetManager() const { return m_manager.get(); }
    GfxFilterRegistry* GetRegistry() const { return m_registry; }
    // The job of the run under way (may be null); null outside a run.
    amResizeJob* GetJob() const { return m_job; }
    // For RunGraph: the reason it fails the run.
    void SetRunError(const wxString& error) { m_runError = error; }

    // The common shape of RunGraph: a host on the manager whose every input is
    // source, with the descriptor of registry kind index, the scaler
    // rectangles and then setParams' values; kind index runs into dest over
    // the lines cachedLines .. totalLines - 1 of destRect.
    // The threads of a run: the count set, or one per processor.
    int GetRunThreads() const;
    bool RunRegisteredFilter(int index, ImageAccessor* source, const FloatRect& sourceRect,
                             ImageAccessor* dest, const IntRect& destRect, int cachedLines, int totalLines,
                             const std::function<void(FilterParams&)>& setParams);

private:
    IxaThreadLock m_lock{"fgf:m"}; // the manager against the progress queries
    std::unique_ptr<amFilterManager> m_manager;
    GfxFilterRegistry* m_registry = nullptr;
    amResizeJob* m_job = nullptr;
    wxString m_runError;
    int m_totalLines = 0;
    int m_cachedLines = 0;
    int m_threads = 0;
};
