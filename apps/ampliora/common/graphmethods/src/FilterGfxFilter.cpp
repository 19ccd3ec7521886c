// The run of a filter-graph method: preview cache, manager, graph, progress.
#include "graphmethods/FilterGfxFilter.h"

#include "common/PreviewCache.h"
#include "gfxlib/FilterParams.h"
#include "gfxlib/GfxFilterRegistry.h"
#include "gfxlib/GfxScalerFilter.h"
#include "gfxlibinterface/FilterHost.h"
#include "gfxlibinterface/amFilterJob.h"
#include "gfxlibinterface/amFilterManager.h"
#include "tessary/IxaThread.h"

#include <algorithm>

namespace
{

// Bytes of output lines a graph run may buffer.
constexpr uint32_t kGraphLineBudget = 268435456;

// The resize job as the filter manager asks it.
class ManagerJob : public amFilterJob
{
public:
    // Borrows the job; a null job is neither aborted nor a save job.
    explicit ManagerJob(amResizeJob* job) : m_job(job) {}
    bool IsAborted() override { return m_job && m_job->IsAborted(); }
    bool IsSaveJob() const override { return m_job && m_job->IsSaveJob(); }

private:
    amResizeJob* m_job;
};

// A reference on the registry for a run whose job holds none.
class RegistryReference
{
public:
    RegistryReference() { m_registry.Init(); }
    ~RegistryReference() { m_registry.Exit(); }
    // A copy would call Exit a second time for a single Init.
    RegistryReference(const RegistryReference&) = delete;
    RegistryReference& operator=(const RegistryReference&) = delete;
    GfxFilterRegistry* Get() { return &m_registry; }

private:
    GfxFilterRegistry m_registry;
};

} // namespace

FilterGfxFilter::FilterGfxFilter() = default;

FilterGfxFilter::~FilterGfxFilter() = default;

bool FilterGfxFilter::KeepsUnfinishedRuns() const
{
    return true;
}

float FilterGfxFilter::GetProgress()
{
    // Run creates and destroys the manager under this lock, so it cannot vanish between the test
    // and the query.
    IXA_LOCK_GUARD(m_lock);
    if (!m_manager)
        return 0;
    double fraction = 0;
    m_manager->GetProgress(&fraction, nullptr);
    return float(fraction);
}

float FilterGfxFilter::GetLinesDone()
{
    IXA_LOCK_GUARD(m_lock);
    if (!m_manager || m_totalLines < 1)
        return 0;
    int line = 0;
    m_manager->GetProgress(nullptr, &line);
    // The reported line counts from the first rendered line, so the cached ones are added: 100
    // cached and 50 reported of 300 give 0.5.
    return float(double(m_cachedLines + line) / double(m_totalLines));
}

// Keeps the manager, registry and job in members for the length of the run, so one object can
// serve only one run at a time.
bool FilterGfxFilter::Run(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest,
                          const IntRect& destRect, amResizeJob* job, bool usePreviewCache, uint32_t cacheKey)
{
    m_runError.clear();
    if (!source || !dest || destRect.width < 1 || destRect.height < 1)
        return false;
    const int total = destRect.height;
    PreviewCache* cache = usePreviewCache ? GetPreviewCache() : nullptr;
    int cached =
        cache ? std::min(cache->Restore(dest, IntPoint(destRect.x, destRect.y), cacheKey), total) : 0;
    // Lines held back by the method would be missing from an unfinished
    // entry, and a continued run would write them from a context it does not
    // have: such a method continues only from a finished one.
    if (cached < total && !KeepsUnfinishedRuns())
        cached = 0;
    if (cached >= total)
        return true;

    // Declared at function level to outlive the manager, which borrows the registry and is reset
    // before the return. The same holds for managerJob below.
    std::unique_ptr<RegistryReference> ownReference;
    GfxFilterRegistry* registry = job ? job->GetFilterRegistry() : nullptr;
    if (!registry)
    {
        ownReference = std::make_unique<RegistryReference>();
        registry = ownReference->Get();
    }
    ManagerJob managerJob(job);
    {
        IXA_LOCK_GUARD(m_lock);
        m_manager = std::make_unique<amFilterManager>(registry, &managerJob);
        // A count of 0 or less is passed on as -1.
        m_manager->SetThreadCount(m_threads > 0 ? m_threads : -1);
        m_manager->SetLineBudget(kGraphLineBudget);
        m_manager->SetProgressFromCollector(true);
        m_registry = registry;
        m_job = job;
        m_cachedLines = cached;
        m_totalLines = total;
    }

    // Runs without m_lock, so that progress queries from other threads are answered while the
    // graph renders.
    const bool ok = RunGraph(source, sourceRect, dest, destRect, cached, total);
    // An error set by RunGraph itself takes precedence, and an aborted run leaves the text empty.
    if (!ok && m_runError.empty() && !m_manager->WasAborted())
        m_runError = wxString::FromUTF8(m_manager->GetRunError().c_str());

    if (cache)
    {
        int line = 0;
        m_manager->GetProgress(nullptr, &line);
        // Success counts as every line, whatever was last reported. After a failure with 100
        // cached and 40 reported, the top 140 lines count as finished.
        const int finished = std::clamp(ok ? total : cached + line, 0, total);
        // Nothing is stored unless the run added lines to those restored.
        if (finished > cached && (finished == total || KeepsUnfinishedRuns()))
            cache->Store(dest, IntRect(destRect.x, destRect.y, destRect.width, finished), cacheKey);
    }
    {
        // Progress queries see either a live manager or none; the cache step above still needed
        // it.
        IXA_LOCK_GUARD(m_lock);
        m_manager.reset();
        m_registry = nullptr;
        m_job = nullptr;
    }
    return ok;
}

int FilterGfxFilter::GetRunThreads() const
{
    return m_threads > 0 ? m_threads : GetCPUCount();
}

bool FilterGfxFilter::RunRegisteredFilter(int index, ImageAccessor* source, const FloatRect& sourceRect,
                                          ImageAccessor* dest, const IntRect& destRect, int cachedLines,
                                          int totalLines, const std::function<void(FilterParams&)>& setParams)
{
    if (!m_manager || !m_registry)
        return false;
    // Lives on the stack for this run; its destructor takes it off the manager again.
    FilterHost host(m_manager.get(), source);
    m_registry->SetupHost(&host, index);
    FilterParams& params = host.GetParams();
    // The scaler gets the whole destination rectangle even when lines are cached, so the mapping
    // from source to output stays the same; only the rectangle passed to RunForJob shrinks. With y
    // 10, height 300 and 100 cached lines, it starts at 110 and is 200 high.
    SetScalerParams(params, destRect.x, destRect.y, destRect.width, destRect.height, sourceRect.x,
                    sourceRect.y, sourceRect.width, sourceRect.height);
    if (setParams)
        setParams(params);
    return m_manager->RunForJob(
        index, dest, IntRect(destRect.x, destRect.y + cachedLines, destRect.width, totalLines - cachedLines));
}
