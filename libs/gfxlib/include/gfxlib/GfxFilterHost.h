// What a filter may ask of its surroundings: its descriptor and parameter
// values, its inputs by number and part, resource images and images decoded
// from data, the thread count and run number, whether the run saves, the abort
// test and progress reporting.
//
// Resource images and images from data are shared by every host of the
// process: equal requests share one image, counted by references and given
// back with ReleaseImage. The packed resource archive holds no entries in
// this system, so every resource request yields the fallback image: opaque
// white, 256 x 256 unless a size is asked for.
#pragma once

#include "gfxlib/FilterParams.h"
#include "gfxlib/GfxFilterInfo.h"

#include <cstdint>
#include <memory>

class ImageAccessor;
class IxaImage;

// Constants a host hands out on request; nothing in this system asks for them.
struct GfxHostConstants
{
    float first = 0;
    float second = 0;
    int value = 0;
};

class GfxFilterHost
{
public:
    // Counts the host; with a descriptor, SetDescriptor.
    explicit GfxFilterHost(const char* descriptor = nullptr);
    // The last host of the process releases the resource images.
    virtual ~GfxFilterHost() = 0;
    GfxFilterHost(const GfxFilterHost&) = delete;
    GfxFilterHost& operator=(const GfxFilterHost&) = delete;

    // Threads of the run; 1 in the base.
    virtual int GetThreadCount();
    virtual int GetRunId();
    // The accessor of input for part (-1 for the whole output); the base
    // ignores the part. Null when the input does not exist.
    virtual ImageAccessor* GetInput(int input, int part);
    // QueryAuxiliary.
    virtual void* GetAuxiliary();
    // Null in the base.
    virtual void* GetAuxiliaryObject();
    // 0.5, 1.0 and 31438 in the base.
    virtual void GetHostConstants(GfxHostConstants& constants);
    virtual bool IsSaveRun();
    // The shared resource image of that name, resized when width or height is
    // not 0; give it back with ReleaseImage. Never null unless memory runs out.
    virtual ImageAccessor* GetResourceImage(const char* name, int width, int height, int part = -1);
    // The shared image decoded from data (see CreateImageFromData); requests
    // with the same data pointer and size share one image.
    virtual ImageAccessor* GetImageFromData(const void* data, int width, int height, uint32_t length,
                                            int part = -1);
    // Drops one reference of a shared image; true when that deleted it. An
    // accessor that is no shared image is ignored (false).
    virtual bool ReleaseImage(ImageAccessor* accessor, int part = -1);
    // A new 32-bit ARGB image decoded from length bytes of data (length 0: a
    // 32-bit length word comes first), white 256 x 256 when there is no data or
    // it cannot be decoded; resized when width or height is not 0 (a 0 keeps
    // that side), made opaque. Null only when memory runs out.
    virtual IxaImage* CreateImageFromData(const void* data, int width, int height, uint32_t length);
    // False in the base.
    virtual bool IsAborted();
    // Nothing in the base.
    virtual void SetProgress(int progressId, int line, double fraction);
    virtual void EndProgress(int progressId);
    // Decodes an encoded image from memory; null in the base.
    virtual IxaImage* DecodeImage(const void* data, uint32_t length);
    // The accessor that feeds input (any input for -1).
    virtual ImageAccessor* GetInputAccessor(int input) = 0;
    // Null in the base.
    virtual void* QueryAuxiliary();

    // Replaces the descriptor: parses it and rebuilds the parameter values
    // from their defaults.
    void SetDescriptor(const char* descriptor);
    // The parsed descriptor; null until one was given.
    const GfxFilterInfo* GetInfo() const { return m_info.get(); }
    FilterParams& GetParams() { return *m_params; }
    const FilterParams& GetParams() const { return *m_params; }
    // False for a host whose filters may render whole blocks straight into
    // their destination.
    bool IsLineMode() const { return m_lineMode; }
    void SetRunId(int id) { m_runId = id; }
    void SetSaveRun(bool save) { m_saveRun = save; }

protected:
    // The shared image of a request, creating it (through creator) with one
    // reference or adding one; entryId receives the image's entry number, which
    // stays the same for the image's life. Null when memory runs out.
    static ImageAccessor* AcquireSharedImage(const char* name, const void* data, int width, int height,
                                             uint32_t length, GfxFilterHost* creator, uint64_t* entryId);
    // Drops references of the shared image behind accessor; true when that
    // deleted it.
    static bool ReleaseSharedImage(ImageAccessor* accessor, int references);
    // GetResourceImage of the base, with the entry number.
    ImageAccessor* AcquireResourceImage(const char* name, int width, int height, uint64_t* entryId);

    std::unique_ptr<GfxFilterInfo> m_info;
    std::unique_ptr<FilterParams> m_params;
    bool m_lineMode = true;
    int m_runId = 0;
    bool m_saveRun = false;
};

// Gives host the next run number of the process (0 for the first run).
void AssignRunId(GfxFilterHost* host);
