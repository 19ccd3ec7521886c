// GfxFilterHost: the base host, the process-wide shared images and resource
// archive, and the run counter.
#include "gfxlib/GfxFilterHost.h"

#include "gfxlib/IxaImageAccessor.h"

#include "tessary/DataFileSys.h"
#include "tessary/IxaFile.h"
#include "tessary/IxaImage.h"
#include "tessary/IxaThreadLock.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

constexpr int kFallbackSize = 256;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;
constexpr uint32_t kOpaqueAlpha = 0xFF000000;
// Resized decoded images are sampled with the cubic kernel.
constexpr int kResizeFlags = BF_KernelCubic;

// The resource archive built into the program. It holds no entries, so every
// resource request ends in the fallback image.
constexpr uint8_t kResourceArchive[] = {0, 0, 0, 0};

// One shared image. Resource images are keyed by name and size (their data is
// a mapping that ends after decoding), images from data by the caller's data
// pointer and size.
struct SharedImage
{
    uint64_t id;
    String name;
    const void* data;
    int width;
    int height;
    bool resource;
    int references;
    std::unique_ptr<IxaImage> image;
    std::unique_ptr<IxaImageAccessor> accessor; // over image; destroyed first
};

struct HostResources
{
    // Taken before imageEntriesLock wherever both are held.
    IxaThreadLock resourcesLock{"s_resourcesLock"};
    IxaThreadLock imageEntriesLock{"s_imageEntriesLock"};
    int hostCount = 0;
    std::unique_ptr<DataFileSys> archive;
    std::vector<std::unique_ptr<SharedImage>> images;
    uint64_t nextId = 1;
    IxaThreadLock runLock;
    int nextRunId = 0;
};

HostResources& Resources()
{
    static HostResources resources;
    return resources;
}

} // namespace

GfxFilterHost::GfxFilterHost(const char* descriptor) : m_params(std::make_unique<FilterParams>())
{
    {
        HostResources& r = Resources();
        IxaThreadLockGuard guard(r.resourcesLock, "s_resourcesLock");
        if (r.hostCount++ == 0)
            r.archive.reset(DataFileSys::New(kResourceArchive, sizeof kResourceArchive, false));
    }
    if (descriptor)
        SetDescriptor(descriptor);
}

GfxFilterHost::~GfxFilterHost()
{
    HostResources& r = Resources();
    IxaThreadLockGuard guard(r.resourcesLock, "s_resourcesLock");
    if (--r.hostCount > 0)
        return;
    // The last host gives back every resource image; images from data stay
    // with whoever asked for them.
    {
        IxaThreadLockGuard entries(r.imageEntriesLock, "s_imageEntriesLock");
        std::erase_if(r.images, [](const std::unique_ptr<SharedImage>& e) { return e->resource; });
    }
    r.archive.reset();
}

void GfxFilterHost::SetDescriptor(const char* descriptor)
{
    m_info = std::make_unique<GfxFilterInfo>(descriptor);
    m_params->SetDescription(m_info->params.c_str());
}

int GfxFilterHost::GetThreadCount()
{
    return 1;
}

int GfxFilterHost::GetRunId()
{
    return m_runId;
}

ImageAccessor* GfxFilterHost::GetInput(int input, int)
{
    return GetInputAccessor(input);
}

void* GfxFilterHost::GetAuxiliary()
{
    return QueryAuxiliary();
}

void* GfxFilterHost::GetAuxiliaryObject()
{
    return nullptr;
}

void GfxFilterHost::GetHostConstants(GfxHostConstants& constants)
{
    constants.first = 0.5f;
    constants.second = 1.0f;
    constants.value = 31438;
}

bool GfxFilterHost::IsSaveRun()
{
    return m_saveRun;
}

bool GfxFilterHost::IsAborted()
{
    return false;
}

void GfxFilterHost::SetProgress(int, int, double) {}

void GfxFilterHost::EndProgress(int) {}

IxaImage* GfxFilterHost::DecodeImage(const void*, uint32_t)
{
    return nullptr;
}

void* GfxFilterHost::QueryAuxiliary()
{
    return nullptr;
}

IxaImage* GfxFilterHost::CreateImageFromData(const void* data, int width, int height, uint32_t length)
{
    std::unique_ptr<IxaImage> image;
    if (data)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (length == 0)
        {
            // The data carries its own length in front of the encoded image.
            std::memcpy(&length, bytes, sizeof length);
            bytes += sizeof length;
        }
        image.reset(DecodeImage(bytes, length));
    }
    if (!image || image->IsEmpty())
    {
        // White at any size is white: the fallback is made at the size asked for.
        image.reset(IxaImage::New(width != 0 ? width : kFallbackSize, height != 0 ? height : kFallbackSize,
                                  PF_ARGB32));
        if (!image)
            return nullptr;
        image->Fill(kOpaqueWhite);
        return image.release();
    }
    if (image->GetFormat() != PF_ARGB32 && !image->SetFormat(PF_ARGB32))
        return nullptr;
    if ((width != 0 || height != 0) &&
        !image->Resize(width != 0 ? width : image->GetWidth(), height != 0 ? height : image->GetHeight(),
                       kResizeFlags))
        return nullptr;
    image->Fill(kOpaqueAlpha, BF_Filled | BM_Or);
    return image.release();
}

ImageAccessor* GfxFilterHost::AcquireSharedImage(const char* name, const void* data, int width, int height,
                                                 uint32_t length, GfxFilterHost* creator, uint64_t* entryId)
{
    HostResources& r = Resources();
    IxaThreadLockGuard guard(r.imageEntriesLock, "s_imageEntriesLock");
    const bool resource = name != nullptr;
    for (const auto& entry : r.images)
    {
        const bool same =
            resource ? entry->resource && entry->name == name : !entry->resource && entry->data == data;
        if (same && entry->width == width && entry->height == height)
        {
            ++entry->references;
            if (entryId)
                *entryId = entry->id;
            return entry->accessor.get();
        }
    }
    std::unique_ptr<IxaImage> image(creator->CreateImageFromData(data, width, height, length));
    if (!image)
        return nullptr;
    auto entry = std::make_unique<SharedImage>();
    entry->id = r.nextId++;
    entry->name = name;
    entry->data = resource ? nullptr : data;
    entry->width = width;
    entry->height = height;
    entry->resource = resource;
    entry->references = 1;
    entry->accessor = std::make_unique<IxaImageAccessor>(image.get(), 0);
    entry->image = std::move(image);
    if (entryId)
        *entryId = entry->id;
    r.images.push_back(std::move(entry));
    return r.images.back()->accessor.get();
}

bool GfxFilterHost::ReleaseSharedImage(ImageAccessor* accessor, int references)
{
    HostResources& r = Resources();
    IxaThreadLockGuard guard(r.imageEntriesLock, "s_imageEntriesLock");
    const auto it = std::find_if(r.images.begin(), r.images.end(),
                                 [accessor](const auto& e) { return e->accessor.get() == accessor; });
    if (it == r.images.end())
        return false;
    (*it)->references -= references;
    if ((*it)->references > 0)
        return false;
    r.images.erase(it);
    return true;
}

ImageAccessor* GfxFilterHost::AcquireResourceImage(const char* name, int width, int height, uint64_t* entryId)
{
    HostResources& r = Resources();
    IxaThreadLockGuard guard(r.resourcesLock, "s_resourcesLock");
    IxaFile* file = nullptr;
    if (r.archive)
    {
        file = r.archive->OpenRead(name);
        if (!file)
            file = r.archive->OpenRead((String(name) + ".jpg").c_str());
    }
    const void* data = nullptr;
    uint32_t length = 0;
    if (file)
    {
        const int64_t size = file->GetSize();
        data = size > 0 && size <= INT32_MAX ? file->AcquireData() : nullptr;
        length = data ? static_cast<uint32_t>(size) : 0;
    }
    ImageAccessor* accessor =
        AcquireSharedImage(name ? name : "", data, width, height, length, this, entryId);
    if (file)
        file->CloseFile();
    return accessor;
}

ImageAccessor* GfxFilterHost::GetResourceImage(const char* name, int width, int height, int)
{
    return AcquireResourceImage(name, width, height, nullptr);
}

ImageAccessor* GfxFilterHost::GetImageFromData(const void* data, int width, int height, uint32_t length, int)
{
    return AcquireSharedImage(nullptr, data, width, height, length, this, nullptr);
}

bool GfxFilterHost::ReleaseImage(ImageAccessor* accessor, int)
{
    return ReleaseSharedImage(accessor, 1);
}

void AssignRunId(GfxFilterHost* host)
{
    HostResources& r = Resources();
    IXA_LOCK_GUARD(r.runLock);
    host->SetRunId(r.nextRunId++);
}
