// The tile generator's requests: parameters, the requested set, and posting
// jobs with their source regions.
#include "ExternalTileGeneratorJobs.h"
#include "TileRegion.h"

#include "gfxlib/ImageAccessor.h"
#include "renv/RealEsrganProcessor.h"

#include <algorithm>

namespace
{

ExternalTileGrid GridOf(const ExternalTileParams& p)
{
    ExternalTileGrid g;
    g.scale = p.scale;
    g.step = p.step;
    g.overlap = p.overlap;
    g.edge = p.step + p.overlap;
    return g;
}

} // namespace

ExternalTileGenerator::ExternalTileGenerator(uint64_t cacheLimit, int threadCount)
    : m_threadCount(std::max(0, threadCount)), m_cache(cacheLimit, true)
{
}

ExternalTileGenerator::~ExternalTileGenerator()
{
    Stop();
    for (auto& t : m_threads)
        t->RequestStop(true);
    std::lock_guard<std::mutex> lock(m_lock);
    m_threads.clear();
    ClearJobs();
    m_singleInWork.clear();
}

void ExternalTileGenerator::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_work.notify_all();
    m_ended.notify_all();
}

void ExternalTileGenerator::SetParameters(const ExternalTileParams& params)
{
    if (m_hasParams && params == m_params)
        return;
    ClearJobs();
    m_params = params;
    m_hasParams = true;
}

void ExternalTileGenerator::ClearJobs()
{
    m_pendingSingle.clear();
    m_pendingBatch.clear();
    m_covered.clear();
    m_posted = 0;
    m_finished = 0;
}

bool ExternalTileGenerator::IsRequested(const std::string& key) const
{
    return m_cache.Contains(key) || m_pendingSingle.count(key) || m_singleInWork.count(key) ||
           m_covered.count(key) || m_failed.count(key);
}

void ExternalTileGenerator::StartThreads()
{
    if (!m_threads.empty())
        return;
    for (int i = 0; i < m_threadCount; ++i)
    {
        auto thread = std::make_unique<Thread>(*this, i);
        if (thread->Start(IxaThread::kDefaultPriority) == IxaThread::kNoError)
            m_threads.push_back(std::move(thread));
    }
}

int ExternalTileGenerator::GetStartedThreadCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_threads.size());
}

size_t ExternalTileGenerator::GetPendingBatchCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pendingBatch.size();
}

size_t ExternalTileGenerator::GetPendingSingleCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pendingSingle.size();
}

bool ExternalTileGenerator::Post(std::unique_ptr<Job> job, JobMap& pending)
{
    if (m_stop || !(job->params == m_params))
        return false;
    pending[job->Key()] = std::move(job);
    ++m_posted;
    m_work.notify_all();
    return true;
}

void ExternalTileGenerator::PreloadTiles(const ExternalTileParams& params, int column, int row, int columns,
                                         int rows, ImageAccessor* source, GfxFilter* requester)
{
    const ExternalTileGrid grid = GridOf(params);
    const int s = grid.SourceStep();
    if (!source || s < 1 || columns < 1 || rows < 1)
        return;
    const int width = source->GetWidth(), height = source->GetHeight();
    // Tiles that start inside the source.
    const int c0 = std::max(column, 0), c1 = std::min(column + columns - 1, (width - 1) / s);
    const int r0 = std::max(row, 0), r1 = std::min(row + rows - 1, (height - 1) / s);
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_stop)
        return;
    SetParameters(params);
    StartThreads();
    int bx0 = c1 + 1, bx1 = c0 - 1, by0 = r1 + 1, by1 = r0 - 1;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            if (!IsRequested(MakeExternalTileKey(params, c, r)))
            {
                bx0 = std::min(bx0, c);
                bx1 = std::max(bx1, c);
                by0 = std::min(by0, r);
                by1 = std::max(by1, r);
            }
    if (bx0 > bx1)
        return;
    std::vector<std::string> keys;
    for (int r = by0; r <= by1; ++r)
        for (int c = bx0; c <= bx1; ++c)
            keys.push_back(MakeExternalTileKey(params, c, r));
    m_covered.insert(keys.begin(), keys.end());
    lock.unlock();

    auto job = std::make_unique<Job>();
    job->params = params;
    job->column = bx0;
    job->row = by0;
    job->columns = bx1 - bx0 + 1;
    job->rows = by1 - by0 + 1;
    const ExternalTileSpan sx = MakeExternalTileSpan(grid, bx0, job->columns, width);
    const ExternalTileSpan sy = MakeExternalTileSpan(grid, by0, job->rows, height);
    job->border = EsrganTiling::kPrepadding + grid.SourceOverlap();
    job->extendX = sx.extend;
    job->extendY = sy.extend;
    bool aborted = false;
    job->region = ReadTileRegion(source,
                                 IntRect(sx.start - job->border, sy.start - job->border,
                                         sx.length + 2 * job->border, sy.length + 2 * job->border),
                                 requester, aborted);

    lock.lock();
    if (!job->region || !Post(std::move(job), m_pendingBatch))
        for (const std::string& key : keys)
            m_covered.erase(key);
}

KeyedImageCache::Entry* ExternalTileGenerator::RequestTile(const ExternalTileParams& params, int column,
                                                           int row, ImageAccessor* source,
                                                           GfxFilter* requester, std::string* failure)
{
    const ExternalTileGrid grid = GridOf(params);
    const int s = grid.SourceStep();
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_stop || !source || s < 1)
        return nullptr;
    SetParameters(params);
    StartThreads();
    const std::string key = MakeExternalTileKey(params, column, row);
    if (KeyedImageCache::Entry* entry = m_cache.Get(key))
        return entry;
    if (const auto failed = m_failed.find(key); failed != m_failed.end())
    {
        if (failure)
            *failure = failed->second;
        return nullptr;
    }
    if (IsRequested(key))
        return nullptr;
    // The tile with its context, a mosaic cell.
    m_covered.insert(key);
    lock.unlock();
    auto job = std::make_unique<Job>();
    job->params = params;
    job->column = column;
    job->row = row;
    const int cell = CellSteps(params) * s;
    bool aborted = false;
    job->region =
        ReadTileRegion(source, IntRect((column - 1) * s, (row - 1) * s, cell, cell), requester, aborted);
    lock.lock();
    m_covered.erase(key);
    if (!job->region)
    {
        if (!aborted && failure)
            *failure = "Not enough memory for the source of an AI enlargement tile";
        return nullptr;
    }
    Post(std::move(job), m_pendingSingle);
    return nullptr;
}

uint64_t ExternalTileGenerator::GetJobSequence()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_jobSequence;
}

void ExternalTileGenerator::WaitForJobs(uint64_t sequence, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [&] { return m_jobSequence != sequence || m_stop; });
}

void ExternalTileGenerator::NotifyJobEnded()
{
    ++m_jobSequence;
    m_ended.notify_all();
}

float ExternalTileGenerator::ProgressOf(int finished, int posted, float meanThreadProgress)
{
    return std::min(1.f, (float(finished) + 3.f * meanThreadProgress) / (float(posted) + 3.f));
}

float ExternalTileGenerator::GetProgress()
{
    std::lock_guard<std::mutex> lock(m_lock);
    float sum = 0;
    for (const auto& t : m_threads)
        sum += t->progress.load();
    const float mean = m_threads.empty() ? 0.f : sum / float(m_threads.size());
    return ProgressOf(m_finished.load(), m_posted.load(), mean);
}

int ExternalTileGenerator::CellSteps(const ExternalTileParams& params)
{
    const int s = std::max(1, params.step / params.scale), o = params.overlap / params.scale;
    return 2 + (o + EsrganTiling::kPrepadding + s - 1) / s;
}

int ExternalTileGenerator::MosaicSide(int cellEdge, size_t pending)
{
    const int limit = std::max(1, kMosaicLimit / std::max(1, cellEdge));
    int k = 1;
    while (k + 1 <= limit && size_t(k + 1) * size_t(k + 1) <= pending)
        ++k;
    return k;
}
