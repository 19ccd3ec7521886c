// MultiThreadGfxFilterHost: per-part read wrappers of the inputs and of the
// shared images.
#include "gfxlib/MultiThreadGfxFilterHost.h"

#include "gfxlib/MultiHelperAccessor.h"
#include "gfxlib/MultiThreadGfxFilterManager.h"

#include "tessary/IxaThreadLock.h"

#include <algorithm>

// Gives each part of a run its own read wrappers around images that all parts share. SetPartCount
// must size the lists before parts ask for images, and ClearParts drops them after the run.
// Requests with a valid part number use that part's lists; others fall back to the shared input or
// to a locked list of loose wrappers. Abort and progress calls are passed on to the manager.
MultiThreadGfxFilterHost::MultiThreadGfxFilterHost(MultiThreadGfxFilterManager* manager,
                                                   const char* descriptor)
    : GfxFilterHost(descriptor), m_manager(manager), m_looseLock(std::make_unique<IxaThreadLock>())
{
}

MultiThreadGfxFilterHost::~MultiThreadGfxFilterHost()
{
    ClearParts();
    // Wrappers handed out for part -1 and never given back: their images keep
    // the references the requests took.
    m_looseWrappers.clear();
}

void MultiThreadGfxFilterHost::SetPartCount(int count)
{
    ClearParts();
    // A negative count gives no parts, and requests then take the route for callers outside a
    // part.
    m_parts.resize(std::max(count, 0));
    m_inputLock = std::make_unique<IxaThreadLock>("MultiThreadGfxFilterHost::inputLock");
}

void MultiThreadGfxFilterHost::ClearParts()
{
    m_parts.clear();
    m_inputLock.reset();
}

int MultiThreadGfxFilterHost::GetThreadCount()
{
    return m_manager ? m_manager->GetThreadCount() : 0;
}

// Wrappers are made on first use and kept in input order. A wrapper that exists is returned
// without the lock, since the list belongs to one part; the lock covers the calls to the shared
// input accessors.
ImageAccessor* MultiThreadGfxFilterHost::GetInput(int input, int part)
{
    if (!IsPart(part) || input < 0)
        return GetInputAccessor(input);
    auto& inputs = m_parts[part].inputs;
    if (static_cast<size_t>(input) < inputs.size())
        return inputs[input].get();
    IxaThreadLockGuard guard(*m_inputLock, "MultiThreadGfxFilterHost::inputLock");
    // Fills the gaps as well: asking for input 2 on an empty list adds 0, 1 and 2. A missing input
    // is stored as null so that the indices still match.
    while (inputs.size() <= static_cast<size_t>(input))
    {
        ImageAccessor* shared = GetInputAccessor(static_cast<int>(inputs.size()));
        inputs.push_back(shared ? std::make_unique<MultiHelperReadAccessor>(shared, m_manager) : nullptr);
    }
    return inputs[input].get();
}

ImageAccessor* MultiThreadGfxFilterHost::WrapShared(ImageAccessor* shared, uint64_t entryId, int part)
{
    if (!shared)
        return nullptr;
    if (!IsPart(part))
    {
        IXA_LOCK_GUARD(*m_looseLock);
        m_looseWrappers.push_back(std::make_unique<MultiHelperReadAccessor>(shared, m_manager));
        return m_looseWrappers.back().get();
    }
    // Each part's list is used by that part's thread alone.
    auto& resources = m_parts[part].resources;
    for (ResourceWrapper& r : resources)
        if (r.entryId == entryId)
        {
            // The request has taken another reference on the shared image, so it is counted here
            // and the wrapper stays until as many releases have come.
            ++r.references;
            return r.wrapper.get();
        }
    // The wrapper lives on the heap, so the pointer handed out stays valid when the list grows and
    // moves its entries.
    resources.push_back({entryId, std::make_unique<MultiHelperReadAccessor>(shared, m_manager), 1});
    return resources.back().wrapper.get();
}

ImageAccessor* MultiThreadGfxFilterHost::GetResourceImage(const char* name, int width, int height, int part)
{
    uint64_t entryId = 0;
    ImageAccessor* shared = AcquireResourceImage(name, width, height, &entryId);
    return WrapShared(shared, entryId, part);
}

ImageAccessor* MultiThreadGfxFilterHost::GetImageFromData(const void* data, int width, int height,
                                                          uint32_t length, int part)
{
    uint64_t entryId = 0;
    ImageAccessor* shared = AcquireSharedImage(nullptr, data, width, height, length, this, &entryId);
    return WrapShared(shared, entryId, part);
}

bool MultiThreadGfxFilterHost::ReleaseImage(ImageAccessor* wrapper, int part)
{
    if (!wrapper)
        return false;
    if (!IsPart(part))
    {
        IXA_LOCK_GUARD(*m_looseLock);
        const auto it = std::find_if(m_looseWrappers.begin(), m_looseWrappers.end(),
                                     [wrapper](const auto& w) { return w.get() == wrapper; });
        if (it == m_looseWrappers.end())
            return false;
        // The target is read from the wrapper before the erase destroys it.
        const bool deleted = ReleaseSharedImage((*it)->GetTarget(), 1);
        m_looseWrappers.erase(it);
        return deleted;
    }
    auto& resources = m_parts[part].resources;
    const auto it = std::find_if(resources.begin(), resources.end(),
                                 [wrapper](const ResourceWrapper& r) { return r.wrapper.get() == wrapper; });
    if (it == resources.end())
        return false;
    const bool deleted = ReleaseSharedImage(it->wrapper->GetTarget(), 1);
    // After two requests for one image the count is 2: the first release leaves 1 and keeps the
    // wrapper, the second erases it. If the shared image itself was deleted, the wrapper goes at
    // once whatever its count.
    if (deleted || --it->references <= 0)
        resources.erase(it);
    return deleted;
}

bool MultiThreadGfxFilterHost::IsAborted()
{
    return m_manager && m_manager->TestAbort();
}

void MultiThreadGfxFilterHost::SetProgress(int progressId, int line, double fraction)
{
    if (m_manager)
        m_manager->ReportPartProgress(progressId, line, fraction);
}

void MultiThreadGfxFilterHost::EndProgress(int progressId)
{
    if (m_manager)
        m_manager->EndPartProgress(progressId);
}
