// The resize job: its run, its output and its controls from the interface.
#include "jobs/ResizeBase.h"

#include "jobs/OutputFiles.h"
#include "jobs/ResizeAccessors.h"

#include "builtin/BuiltInGfxFilters.h"
#include "documents/FilterDoc.h"
#include "formats/ChoosePixelFormat.h"
#include "formats/FormatBase.h"
#include "formats/FormatCodec.h"
#include "formats/FormatMessages.h"
#include "formats/Metadata.h"
#include "tessary/IxaImage.h"
#include "tessary/IxaThread.h"
#include "tessary/MemFile.h"
#include "tessary/StopWatch.h"
#include "wxts/Translate.h"
#include "wxts/Units.h"

#include <wx/app.h>
#include <wx/log.h>

// The worker of a threaded job.
class ResizeBase::MyThread : public IxaThread
{
public:
    explicit MyThread(ResizeBase* job) : IxaThread("resizebase"), m_job(job) {}

protected:
    void Run() override
    {
        m_job->SetResult(m_job->Process());
        m_job->OnFinished();
    }

private:
    ResizeBase* m_job;
};

namespace
{

constexpr int kTimerIntervalMs = 250;
constexpr int64_t kYieldIntervalMs = 100;
// How long a worker being stopped may take before pending questions from it
// are answered again (a write that fails during the stop asks anew).
constexpr uint32_t kStopPollMs = 50;

// Lets the toolkit handle pending events, from a job on the main thread.
void ServeEvents()
{
    if (wxAppConsole* app = wxAppConsole::GetInstance())
        app->Yield(true);
}

} // namespace

// FilterTimer

FilterTimer::FilterTimer(ResizeBase* job) : m_job(job)
{
    Start(kTimerIntervalMs);
}

FilterTimer::~FilterTimer()
{
    Stop();
}

void FilterTimer::Notify()
{
    IXA_LOCK_GUARD(m_lock);
    if (!m_enabled || !m_job || m_job->IsPaused())
        return;
    // Progress handlers may run the event loop: no tick nests in another.
    m_enabled = false;
    m_job->ReportProgress();
    m_enabled = true;
}

void FilterTimer::SetEnabled(bool enabled)
{
    IXA_LOCK_GUARD(m_lock);
    m_enabled = enabled;
}

void FilterTimer::Detach()
{
    IXA_LOCK_GUARD(m_lock);
    m_job = nullptr;
    m_enabled = false;
}

// ResizeBase

ResizeBase::ResizeBase(bool threaded, bool withTimer) : m_threaded(threaded)
{
    InstallBuiltInGfxFilters();
    m_registry.Init();
    // The toolkit's timers live on the main thread of a running application.
    if (withTimer && wxAppConsole::GetInstance() && IxaThread::IsMainThread())
        m_timer = std::make_unique<FilterTimer>(this);
    m_estimate.Reset();
}

ResizeBase::~ResizeBase()
{
    m_cancelled = true;
    WakePausedThreads();
    StopWorker();
    m_timer.reset();
    m_registry.Exit();
}

ImageLine* ResizeBase::GetOutputLine(int row)
{
    if (!m_outputLine)
        return nullptr;
    if (m_target)
    {
        if (row < 0 || row >= m_target->GetHeight())
            return nullptr;
        m_outputLine->SetData(m_target->GetRow(row));
    }
    return m_outputLine.get();
}

bool ResizeBase::IsCancelled()
{
    return m_thread && m_thread->TestDestroy();
}

PixelFormat ResizeBase::GetOutputPixelFormat()
{
    if (m_target)
        return m_target->GetFormat();
    if (!m_encoder || !m_doc)
        return PixelFormat();
    return ChoosePixelFormat(m_encoder->GetPixelFormats(), m_encoder->GetPixelFormatCount(),
                             m_doc->GetPixelFormat());
}

bool ResizeBase::Prepare()
{
    return true;
}

void ResizeBase::Start()
{
    m_stopWatch.Start();
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_pauseCount = 0;
    }
    m_nextYieldMs = 0;
    m_cancelled = false;
    m_estimate.Reset();
    if (m_timer)
        m_timer->SetEnabled(true);
    OnStart();
}

void ResizeBase::Run(FilterDoc* doc, void* userData)
{
    StopWorker();
    m_doc = doc;
    m_userData = userData;
    m_cancelled = false;
    if (!m_threaded)
    {
        SetResult(Process());
        OnFinished();
        return;
    }
    m_thread = std::make_unique<MyThread>(this);
    if (m_thread->Start(IxaThread::kDefaultPriority) != IxaThread::kNoError)
    {
        m_thread.reset();
        SetResult(false);
        OnFinished();
    }
}

bool ResizeBase::Process()
{
    {
        IXA_LOCK_GUARD(m_lock);
        const Filter* method = m_doc ? m_doc->GetMethod() : nullptr;
        m_method.reset(method ? method->CloneWithSettings() : nullptr);
    }
    if (!m_method || !Prepare())
        return false;
    if (!DoProcessInit())
        SetResult(false);
    else if (!m_method->Resize(m_source.get(), m_sourceRect, m_destination.get(), m_destRect, this))
        SetResult(false);
    if (m_timer)
        m_timer->Detach();
    if (m_cancelled)
        SetResult(false);
    ReleaseOutput();
    return GetResult();
}

bool ResizeBase::DoProcessInit()
{
    FilterDoc& doc = *m_doc;
    amImage& image = doc.GetImage();
    if (!image.IsValid())
        return false;
    const bool toFile = m_target == nullptr;
    const wxString format = toFile ? doc.GetOutputFormat() : wxString("ixaimage");
    m_encoder.reset(CreateEncoderForExtension(format.utf8_str()));
    if (!m_encoder)
    {
        if (toFile)
            wxLogError(Translate("Unable to find a suitable codec for format '%s'"), format);
        return false;
    }
    const PixelFormat pixelFormat = GetOutputPixelFormat();
    hv::ImageInfo info;
    double scaleX = 1, scaleY = 1;
    uint32_t width = 0, height = 0;
    if (toFile)
    {
        if (!doc.GetOutputPixelSize(width, height) || !width || !height)
            return false;
        info.CopyFrom(image.MakeBasicImageInfo(true));
        info.SetSize(width, height, pixelFormat);
        const int xUnit = info.GetXResolutionUnit();
        const int yUnit = info.GetYResolutionUnit();
        double x = 0, y = 0;
        if (doc.GetOutputResolution(x, xUnit) && doc.GetOutputResolution(y, yUnit))
        {
            info.SetXResolution(xUnit, x);
            info.SetYResolution(yUnit, y);
        }
        double percentX = 100, percentY = 100;
        if (doc.GetOutputDimensions(percentX, kUnitPixelPercent, percentY, kUnitPixelPercent))
        {
            scaleX = percentX / 100;
            scaleY = percentY / 100;
        }
    }
    else
    {
        width = uint32_t(m_target->GetWidth());
        height = uint32_t(m_target->GetHeight());
        info.Init(width, height, pixelFormat, 99, 99);
    }

    const hv::ImageInfo source = image.MakeImageInfo(true);
    info.CopyExtras(source);
    // Pixels written turned or mirrored must not be turned again by viewers.
    const ImageOperations& operations = image.GetOperations();
    if ((operations.GetQuarterTurns() != 0 || operations.flipHorizontal) && info.GetMetadata())
        info.GetMetadata()->ResetOrientation();
    // A profile the output cannot carry - one that does not fit its pixel
    // format, or a format that keeps no profile - is applied to the lines
    // instead; lines for the screen always are.
    const bool profileFits =
        !toFile || !source.GetIccProfile() ||
        (m_encoder->StoresIccProfile() &&
         info.IsIccProfileCompatible(source.GetIccProfileData(), source.GetIccProfileSize()));
    if (!image.MakeCurrent(pixelFormat, !profileFits || !toFile))
        return false;

    if (toFile)
    {
        const wxSize size = image.GetSize();
        m_sourceRect = FloatRect(0, 0, float(size.x), float(size.y));
        m_destRect = IntRect(0, 0, int32_t(width), int32_t(height));
        if (HasFileOutput(doc) && !CreateOutputFile())
            return false;
    }
    else
    {
        if (m_sourceRect.width <= 0 || m_sourceRect.height <= 0)
        {
            const wxSize size = image.GetSize();
            m_sourceRect = FloatRect(0, 0, float(size.x), float(size.y));
        }
        if (m_destRect.width <= 0 || m_destRect.height <= 0)
            m_destRect = IntRect(0, 0, int32_t(width), int32_t(height));
        m_outputFile = MemFile::New(m_target->GetRow(0),
                                    uint64_t(m_target->GetStride()) * uint64_t(m_target->GetHeight()));
    }
    // The encoder owns the file from here on, and closes it when it fails.
    IxaFile* file = m_outputFile;
    m_outputFile = nullptr;
    if (!m_encoder->Open(file, info, scaleX, scaleY))
        return false;
    const PixelFormat lineFormat = toFile ? m_encoder->GetInfo()->GetPixelFormat() : pixelFormat;
    m_outputLine = std::make_unique<ImageLine>(width, lineFormat, m_target ? m_target->GetRow(0) : nullptr);
    if (!m_outputLine->GetData())
        return false;
    m_source = std::make_unique<ImageAccessorSourceImage>(this);
    if (toFile)
        m_destination = std::make_unique<ImageAccessorDestSave>(this);
    else
        m_destination = std::make_unique<ImageAccessorDestEncoder>(this, m_target);
    return true;
}

bool ResizeBase::CreateOutputFile()
{
    FilterDoc& doc = *m_doc;
    const wxString path = doc.GetOutputPath();
    // The output's name is held by an empty file while it is written, unless
    // a file has it already: that one stays as it is until the new one is
    // complete and takes its place.
    if (!IsSameFile(path, doc.GetFilename()))
    {
        int error = 0;
        if (CreatePlaceholder(path, &error))
            m_placeholderCreated = true;
        else if (error != EEXIST)
        {
            wxLogSysError(error, Translate("Unable to create the file '%s'."), path);
            return false;
        }
    }
    int error = 0;
    wxString part;
    m_outputFile = CreatePartFile(path, part, &error);
    if (!m_outputFile)
    {
        wxLogSysError(error, Translate("Unable to create the file '%s'."), part);
        return false;
    }
    // Only a file the job made itself is ever removed or renamed by it.
    m_partPath = part;
    return true;
}

void ResizeBase::ReleaseOutput()
{
    if (m_encoder)
    {
        // Only a file the encoder completed may replace anything. An image in
        // memory receives no lines through its encoder.
        const bool complete = m_encoder->Close(true);
        if (!complete && !m_target)
            SetResult(false);
        m_encoder.reset();
    }
    CloseAndClear(m_outputFile);
    m_outputLine.reset();
    DoProcessCleanUp();
    m_source.reset();
    m_destination.reset();
}

bool ResizeBase::IsAborted()
{
    if (!m_threaded && IxaThread::IsMainThread() && GetElapsedMs() >= m_nextYieldMs)
    {
        // A job on the main thread keeps the interface alive from here.
        if (!m_timer)
            ReportProgress();
        ServeEvents();
        m_nextYieldMs = GetElapsedMs() + kYieldIntervalMs;
    }
    WaitWhilePaused();
    if (m_cancelled)
        return true;
    if (IsCancelled())
    {
        m_cancelled = true;
        return true;
    }
    return false;
}

void ResizeBase::ReportProgress()
{
    IXA_LOCK_GUARD(m_lock);
    if (!m_method)
        return;
    const double fraction = m_method->GetProgress();
    const double lines = m_method->GetLinesDone();
    if (OnProgress(fraction, lines))
    {
        m_result = false;
        m_cancelled = true;
    }
}

void ResizeBase::Pause()
{
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        ++m_pauseCount;
    }
    m_stopWatch.Pause();
}

void ResizeBase::Resume()
{
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        if (m_pauseCount == 0)
            return;
        --m_pauseCount;
    }
    m_pauseChanged.notify_all();
    m_stopWatch.Resume();
}

bool ResizeBase::IsPaused() const
{
    std::lock_guard<std::mutex> lock(m_pauseMutex);
    return m_pauseCount > 0;
}

void ResizeBase::WaitWhilePaused()
{
    if (IxaThread::IsMainThread())
    {
        // The main thread never blocks: it serves events until resumed.
        while (IsPaused() && !m_cancelled)
        {
            ServeEvents();
            SleepMs(10);
        }
        return;
    }
    std::unique_lock<std::mutex> lock(m_pauseMutex);
    m_pauseChanged.wait(lock, [this] { return m_pauseCount == 0 || m_cancelled; });
}

void ResizeBase::WakePausedThreads()
{
    {
        // Taken so that no waiter misses the change between its test and its wait.
        std::lock_guard<std::mutex> lock(m_pauseMutex);
    }
    m_pauseChanged.notify_all();
}

void ResizeBase::Cancel()
{
    if (m_cancelled)
        return;
    {
        IXA_LOCK_GUARD(m_lock);
        m_result = false;
        m_cancelled = true;
    }
    WakePausedThreads();
    StopWorker();
}

void ResizeBase::Abort()
{
    if (m_abortStarted)
        return;
    m_abortStarted = true;
    m_cancelled = true;
    WakePausedThreads();
    OnStop();
    m_timer.reset();
    {
        IXA_LOCK_GUARD(m_lock);
        m_result = false;
        m_cancelled = true;
    }
    // Joined outside "rb:f", which the worker takes itself.
    StopWorker();
    {
        IXA_LOCK_GUARD(m_lock);
        m_method.reset();
    }
    delete this;
}

void ResizeBase::FailAndAbort()
{
    m_result = false;
    m_cancelled = true;
    WakePausedThreads();
}

void ResizeBase::StopWorker()
{
    if (!m_thread || IxaThread::Current() == m_thread.get())
        return;
    m_thread->RequestStop(false);
    // A worker waiting for the answer to a write-retry question would wait
    // for this thread: every pending question is answered no until it ends.
    while (!m_thread->WaitForEnd(kStopPollMs))
        CancelFormatRetryQuestions();
    m_thread.reset();
}

int64_t ResizeBase::GetElapsedMs() const
{
    return m_stopWatch.GetMilliseconds();
}

int64_t ResizeBase::GetRemainingMs()
{
    double fraction = 0;
    {
        IXA_LOCK_GUARD(m_lock);
        if (!m_method)
            return 0;
        fraction = m_method->GetProgress();
    }
    return m_estimate.Estimate(GetElapsedMs(), fraction);
}

bool ResizeBase::GetResult() const
{
    return m_result;
}

bool ResizeBase::WasCancelled() const
{
    return m_cancelled;
}

void ResizeBase::SetTarget(IxaImage* image, const FloatRect& sourceRect, const IntRect& destRect)
{
    m_target = image;
    m_sourceRect = sourceRect;
    m_destRect = destRect;
}

uint32_t ResizeBase::GetPreviewCacheKey(const FloatRect& source, const IntRect& dest)
{
    return m_doc ? m_doc->GetPreviewCacheKey(source, dest) : 0;
}

bool ResizeBase::IsSaveJob() const
{
    return m_target == nullptr;
}

bool ResizeBase::IsSaveJob()
{
    return m_target == nullptr;
}

GfxFilterRegistry* ResizeBase::GetFilterRegistry()
{
    return &m_registry;
}

void ResizeBase::ReplaceMethod(Filter* method)
{
    IXA_LOCK_GUARD(m_lock);
    m_method.reset(method);
}

void ResizeBase::SetResult(bool result)
{
    m_result = result;
}

bool HasFileOutput(const FilterDoc& doc)
{
    return doc.GetOutputFormat() != "plugin";
}
