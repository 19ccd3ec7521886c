// The host of a run that may be split over threads: every part gets its own
// read wrapper (MultiHelperReadAccessor) of each input and resource image, so
// that parts keep separate line caches and their reads of the shared images
// are serialised. Abort and progress go to the manager.
#pragma once

#include "gfxlib/GfxFilterHost.h"

#include <memory>
#include <vector>

class IxaThreadLock;
class MultiHelperReadAccessor;
class MultiThreadGfxFilterManager;

class MultiThreadGfxFilterHost : public GfxFilterHost
{
public:
    explicit MultiThreadGfxFilterHost(MultiThreadGfxFilterManager* manager, const char* descriptor = nullptr);
    ~MultiThreadGfxFilterHost() override;

    // Prepares the wrapper lists and the input lock for count parts.
    void SetPartCount(int count);
    // Deletes every part's wrappers and the input lock.
    void ClearParts();
    int GetPartCount() const { return static_cast<int>(m_parts.size()); }

    // The manager's thread count (0 during a run on the calling thread).
    int GetThreadCount() override;
    // part < 0 (or no such part): the input's own accessor; otherwise part's
    // wrapper of it, created on first use.
    ImageAccessor* GetInput(int input, int part) override;
    // The shared image wrapped for the part: a new wrapper for part < 0, which
    // the caller gives back with ReleaseImage; otherwise part's wrapper of it.
    ImageAccessor* GetResourceImage(const char* name, int width, int height, int part = -1) override;
    ImageAccessor* GetImageFromData(const void* data, int width, int height, uint32_t length,
                                    int part = -1) override;
    // Drops one reference of the shared image under a wrapper handed out for
    // part; a wrapper for part < 0 is deleted at once, a part's wrapper when
    // the part has given back every reference it took (so a part's wrapper
    // never outlives its image, whichever part released it last).
    bool ReleaseImage(ImageAccessor* wrapper, int part = -1) override;
    bool IsAborted() override;
    void SetProgress(int progressId, int line, double fraction) override;
    void EndProgress(int progressId) override;

    MultiThreadGfxFilterManager* GetManager() const { return m_manager; }

private:
    struct ResourceWrapper
    {
        uint64_t entryId;
        std::unique_ptr<MultiHelperReadAccessor> wrapper;
        int references; // taken by this part and not yet given back
    };
    struct Part
    {
        std::vector<std::unique_ptr<MultiHelperReadAccessor>> inputs; // entry i wraps input i
        std::vector<ResourceWrapper> resources;
    };

    ImageAccessor* WrapShared(ImageAccessor* shared, uint64_t entryId, int part);
    bool IsPart(int part) const { return part >= 0 && part < GetPartCount(); }

    MultiThreadGfxFilterManager* m_manager;
    std::vector<Part> m_parts;
    std::vector<std::unique_ptr<MultiHelperReadAccessor>> m_looseWrappers; // handed out for part < 0
    std::unique_ptr<IxaThreadLock> m_inputLock;
    std::unique_ptr<IxaThreadLock> m_looseLock;
};
