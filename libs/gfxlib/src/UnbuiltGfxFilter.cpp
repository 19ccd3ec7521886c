// A filter that refuses to run because its kind is not built yet.
#include "gfxlib/UnbuiltGfxFilter.h"

#include "gfxlib/GfxFilterHost.h"

void UnbuiltGfxFilter::Begin()
{
    const GfxFilterInfo* info = m_host ? m_host->GetInfo() : nullptr;
    String message(info && !info->name.IsEmpty() ? info->name.c_str() : "Filter");
    String id;
    id.FromHex(info ? info->id : 0, true);
    message += " (0x" + id + ") is not built yet";
    Fail(message.c_str());
}

void UnbuiltGfxFilter::ProcessLine(int, int, int, ImageAccessor*) {}

GfxFilter* CreateUnbuiltGfxFilter(GfxFilterHost* host, int part)
{
    GfxFilter* filter = new UnbuiltGfxFilter(host, part);
    filter->Init();
    return filter;
}
