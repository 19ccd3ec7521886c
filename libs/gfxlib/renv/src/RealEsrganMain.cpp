// The runner's main routine: options, checks, the network from the model
// archive, one processor per device, and the load, processing and save
// threads.
#include "RunnerLock.h"

#include "renv/EsrganDevice.h"
#include "renv/ModelArchive.h"
#include "renv/RealEsrganOptions.h"
#include "renv/RealEsrganTaskQueue.h"

#include "gfxlib/ImageAccessor.h"
#include "tessary/IxaThread.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace
{

// What the threads of one run share.
struct Run
{
    // Holds the context by reference, so it must not outlive the caller's context.
    explicit Run(RealEsrganRunContext& c) : context(c) {}

    RealEsrganRunContext& context;
    // Guards error and aborted while the threads run. RunRealEsrganMainLocked reads both without
    // it, but only after RunThreads has joined every thread.
    std::mutex lock;
    std::string error;
    bool aborted = false;

    void Fail(const std::string& what)
    {
        // Several threads can fail at once; the first message is kept and later ones are dropped.
        std::lock_guard<std::mutex> guard(lock);
        if (error.empty())
            error = what;
    }
};

// Format 22 holds blue, green, red, alpha; the network takes red first.
void SwapRedBlue(EsrganPixels& pixels)
{
    // The step of 4 bytes fits four-sample pixels only, so both callers check for alpha first.
    // Swapping twice restores the order, which lets loading and saving share this function.
    uint8_t* p = pixels.data.data();
    for (size_t i = 0, n = size_t(pixels.width) * size_t(pixels.height); i < n; ++i, p += 4)
        std::swap(p[0], p[2]);
}

// Reads the source rectangle with its border into one task, sizes the output for it and puts both
// into the processing queue. If anything throws, no task is queued; the workers then get only
// their end tasks and the run fails with the recorded error.
void LoadImage(Run& run)
{
    RealEsrganRunContext& c = run.context;
    try
    {
        const bool alpha = c.source->GetPixelFormat().HasAlpha();
        c.source->SetPixelFormat(PixelFormat(alpha ? PF_ARGB32 : PF_RGB24));
        // The border is added on both sides: x 0, width 100 and border 10 read 120 pixels from x
        // -10, so the area can begin at negative coordinates.
        const IntRect area(c.rectangle.x - c.border, c.rectangle.y - c.border,
                           c.rectangle.width + 2 * c.border, c.rectangle.height + 2 * c.border);
        auto input = std::make_unique<EsrganPixels>(area.width, area.height, alpha ? 4 : 3);
        c.source->BeginRead(area, c.reader);
        for (int y = 0; y < input->height; ++y)
            c.source->ReadLineWrapped(area.x, area.y + y, input->width, input->Row(y), c.reader);
        c.source->EndRead(c.reader);
        if (alpha)
            SwapRedBlue(*input);
        EsrganTiling tiling;
        tiling.scale = c.scale;
        tiling.tileSize = c.tileSize;
        tiling.overlap = c.overlap;
        tiling.border = c.border;
        tiling.extendX = c.extendX;
        tiling.extendY = c.extendY;
        int width = 0, height = 0;
        // The size comes from the rectangle without its border. ProcessTiles computes it again
        // from the input less twice the border and refuses an output that differs.
        GetEsrganOutputSize(c.rectangle.width, c.rectangle.height, tiling, width, height);
        RealEsrganTask task;
        task.output = std::make_unique<EsrganPixels>(width, height, input->samples);
        // Moved only now, because the output above still needs input->samples.
        task.input = std::move(input);
        task.inputOwned = true;
        RealEsrganProcessingQueue().Put(std::move(task));
    }
    catch (const std::exception&)
    {
        run.Fail("not enough memory for the image and its enlargement");
    }
}

// The loop of one worker, which runs until it takes an end task. Several workers may share one
// processor. Failed tasks are passed on as well, marked so that SaveImages drops them.
void ProcessImages(Run& run, RealEsrganProcessor& processor)
{
    for (;;)
    {
        RealEsrganTask task = RealEsrganProcessingQueue().Get();
        if (task.id == RealEsrganTask::kEnd)
            return;
        std::string error;
        bool aborted = false;
        if (ProcessTiles(processor, *task.input, *task.output, &error, &aborted) < 0)
        {
            run.Fail(error);
            task.failed = true;
        }
        // A stop is not a failure: ProcessTiles returns 0, the task goes on to the save queue, and
        // the tiles finished so far are written to the target.
        if (aborted)
        {
            std::lock_guard<std::mutex> guard(run.lock);
            run.aborted = true;
        }
        RealEsrganSaveQueue().Put(std::move(task));
    }
}

// The loop of one save thread, which writes each finished output to the target row by row until it
// takes an end task.
void SaveImages(Run& run)
{
    RealEsrganRunContext& c = run.context;
    for (;;)
    {
        RealEsrganTask task = RealEsrganSaveQueue().Get();
        if (task.id == RealEsrganTask::kEnd)
            return;
        // The input is no longer needed once the tiles are done, so its memory is released before
        // the rows are written.
        if (task.inputOwned)
            task.input.reset();
        // Skipped before the target is touched, so a failed task changes neither its format nor
        // its pixels.
        if (task.failed)
            continue;
        EsrganPixels& out = *task.output;
        // Undoes the swap made in LoadImage; three-sample images were not swapped there either.
        if (out.samples == 4)
            SwapRedBlue(out);
        c.target->SetPixelFormat(PixelFormat(out.samples == 4 ? PF_ARGB32 : PF_RGB24));
        for (int y = 0; y < out.height; ++y)
            c.target->PutLine(0, y, out.width, out.Row(y), c.reader);
    }
}

// Gives each thread an end task and joins them. Without threads the queue is
// emptied instead: its tasks would stay for the next run.
void EndAndJoin(RealEsrganTaskQueue& queue, std::vector<std::thread>& threads)
{
    if (threads.empty())
        while (queue.Size() > 0)
            queue.Get();
    // A thread's loop ends with the first end task it takes, so there must be one for each thread;
    // with fewer, a join below would wait forever.
    for (size_t i = 0; i < threads.size(); ++i)
    {
        RealEsrganTask end;
        end.id = RealEsrganTask::kEnd;
        queue.Put(std::move(end));
    }
    for (auto& t : threads)
        t.join();
}

// Starts the threads, feeds the end tasks and joins them all, also when a
// thread cannot be started; false then.
bool RunThreads(Run& run, std::vector<std::unique_ptr<RealEsrganProcessor>>& processors,
                const std::vector<int>& procCounts, int saveCount)
{
    // Declared outside the try block so that the threads already started can still be joined after
    // a failed start. Destroying a joinable std::thread would terminate the program.
    std::thread loader;
    std::vector<std::thread> workers, savers;
    bool started = true;
    try
    {
        // std::thread copies its arguments, so std::ref is needed for the threads to work on the
        // shared run and processors.
        loader = std::thread(LoadImage, std::ref(run));
        for (size_t i = 0; i < processors.size(); ++i)
            for (int k = 0; k < procCounts[i]; ++k)
                workers.emplace_back(ProcessImages, std::ref(run), std::ref(*processors[i]));
        for (int k = 0; k < saveCount; ++k)
            savers.emplace_back(SaveImages, std::ref(run));
    }
    catch (const std::system_error& e)
    {
        started = false;
        run.Fail(std::string("the runner's threads cannot be started: ") + e.what());
    }
    // The order matters: the loader is joined first so that its task is queued before the workers'
    // end tasks, and the workers are joined before the savers get theirs. Otherwise a thread could
    // quit ahead of the work meant for it. The loader is not joinable when its own start failed.
    if (loader.joinable())
        loader.join();
    EndAndJoin(RealEsrganProcessingQueue(), workers);
    EndAndJoin(RealEsrganSaveQueue(), savers);
    return started;
}

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    // The size test must come first: for a text shorter than the ending the subtraction would wrap
    // around and compare would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

namespace renv
{

// One mutex for the whole process, created on the first call. RunRealEsrganMain holds it for an
// entire run, because all runs use the same two task queues.
std::mutex& RunnerLock()
{
    static std::mutex lock;
    return lock;
}

// The device list of the options from the back end: the default device
// when none is named, two processing threads per device capped by its
// compute queues, and tile sizes left open taken from its memory.
bool SetUpDevices(inference::Backend& backend, RealEsrganOptions& o, std::string& error)
{
    // Taken before the default device is added, so an empty list counts as one device and the
    // lists filled in below get one entry each.
    const size_t gpuCount = o.gpus.empty() ? 1 : o.gpus.size();
    const std::vector<inference::DeviceInfo> devices = backend.GetDevices();
    if (o.gpus.empty())
        o.gpus.push_back(backend.GetDefaultDevice());
    if (o.procThreads.empty())
        o.procThreads.assign(gpuCount, 2);
    if (o.tiles.empty())
        o.tiles.assign(gpuCount, 0);

    // Caps.
    const int processors = std::max(1, GetCPUCount());
    o.loadThreads = std::min(o.loadThreads, processors);
    o.saveThreads = std::min(o.saveThreads, processors);
    for (size_t i = 0; i < gpuCount; ++i)
    {
        const int g = o.gpus[i];
        // The default device passes through this test too, so a back end that lists no devices
        // ends here with an error.
        if (g < 0 || size_t(g) >= devices.size())
        {
            error = "there is no device " + std::to_string(g) + " (" + std::to_string(devices.size()) +
                    " devices)";
            return false;
        }
        // The outer max keeps one thread even when the device reports no compute queue: 2 threads
        // asked with 1 queue give 1, and with 0 queues also 1.
        o.procThreads[i] = std::max(1, std::min(o.procThreads[i], devices[size_t(g)].computeQueues));
        // A tile size left to the runner comes from the device's memory, for
        // model folders only; nothing else can choose it.
        if (o.tiles[i] == 0)
        {
            // The main routine also wants the folder to end in "data", so an open tile size works
            // only with a folder such as "models/data".
            if (!Contains(o.modelFolder, "models"))
            {
                error = "no tile size is given, and only a models folder chooses one";
                return false;
            }
            o.tiles[i] = EsrganTileSizeForBudget(devices[size_t(g)].heapBudgetMB);
        }
    }
    return true;
}

// One processor with the network per device of the options.
bool MakeProcessors(inference::Backend& backend, const RealEsrganOptions& o, const ModelFiles& files,
                    const RealEsrganRunContext& context, EsrganTiling tiling,
                    std::vector<std::unique_ptr<RealEsrganProcessor>>& processors, std::string& error)
{
    // The tiling is a copy, so each device gets its own tile size without changing the caller's.
    // It is checked before the network is loaded. On failure the processors made so far stay in
    // the vector, and a caller that tries again has to clear it.
    for (size_t i = 0; i < o.gpus.size(); ++i)
    {
        tiling.tileSize = o.tiles[i];
        if (!CheckEsrganTiling(context.rectangle.width, context.rectangle.height, tiling, &error))
            return false;
        auto p = std::make_unique<RealEsrganProcessor>(backend, o.gpus[i], o.testTimeAugmentation);
        if (!p->Load(files.param.data(), files.param.size(), files.weights.data(), files.weights.size(),
                     &error))
        {
            error = "the network \"" + o.modelName + "\" cannot be used: " + error;
            return false;
        }
        p->tiling = tiling;
        processors.push_back(std::move(p));
    }
    return true;
}

// Expects the runner lock to be held. Options and images are checked before a device is opened,
// and the target's size before any thread starts. Returns -1 with the reason in context.error, or
// 0; a run stopped by the progress callback also returns 0 and shows only in context.aborted.
int RunRealEsrganMainLocked(int count, const char* const* arguments, RealEsrganRunContext& context)
{
    context.error.clear();
    context.aborted = false;
    context.inferenceSeconds = 0;
    const auto fail = [&](const std::string& why)
    {
        context.error = why;
        return -1;
    };
    // BuildRealEsrganArgs returns an empty list when it finds no archive, hence this message for a
    // count of zero.
    if (count == 0)
        return fail("no model archive: models.dat was not found in the application's data folder");
    RealEsrganOptions o;
    std::string error;
    if (!ParseRealEsrganOptions(count, arguments, o, error))
        return fail(error);

    // Checks.
    if (!context.source && o.input.empty())
        return fail("no source image");
    if (!context.target && o.output.empty())
        return fail("no target image");
    const size_t gpuCount = o.gpus.empty() ? 1 : o.gpus.size();
    // Tile sizes and thread counts are matched to devices by position, so a list that is given
    // must be as long as the device list.
    if (!o.tiles.empty() && o.tiles.size() != gpuCount)
        return fail(std::to_string(o.tiles.size()) + " tile sizes are given for " + std::to_string(gpuCount) +
                    " devices");
    // A size of 0 is let through because it leaves the choice to SetUpDevices.
    for (int t : o.tiles)
        if (t != 0 && t < 32)
            return fail("the tile size " + std::to_string(t) + " is below 32");
    if (o.loadThreads < 1 || o.saveThreads < 1)
        return fail("the load and save thread counts must be at least 1");
    if (!o.procThreads.empty() && o.procThreads.size() != gpuCount)
        return fail(std::to_string(o.procThreads.size()) + " processing thread counts are given for " +
                    std::to_string(gpuCount) + " devices");
    for (int n : o.procThreads)
        if (n < 1)
            return fail("a processing thread count must be at least 1");
    if (!Contains(o.modelFolder, "data") && !Contains(o.modelFolder, "models"))
        return fail("the model folder \"" + o.modelFolder + "\" is not a data or models folder");
    if (o.scale < 1)
        return fail("the scale " + std::to_string(o.scale) + " is not positive");
    if (o.modelName.empty())
        return fail("no model name is given");
    // From here on both images exist, which LoadImage and SaveImages rely on when they use the
    // pointers unchecked.
    if (!context.source || !context.target)
        return fail("the runner reads and writes images in memory only, not files");

    // The device back end; a Vulkan device that cannot take the network
    // leaves this run and the later ones to the processor back end.
    const EsrganDeviceChoice& choice = GetEsrganDevice();
    EsrganBackendKind made = EsrganBackendKind::None;
    std::unique_ptr<inference::Backend> backend = CreateEsrganBackend(choice, &made);
    if (!backend)
        return fail("no device can run the AI enlargement: " + choice.note);
    // SetUpDevices fills in devices, thread counts and tile sizes for one back end. The copy keeps
    // the options as given, so that a second attempt does not inherit values chosen for the first
    // device.
    const RealEsrganOptions asked = o;
    if (!SetUpDevices(*backend, o, error))
        return fail(error);

    // The network, from the archive only.
    if (!EndsWith(o.modelFolder, "data"))
        return fail("the model folder \"" + o.modelFolder +
                    "\" is not a data folder: networks are read from its models.dat only");
    ModelFiles files;
    if (!ReadModelFiles(o.modelFolder + "/models.dat", o.modelName, files, &error))
        return fail(error);

    EsrganTiling tiling;
    tiling.scale = o.scale;
    tiling.overlap = o.overlap;
    tiling.border = context.border;
    tiling.extendX = context.extendX;
    tiling.extendY = context.extendY;
    std::vector<std::unique_ptr<RealEsrganProcessor>> processorsOfDevices;
    if (!MakeProcessors(*backend, o, files, context, tiling, processorsOfDevices, error))
    {
        // Only a Vulkan failure gets a second attempt. It is reported before the back end is
        // created again, so that the new choice can take it into account, and the processors go
        // first because they were built on the back end being replaced.
        if (made != EsrganBackendKind::Vulkan)
            return fail(error);
        ReportEsrganVulkanFailure(error);
        processorsOfDevices.clear();
        backend = CreateEsrganBackend(choice, &made);
        o = asked;
        if (!backend || !SetUpDevices(*backend, o, error) ||
            !MakeProcessors(*backend, o, files, context, tiling, processorsOfDevices, error))
            return fail(error);
    }
    // Kept until now for the second attempt; with all processors loaded, the file contents can be
    // released before the images take memory.
    files = ModelFiles();

    // LoadImage builds its tiling from these fields, so they must be set before the threads start.
    // With several devices the first one's tile size is used.
    context.scale = o.scale;
    context.loadThreads = o.loadThreads;
    context.tileSize = o.tiles[0];
    context.overlap = o.overlap;
    tiling.tileSize = o.tiles[0];
    int outWidth = 0, outHeight = 0;
    GetEsrganOutputSize(context.rectangle.width, context.rectangle.height, tiling, outWidth, outHeight);
    // SaveImages writes the output's full width and height, so the target must match exactly
    // before any work begins.
    if (context.target->GetWidth() != outWidth || context.target->GetHeight() != outHeight)
        return fail("the target is " + std::to_string(context.target->GetWidth()) + " x " +
                    std::to_string(context.target->GetHeight()) + ", the enlargement " +
                    std::to_string(outWidth) + " x " + std::to_string(outHeight));

    Run run(context);
    const bool started = RunThreads(run, processorsOfDevices, o.procThreads, o.saveThreads);
    // The threads are joined, so the sums are final. Time is added per thread, so the total can
    // exceed the time the run took.
    for (const auto& p : processorsOfDevices)
        context.inferenceSeconds += p->GetInferenceSeconds();
    context.aborted = run.aborted;
    if (!started || !run.error.empty())
    {
        // Unlike a failure to load the network, one during processing is not tried again here: it
        // is reported, and this run still fails.
        if (made == EsrganBackendKind::Vulkan)
            ReportEsrganVulkanFailure(run.error);
        return fail(run.error);
    }
    return 0;
}

} // namespace renv

int RunRealEsrganMain(int count, const char* const* arguments, RealEsrganRunContext& context)
{
    // A second caller waits here until the current run ends. A progress callback must not start a
    // run itself: its worker would wait for this lock while the lock's holder waits to join that
    // worker.
    std::lock_guard<std::mutex> lock(renv::RunnerLock());
    return renv::RunRealEsrganMainLocked(count, arguments, context);
}
