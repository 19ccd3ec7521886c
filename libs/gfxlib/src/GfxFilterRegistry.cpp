// The process-wide registry of filter kinds with its reference count.
#include "gfxlib/GfxFilterRegistry.h"

#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/GfxFilterInfo.h"

#include "tessary/IxaThreadLock.h"

#include <memory>
#include <vector>

namespace
{

struct Kind
{
    GfxFilterFactory factory;
    const char* descriptor;
    std::unique_ptr<GfxFilterInfo> info;
};

struct RegistryData
{
    // Guards the reference count and the first registration and final
    // teardown; lookups run unlocked, as the kinds live while a reference is held.
    IxaThreadLock lock;
    int references = 0;
    GfxFilterKindTable table = nullptr;
    std::vector<Kind> kinds;
};

RegistryData& Data()
{
    static RegistryData data;
    return data;
}

const Kind* KindAt(int index)
{
    const std::vector<Kind>& kinds = Data().kinds;
    return index >= 0 && static_cast<size_t>(index) < kinds.size() ? &kinds[index] : nullptr;
}

} // namespace

void GfxFilterRegistry::Register(GfxFilterFactory factory, const char* descriptor, const char* displayName)
{
    Kind kind{factory, descriptor, std::make_unique<GfxFilterInfo>(descriptor)};
    if (displayName)
        kind.info->name = displayName;
    Data().kinds.push_back(std::move(kind));
}

void GfxFilterRegistry::SetKindTable(GfxFilterKindTable table)
{
    RegistryData& data = Data();
    IXA_LOCK_GUARD(data.lock);
    data.table = table;
}

void GfxFilterRegistry::Init()
{
    RegistryData& data = Data();
    IXA_LOCK_GUARD(data.lock);
    if (data.references++ == 0 && data.table)
        data.table(&GfxFilterRegistry::Register);
}

void GfxFilterRegistry::Exit()
{
    RegistryData& data = Data();
    IXA_LOCK_GUARD(data.lock);
    if (data.references == 0)
        return;
    if (--data.references == 0)
    {
        data.kinds.clear();
        data.kinds.shrink_to_fit();
    }
}

int GfxFilterRegistry::GetCount() const
{
    return static_cast<int>(Data().kinds.size());
}

GfxFilter* GfxFilterRegistry::CreateFilter(GfxFilterHost* host, int index, int part) const
{
    const Kind* kind = KindAt(index);
    return kind ? kind->factory(host, part) : nullptr;
}

void GfxFilterRegistry::DeleteFilter(GfxFilter* filter) const
{
    delete filter;
}

void GfxFilterRegistry::SetupHost(GfxFilterHost* host, int index) const
{
    const Kind* kind = KindAt(index);
    host->SetDescriptor(kind ? kind->descriptor : "");
}

const GfxFilterInfo* GfxFilterRegistry::GetFilterInfo(int index) const
{
    const Kind* kind = KindAt(index);
    return kind ? kind->info.get() : nullptr;
}

const char* GfxFilterRegistry::GetDescriptor(int index) const
{
    const Kind* kind = KindAt(index);
    return kind ? kind->descriptor : nullptr;
}
