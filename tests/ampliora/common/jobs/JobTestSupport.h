// What the resize-job tests share: a resize method whose run is a function
// of the test, a save job that records what it is told, documents opened on
// image files made in code, and the toolkit's error log recorded.
#pragma once

#include "OpenTestSupport.h"

#include "documents/FilterDoc.h"
#include "formats/DecodeImage.h"
#include "formats/IxaImageCodec.h"
#include "gfxlib/ImageAccessor.h"
#include "jobs/ResizeSaveBase.h"
#include "tessary/IxaImage.h"
#include "tessary/wxIxaFile.h"
#include "wxts/Units.h"

#include <wx/log.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace jobtest
{

// A resize method that runs a function of the test; its progress is a
// fraction the test sets. Copies (the job's clone) share both.
class ScriptedMethod : public Filter
{
public:
    using Body = std::function<bool(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest,
                                    const IntRect& destRect, amResizeJob* job)>;

    explicit ScriptedMethod(Body body, std::shared_ptr<std::atomic<float>> progress = nullptr)
        : m_body(std::move(body)),
          m_progress(progress ? progress : std::make_shared<std::atomic<float>>(0.0f))
    {
    }

    void DefineSettings() override {}
    uint32_t GetId() const override { return 0x74737433; } // "tst3"
    float GetProgress() override { return *m_progress; }
    Filter* NewInstance() const override { return new ScriptedMethod(m_body, m_progress); }
    bool Run(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest, const IntRect& destRect,
             amResizeJob* job, bool, uint32_t) override
    {
        return m_body(source, sourceRect, dest, destRect, job);
    }
    wxString GetName() const override { return "Scripted"; }
    wxString GetKey() const override { return "scripted"; }

    std::atomic<float>& Progress() { return *m_progress; }

private:
    Body m_body;
    std::shared_ptr<std::atomic<float>> m_progress;
};

// Writes every destination row as the nearest source row scaled 1:1 by
// columns (the destination takes the source's columns from 0, clamped):
// enough to follow the pixels through the job.
inline bool CopyRows(ImageAccessor* source, const FloatRect&, ImageAccessor* dest, const IntRect& destRect,
                     amResizeJob* job)
{
    std::vector<uint8_t> row(size_t(destRect.width) * size_t(dest->GetBytesPerPixel()));
    for (int y = 0; y < destRect.height; ++y)
    {
        if (job && job->IsAborted())
            return false;
        source->ReadLine(0, y, destRect.width, row.data(), nullptr);
        dest->WriteLine(destRect.x, destRect.y + y, destRect.width, row.data(), nullptr);
    }
    return true;
}

// A save job on the calling thread (or on its worker) that records its
// calls; progress answers come from the test.
class TestSaveJob : public ResizeSaveBase
{
public:
    explicit TestSaveJob(bool threaded = false, int* deletions = nullptr)
        : ResizeSaveBase(threaded), m_deletions(deletions)
    {
    }
    ~TestSaveJob() override
    {
        if (m_deletions)
            ++*m_deletions;
    }

    bool UsesPreviewCache() override { return false; }
    void OnStart() override { ++starts; }
    bool OnProgress(double fraction, double) override
    {
        fractions.push_back(fraction);
        return stopOnProgress;
    }
    void OnStop() override
    {
        ++stops;
        if (onStop)
            onStop(this);
    }
    void OnFinished() override { finished = true; }

    int starts = 0;
    int stops = 0;
    std::atomic<bool> finished{false};
    bool stopOnProgress = false;
    std::vector<double> fractions;
    std::function<void(TestSaveJob*)> onStop;

private:
    int* m_deletions;
};

// A job that renders into an image in memory, as the preview does.
class TestMemoryJob : public ResizeBase
{
public:
    TestMemoryJob() : ResizeBase(false, false) {}

    void DoProcessCleanUp() override {}
    bool UsesPreviewCache() override { return false; }
    void OnStart() override {}
    bool OnProgress(double, double) override { return false; }
    void OnStop() override {}
    void OnFinished() override {}
};

// Records the toolkit's log while it lives (flushing messages logged on
// other threads first when asked).
class LogRecorder : public wxLog
{
public:
    LogRecorder() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LogRecorder() override { wxLog::SetActiveTarget(m_previous); }

    // Messages logged so far, those of other threads included.
    const std::vector<std::string>& Messages()
    {
        wxLog::FlushActive();
        return m_messages;
    }
    bool Contains(const std::string& part)
    {
        for (const std::string& m : Messages())
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& message) override
    {
        m_messages.push_back(message.utf8_string());
    }

private:
    wxLog* m_previous;
    std::vector<std::string> m_messages;
};

class JobTest : public opentest::CodecTest
{
protected:
    // The codecs as at start-up: the file formats, then the image in memory.
    static void SetUpTestSuite()
    {
        CodecTest::SetUpTestSuite();
        RegisterCodec(IxaImageCodec::New);
    }
    void TearDown() override { ReleaseImageCaches(); }

    // A document on the image file, resized by method (cloned) to width x
    // height pixels into output with the overwrite action.
    std::unique_ptr<FilterDoc> OpenDocument(const std::string& path, const Filter& method, int width,
                                            int height, const std::string& output, const char* format)
    {
        auto doc = std::make_unique<FilterDoc>();
        if (!doc->OpenFile(wxString::FromUTF8(path), wxString()))
            return nullptr;
        doc->SetMethod(&method);
        doc->SetSizeMode(0);
        doc->SetValue(kFieldWidth, kUnitPixels, width);
        doc->SetValue(kFieldHeight, kUnitPixels, height);
        doc->SetOutputFileName(wxFileName(wxString::FromUTF8(output)));
        doc->SetOutputFormat(format);
        doc->existingFileAction = 2;
        return doc;
    }

    // The file's pixels in format (its own when none); null when unreadable.
    static std::unique_ptr<IxaImage> Decode(const std::string& path, PixelFormat format = PixelFormat())
    {
        IxaFilePtr file(wxIxaFile::Open(path.c_str(), IxaFile::kRead));
        return std::unique_ptr<IxaImage>(file ? DecodeWholeImage(file.get(), format) : nullptr);
    }

    // The names in the test folder.
    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    LogRecorder log;
};

} // namespace jobtest
