// The AI chain's tile generator: the one producer of AI-enlarged tiles that
// the tile filters (ExternalScalerIIC.h) of every run share.
//
// Filters ask for tiles by key (ExternalTileGrid.h). Requests become jobs:
// a preload posts one batch job for a box of tiles, a single request for a
// tile nobody has asked for posts a single job. The requesting thread cuts
// the job's source region out of the filter's input; the generator's thread
// ("ExternalTileGenerator") runs the Real-ESRGAN runner on it, cuts the
// result into tiles and keeps them in a tile cache of 1256 MiB, where every
// later line, part and run with the same key finds them.
//
// A batch region is the boxes' own source area with a border of real
// context (the source mirrored about its edge pixels beyond the image), which
// the runner reads instead of enlarging a step of context around every box.
// Pending single jobs are packed into one mosaic of up to k x k cells per
// run; a cell holds its tile with one tile step of context on every side
// (more below and on the right for steps shorter than the overlap and the
// runner's context).
//
// A failed run marks its tiles failed: they are never cached, and requests
// for them answer with the runner's message, so that the run asking fails
// instead of stitching empty tiles. Each failed run counts.
//
// Lock order: "TileGenCreateLock" (the shared generator), the generator's
// lock, the cache lock, a cache entry's lock; the source's own locks are taken
// inside. The generator's lock is never held while a region is read or the
// runner runs.
#pragma once

#include "korvel/ExternalTileGrid.h"

#include "tessary/KeyedImageCache.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class GfxFilter;
class ImageAccessor;
class IxaImage;

class ExternalTileGenerator
{
public:
    static constexpr uint64_t kCacheLimit = 1317011456; // 1256 MiB
    // Edge of the largest mosaic of single jobs, in output pixels.
    static constexpr int kMosaicLimit = 4096;

    // threadCount 0 makes a generator that only collects jobs (for looking
    // at them).
    explicit ExternalTileGenerator(uint64_t cacheLimit = kCacheLimit, int threadCount = 1);
    // Stops the threads (a running runner stops after its tile) and frees the
    // jobs and every cached tile; tiles a caller still holds stay valid only
    // until then, so holders keep the generator alive (shared ownership).
    virtual ~ExternalTileGenerator();
    ExternalTileGenerator(const ExternalTileGenerator&) = delete;
    ExternalTileGenerator& operator=(const ExternalTileGenerator&) = delete;

    // Posts one batch job for the tiles of columns x rows from (column, row)
    // that are not requested yet (their bounding box; tiles starting outside
    // the source are left out); nothing when all are. source is read in its
    // current pixel format, with requester (when given) as the reader and for
    // the abort test after every line: an aborted read posts nothing.
    void PreloadTiles(const ExternalTileParams& params, int column, int row, int columns, int rows,
                      ImageAccessor* source, GfxFilter* requester);
    // The cached tile, with a reference the caller gives back with Release;
    // null while it is not made yet (a single job is posted unless one is
    // under way); null with failure set to the runner's message when its job
    // failed.
    KeyedImageCache::Entry* RequestTile(const ExternalTileParams& params, int column, int row,
                                        ImageAccessor* source, GfxFilter* requester, std::string* failure);

    // min(1, (finished + 3 m) / (posted + 3)) with m the mean of the threads'
    // progress through their current run; 0..1.
    float GetProgress();
    // A number that grows whenever a job has ended.
    uint64_t GetJobSequence();
    // Blocks until the job sequence has passed sequence, the generator is
    // stopped, or timeoutMs have passed.
    void WaitForJobs(uint64_t sequence, int timeoutMs);

    // Tells the threads to end and a running runner to stop; further
    // requests post nothing. The destructor calls it and waits.
    void Stop();
    bool IsStopped() const { return m_stop.load(); }

    // Runs of the runner that failed.
    int GetFailureCount() const { return m_failures.load(); }
    // Threads started so far (they start with the first request).
    int GetStartedThreadCount();
    int GetThreadCount() const { return m_threadCount; }
    KeyedImageCache& GetCache() { return m_cache; }
    // Jobs waiting for a thread.
    size_t GetPendingBatchCount();
    size_t GetPendingSingleCount();

    // Source steps of a mosaic cell: the tile with one step of context on the
    // left and above, and at least the runner's context on the right and
    // below: 3, or more when a step is shorter than the overlap and context.
    static int CellSteps(const ExternalTileParams& params);
    // The side k of the mosaic for pending single jobs in cells of cellEdge
    // output pixels: the largest k with k <= max(1, 4096 / cellEdge) and
    // k x k <= pending.
    static int MosaicSide(int cellEdge, size_t pending);
    // The progress formula for the counts and the threads' mean fraction.
    static float ProgressOf(int finished, int posted, float meanThreadProgress);

private:
    class Thread;
    struct Job;
    using JobMap = std::unordered_map<std::string, std::unique_ptr<Job>>;

    // Holding m_lock: with other parameters the pending jobs are dropped
    // (running ones and the cache stay), then they are stored.
    void SetParameters(const ExternalTileParams& params);
    void ClearJobs();
    // Holding m_lock.
    bool IsRequested(const std::string& key) const;
    void StartThreads();
    // Posts a job whose region was read; false when the parameters changed
    // meanwhile or the generator stopped (the job is dropped). Holding m_lock.
    bool Post(std::unique_ptr<Job> job, JobMap& pending);
    void NotifyJobEnded();

    // The generator thread's work.
    void ThreadLoop(Thread& thread);
    void ProcessBatchJob(std::unique_lock<std::mutex>& lock, Thread& thread);
    void ProcessSingleJobs(std::unique_lock<std::mutex>& lock, Thread& thread);
    // Runs the runner on region into target for the job's parameters.
    bool Enlarge(const Job& job, IxaImage& region, IxaImage& target, int border, int extendX, int extendY,
                 Thread& thread, std::string& error, bool& stopped);
    // Stores the (width x height at x, y of target) tile under key, or marks
    // it failed. Holding m_lock.
    void StoreTile(const std::string& key, IxaImage* target, int x, int y, const std::string& failure);

    static std::unique_ptr<Job> TakeTopLeftJob(JobMap& jobs);

    const int m_threadCount;
    KeyedImageCache m_cache;

    std::mutex m_lock;               // the generator's lock: everything below
    std::condition_variable m_work;  // jobs posted, or stop
    std::condition_variable m_ended; // jobs ended, or stop
    ExternalTileParams m_params;
    bool m_hasParams = false;
    JobMap m_pendingSingle;
    JobMap m_singleInWork;
    JobMap m_pendingBatch;
    std::unordered_set<std::string> m_covered; // made by pending or running batches, or being read
    std::unordered_map<std::string, std::string> m_failed;
    std::vector<std::unique_ptr<Thread>> m_threads;
    uint64_t m_jobSequence = 0;

    std::atomic<int> m_posted{0};
    std::atomic<int> m_finished{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_failures{0};
};

// The shared generator of the process, guarded by "TileGenCreateLock". It is
// deleted before every save run (a save never reuses preview tiles), whenever
// the current source image changes, and at exit; runs that hold it keep it
// alive until they end, stopped.

// The shared generator, made now when there is none or it was made for
// another thread count (the one before is then let go as by Delete), and
// the generation of the source state its tiles are made of: it grows with
// every DeleteExternalTileGenerator, so that tiles of an earlier state are
// never taken for the present one.
std::shared_ptr<ExternalTileGenerator> AcquireExternalTileGenerator(int threadCount,
                                                                    uint64_t* generation = nullptr);
// Makes generator (owned from now on) the shared one, letting go of the one
// before.
void InstallExternalTileGenerator(ExternalTileGenerator* generator);
// Whether a shared generator exists.
bool HasExternalTileGenerator();
// Lets go of the shared generator: it is stopped, and deleted (its threads
// ended, its tiles freed) as soon as no run holds it; nothing when there is
// none. Counts a new source generation.
void DeleteExternalTileGenerator();
// True when the shared generator exists, has started its threads, and a run
// of the runner has failed in it.
bool HasExternalTileGeneratorFailed();
