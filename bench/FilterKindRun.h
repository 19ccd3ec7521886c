// A threaded run of one filter kind (factory and descriptor) over an image in
// memory, as the resize methods run their graphs: the engine's manager with a
// host whose every input is the source.
#pragma once

#include "gfxlib/GfxFilterInfo.h"
#include "gfxlib/GfxFilterRegistry.h"
#include "gfxlib/IxaImageAccessor.h"
#include "gfxlib/MultiThreadGfxFilterHost.h"
#include "gfxlib/MultiThreadGfxFilterManager.h"

namespace bench
{

class KindHost : public MultiThreadGfxFilterHost
{
public:
    KindHost(MultiThreadGfxFilterManager* manager, const char* descriptor, IxaImage* source)
        : MultiThreadGfxFilterHost(manager, descriptor), m_source(source, 0)
    {
    }
    ImageAccessor* GetInputAccessor(int) override { return &m_source; }

private:
    IxaImageAccessor m_source;
};

class KindManager : public MultiThreadGfxFilterManager
{
public:
    KindManager(GfxFilterFactory factory, const char* descriptor, IxaImage* source)
        : m_factory(factory), m_info(descriptor), m_host(this, descriptor, source)
    {
    }
    MultiThreadGfxFilterHost* GetHost() override { return &m_host; }
    GfxFilter* CreateFilter(GfxFilterHost* host, int, int part) override { return m_factory(host, part); }
    const GfxFilterInfo* GetFilterInfo(int) override { return &m_info; }
    void DeleteFilter(GfxFilter* filter) override { delete filter; }
    bool IsAborted() override { return false; }
    void SetProgress(int, double) override {}

private:
    GfxFilterFactory m_factory;
    GfxFilterInfo m_info;
    KindHost m_host;
};

} // namespace bench
