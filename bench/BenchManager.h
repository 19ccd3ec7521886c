// A filter manager for the benchmarks: one filter kind, given by its factory
// and descriptor, whose every input is one image in memory, with parameters
// set by the caller; never aborted, progress dropped.
#pragma once

#include "gfxlib/FilterParams.h"
#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterInfo.h"
#include "gfxlib/GfxFilterRegistry.h"
#include "gfxlib/IxaImageAccessor.h"
#include "gfxlib/MultiThreadGfxFilterHost.h"
#include "gfxlib/MultiThreadGfxFilterManager.h"

#include "tessary/IxaImage.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace bench
{

class OneKindManager : public MultiThreadGfxFilterManager
{
public:
    OneKindManager(GfxFilterFactory factory, const char* descriptor, IxaImage* input,
                   const std::function<void(FilterParams&)>& setParams)
        : m_factory(factory), m_info(descriptor), m_host(this, descriptor, input)
    {
        setParams(m_host.GetParams());
    }
    MultiThreadGfxFilterHost* GetHost() override { return &m_host; }
    GfxFilter* CreateFilter(GfxFilterHost* host, int, int part) override { return m_factory(host, part); }
    const GfxFilterInfo* GetFilterInfo(int) override { return &m_info; }
    void DeleteFilter(GfxFilter* filter) override { delete filter; }
    bool IsAborted() override { return false; }
    void SetProgress(int, double) override {}

private:
    class Host : public MultiThreadGfxFilterHost
    {
    public:
        Host(MultiThreadGfxFilterManager* manager, const char* descriptor, IxaImage* input)
            : MultiThreadGfxFilterHost(manager, descriptor), m_input(input, 0)
        {
        }
        ImageAccessor* GetInputAccessor(int) override { return &m_input; }

    private:
        IxaImageAccessor m_input;
    };

    GfxFilterFactory m_factory;
    GfxFilterInfo m_info;
    Host m_host;
};

// The timed loop of a run over a width x height image in format: a fresh
// destination image each iteration, as previews and saves fill them.
inline void RunIntoFreshImages(benchmark::State& state, MultiThreadGfxFilterManager& manager, int width,
                               int height, const PixelFormat& format)
{
    for (auto _ : state)
    {
        IxaImage output(width, height, format);
        IxaImageAccessor destination(&output, 1);
        if (!manager.Run(0, &destination, IntRect(0, 0, width, height), false))
        {
            state.SkipWithError(manager.GetRunError().c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

} // namespace bench
