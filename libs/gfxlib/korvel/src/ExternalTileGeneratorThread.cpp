// The tile generator's thread: batch jobs first (top-left first), then the
// pending single jobs packed into a mosaic; the runner runs without the
// generator's lock, and its result is cut into tiles for the cache.
#include "ExternalTileGeneratorJobs.h"

#include "gfxlib/IxaImageAccessor.h"
#include "renv/RealEsrganRunner.h"

#include <algorithm>
#include <vector>

// Linear scan for the lowest row, then the lowest column within it. The job leaves the map and
// belongs to the caller; an empty map gives null. Call it with m_lock held.
std::unique_ptr<ExternalTileGenerator::Job> ExternalTileGenerator::TakeTopLeftJob(JobMap& jobs)
{
    auto best = jobs.end();
    for (auto it = jobs.begin(); it != jobs.end(); ++it)
        if (best == jobs.end() || it->second->row < best->second->row ||
            (it->second->row == best->second->row && it->second->column < best->second->column))
            best = it;
    if (best == jobs.end())
        return nullptr;
    // Moved out before the erase, which would destroy the job along with its map entry.
    std::unique_ptr<Job> job = std::move(best->second);
    jobs.erase(best);
    return job;
}

// Holds m_lock except while waiting, sleeping or running a job. The loop tests stop and both maps
// afresh on each turn, so a wake-up without work just leads back to the wait.
void ExternalTileGenerator::ThreadLoop(Thread& thread)
{
    std::unique_lock<std::mutex> lock(m_lock);
    bool woken = false;
    while (!m_stop && !thread.TestDestroy())
    {
        if (!m_pendingBatch.empty())
            ProcessBatchJob(lock, thread);
        else if (!m_pendingSingle.empty())
        {
            // Single requests of one line come together: gather them.
            if (woken)
            {
                // The lock is dropped so that requesters can add their jobs during the sleep.
                // Clearing woken limits the pause to one per wake-up, and the continue looks again
                // for a stop or a batch job that came meanwhile.
                lock.unlock();
                IxaThread::Sleep(5);
                lock.lock();
                woken = false;
                continue;
            }
            ProcessSingleJobs(lock, thread);
        }
        else
        {
            m_posted = 0;
            m_finished = 0;
            thread.progress = 0;
            m_work.wait(lock);
            woken = true;
        }
    }
}

namespace
{

// The progress report of one run: the thread's fraction, and a stop when
// the generator is stopping.
struct RunReport
{
    std::atomic<float>* progress;
    const std::atomic<bool>* stop;
};

bool Report(float fraction, void* context)
{
    auto* report = static_cast<RunReport*>(context);
    report->progress->store(fraction);
    return report->stop->load();
}

} // namespace

// Called without m_lock, since the run may be long. The region includes the border on each side:
// 600 wide with a border of 50 gives a rectangle at 50 that is 500 wide. A stop comes back in
// stopped, apart from the error text, so callers can tell an aborted run from a failed one.
bool ExternalTileGenerator::Enlarge(const Job& job, IxaImage& region, IxaImage& target, int border,
                                    int extendX, int extendY, Thread& thread, std::string& error,
                                    bool& stopped)
{
    const ExternalTileParams& p = job.params;
    // Step and overlap are held in enlarged pixels, the runner takes source pixels: step 960 at
    // scale 4 is passed as 240.
    const RealEsrganArgs args = BuildRealEsrganArgs(p.scale, p.model, p.step / p.scale, p.overlap / p.scale);
    IxaImageAccessor in(&region, 0);
    IxaImageAccessor out(&target, 1);
    RealEsrganRunContext context;
    context.rectangle =
        IntRect(border, border, region.GetWidth() - 2 * border, region.GetHeight() - 2 * border);
    context.source = &in;
    context.target = &out;
    context.reader = &context;
    context.border = border;
    context.extendX = extendX;
    context.extendY = extendY;
    RunReport report{&thread.progress, &m_stop};
    thread.progress = 0;
    const bool ok = RunRealEsrganInMemory(args, context, &report, &Report);
    stopped = context.aborted;
    if (!ok)
    {
        ++m_failures;
        error = "AI Enlargement failed: " +
                (context.error.empty() ? std::string("the runner failed") : context.error);
    }
    return ok;
}

namespace
{

// The runner's output size for a region's own area.
bool OutputSize(const ExternalTileParams& p, int width, int height, int border, int extendX, int extendY,
                int& outWidth, int& outHeight)
{
    // The runner's tile is step plus overlap in source pixels: (960 + 64) / 4 = 256, with an
    // overlap of 16. If the check refuses the tiling, the output sizes stay unset.
    EsrganTiling t;
    t.scale = p.scale;
    t.tileSize = (p.step + p.overlap) / p.scale;
    t.overlap = p.overlap / p.scale;
    t.border = border;
    t.extendX = extendX;
    t.extendY = extendY;
    if (!CheckEsrganTiling(width, height, t, nullptr))
        return false;
    GetEsrganOutputSize(width, height, t, outWidth, outHeight);
    return true;
}

} // namespace

// Needs m_lock held. With a failure text the key goes to m_failed and the target isn't touched, so
// it may be null then; without one it must be a valid image.
void ExternalTileGenerator::StoreTile(const std::string& key, IxaImage* target, int x, int y,
                                      const std::string& failure)
{
    if (!failure.empty())
    {
        m_failed[key] = failure;
        return;
    }
    const int edge = m_params.step + m_params.overlap;
    // Tiles at the right and bottom are cut to what the target holds: edge 1024 at x 2048 in a
    // target 2500 wide leaves 452.
    const int width = std::min(edge, target->GetWidth() - x),
              height = std::min(edge, target->GetHeight() - y);
    auto tile = std::make_unique<IxaImage>();
    const PixelFormat format = target->GetFormat();
    // The size test comes first, so no source address is formed for a tile that starts outside the
    // target.
    if (width < 1 || height < 1 ||
        !tile->CopyFrom(target->GetRow(y) + int64_t(x) * format.GetBytesPerPixel(), width, height, format,
                        target->GetStride()))
    {
        m_failed[key] = "Not enough memory for an AI enlargement tile";
        return;
    }
    m_cache.Add(key, std::move(tile), true);
}

// Enters and leaves with the lock held, but runs without it. The tiles' keys leave m_covered only
// after the run, in the same locked stretch that stores the results.
void ExternalTileGenerator::ProcessBatchJob(std::unique_lock<std::mutex>& lock, Thread& thread)
{
    std::unique_ptr<Job> job = TakeTopLeftJob(m_pendingBatch);
    lock.unlock();

    IxaImage& region = *job->region;
    const int width = region.GetWidth() - 2 * job->border, height = region.GetHeight() - 2 * job->border;
    int outWidth = 0, outHeight = 0;
    std::string failure;
    bool stopped = false;
    std::unique_ptr<IxaImage> target;
    // The steps depend on each other: the tiling check yields the target's size, and the runner
    // needs the target. The first one to fail sets the text that is later recorded for the tiles.
    if (!OutputSize(job->params, width, height, job->border, job->extendX, job->extendY, outWidth, outHeight))
        failure = "AI Enlargement failed: the tile region does not fit the runner's tiling";
    else if (!(target.reset(IxaImage::New(outWidth, outHeight, region.GetFormat())), target))
        failure = "AI Enlargement failed: not enough memory for the enlarged tiles";
    else
        Enlarge(*job, region, *target, job->border, job->extendX, job->extendY, thread, failure, stopped);
    job->region.reset();

    lock.lock();
    // The output holds whole tiles side by side, overlap included, so they lie step + overlap
    // apart. With step 960, overlap 64 and scale 4, the pitch is 1024 and s is 240; an own width
    // of 500 gives (500 + 239) / 240 = 3 columns.
    const int pitch = job->params.step + job->params.overlap, s = job->params.step / job->params.scale;
    const int columns = (width + s - 1) / s, rows = (height + s - 1) / s;
    for (int j = 0; j < job->rows; ++j)
        for (int i = 0; i < job->columns; ++i)
        {
            const std::string key = MakeExternalTileKey(job->params, job->column + i, job->row + j);
            // Done before the tests below, so that tiles past the region's own area or of a
            // stopped run don't stay marked as covered.
            m_covered.erase(key);
            // A stop without an error says nothing about the tile, so it is entered neither in the
            // cache nor in m_failed.
            if (stopped && failure.empty())
                continue;
            if (i < columns && j < rows)
                StoreTile(key, target.get(), i * pitch, j * pitch, failure);
        }
    ++m_finished;
    NotifyJobEnded();
}

// Needs at least one pending single job and the lock held; the lock is held again on return. The
// first job's params and region size stand for the whole mosaic, so the jobs must agree in both.
void ExternalTileGenerator::ProcessSingleJobs(std::unique_lock<std::mutex>& lock, Thread& thread)
{
    // A copy, because the values are used after the lock is released.
    const ExternalTileParams params = m_params;
    const int steps = CellSteps(params);
    const int k = MosaicSide(steps * params.step, m_pendingSingle.size());
    std::vector<std::unique_ptr<Job>> jobs;
    // k * k must not exceed the number of pending jobs: an empty map would give a null job, which
    // the Key call below dereferences.
    while (int(jobs.size()) < k * k)
    {
        jobs.push_back(TakeTopLeftJob(m_pendingSingle));
        // The key stays here, with a null value, from leaving the pending map until the result is
        // stored.
        m_singleInWork[jobs.back()->Key()] = nullptr;
    }
    const int side = k;
    lock.unlock();

    // Square cells: the tile one step from the cell's top-left corner.
    const PixelFormat format = jobs.front()->region->GetFormat();
    const int cell = jobs.front()->region->GetWidth();
    std::string failure;
    bool stopped = false;
    std::unique_ptr<IxaImage> mosaic(IxaImage::New(cell * side, cell * side, format));
    std::unique_ptr<IxaImage> target;
    int outWidth = 0, outHeight = 0;
    if (!mosaic || !OutputSize(params, mosaic->GetWidth(), mosaic->GetHeight(), 0, 0, 0, outWidth, outHeight))
        failure = "AI Enlargement failed: not enough memory for the tiles' sources";
    else if (!(target.reset(IxaImage::New(outWidth, outHeight, format)), target))
        failure = "AI Enlargement failed: not enough memory for the enlarged tiles";
    else
    {
        // Fills the mosaic row by row: with side 3 and cell 250, job 5 goes to column 2, row 1,
        // that is to (500, 250).
        for (size_t n = 0; n < jobs.size(); ++n)
            jobs[n]->region->BlitTo(*mosaic, int(n % size_t(side)) * cell, int(n / size_t(side)) * cell);
        Enlarge(*jobs.front(), *mosaic, *target, 0, 0, 0, thread, failure, stopped);
    }
    mosaic.reset();

    lock.lock();
    const int pitch = params.step + params.overlap;
    // Same order as the blit, now in output tiles. With 3 steps per cell, side 3 and pitch 1024,
    // job 5 is cut at x (3 * 2 + 1) * 1024 = 7168 and y (3 * 1 + 1) * 1024 = 4096.
    for (size_t n = 0; n < jobs.size(); ++n)
    {
        const std::string key = jobs[n]->Key();
        m_singleInWork.erase(key);
        if (!stopped || !failure.empty())
            StoreTile(key, target.get(), (steps * int(n % size_t(side)) + 1) * pitch,
                      (steps * int(n / size_t(side)) + 1) * pitch, failure);
        ++m_finished;
    }
    NotifyJobEnded();
}
