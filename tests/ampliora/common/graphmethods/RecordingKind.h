// A stand-in for one built-in filter kind of the registry, for the tests of
// the methods that run it: the registry's kind table with that kind's
// factory replaced (its descriptor kept) by a filter that records the
// parameters and rectangle of every run and writes each pixel's own
// coordinates (16-bit samples: x, y, 7).
#pragma once

#include "builtin/BuiltInGfxFilters.h"
#include "gfxlib/FilterParams.h"
#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/GfxFilterRegistry.h"
#include "gfxlib/ImageAccessor.h"

#include <functional>
#include <mutex>
#include <vector>

namespace graphtest
{

struct RecordedRun
{
    FilterParams params;
    IntRect rect;
    int destWidth = 0, destHeight = 0;
};

class RecordingKind
{
public:
    // Replaces the factory of the kind with this descriptor until destroyed.
    explicit RecordingKind(const char* descriptor)
    {
        s_descriptor = descriptor;
        s_runs.clear();
        s_onBegin = nullptr;
        GfxFilterRegistry::SetKindTable(&Table);
    }
    ~RecordingKind() { InstallBuiltInGfxFilters(); }
    RecordingKind(const RecordingKind&) = delete;
    RecordingKind& operator=(const RecordingKind&) = delete;

    const std::vector<RecordedRun>& Runs() const { return s_runs; }
    // Called with the stand-in's host at the start of every run.
    void OnBegin(std::function<void(GfxFilterHost*)> call) { s_onBegin = std::move(call); }

    // The value of a recorded parameter.
    static double Value(const RecordedRun& run, const char* name)
    {
        return run.params.GetDouble(run.params.FindParam(name));
    }

private:
    class Recorder : public GfxFilter
    {
    public:
        using GfxFilter::GfxFilter;
        void Begin() override
        {
            {
                std::lock_guard<std::mutex> lock(s_mutex);
                s_runs.push_back({m_host->GetParams(), m_rect, m_destWidth, m_destHeight});
            }
            if (s_onBegin)
                s_onBegin(m_host);
        }
        void ProcessLine(int x, int y, int width, ImageAccessor* destination) override
        {
            auto* out = reinterpret_cast<uint16_t*>(destination->GetWriteBuffer(x, y, width, this));
            for (int i = 0; i < width; ++i)
            {
                out[3 * i] = uint16_t(x + i);
                out[3 * i + 1] = uint16_t(y);
                out[3 * i + 2] = 7;
            }
            destination->CommitWriteBuffer(this);
        }
    };

    static GfxFilter* CreateRecorder(GfxFilterHost* host, int part) { return new Recorder(host, part); }
    static void Intercept(GfxFilterFactory factory, const char* descriptor, const char* name)
    {
        s_register(descriptor == s_descriptor ? &CreateRecorder : factory, descriptor, name);
    }
    static void Table(GfxFilterRegisterFunction registerFunction)
    {
        s_register = registerFunction;
        RegisterBuiltInGfxFilters(&Intercept);
    }

    static inline const char* s_descriptor = nullptr;
    static inline GfxFilterRegisterFunction s_register = nullptr;
    static inline std::vector<RecordedRun> s_runs;
    static inline std::function<void(GfxFilterHost*)> s_onBegin;
    static inline std::mutex s_mutex;
};

} // namespace graphtest
