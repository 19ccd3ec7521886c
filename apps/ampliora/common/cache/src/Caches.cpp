// The process's decoded-image caches and the calls the document images make
// on them.
#include "cache/memcache.h"

#include "formats/ImageLine.h"
#include "tessary/ConvertPixelRow.h"
#include "tessary/MemFile.h"
#include "tessary/wxIxaFileSys.h"
#include "wxts/Units.h"

IxaImageCache& GetIxaImageCache()
{
    static IxaImageCache cache;
    return cache;
}

LineImageCache& GetLineImageCache()
{
    static LineImageCache cache;
    return cache;
}

CachedImageList& GetCachedImageList()
{
    static CachedImageList list;
    return list;
}

LineCache& GetLineCache()
{
    static LineCache cache;
    return cache;
}

// The IxaImage entry only borrows its image from the cached-image list, so it forgets the pointer
// before the list deletes the image.
void ReleaseImageCaches()
{
    GetLineCache().Release();
    GetLineImageCache().GetEntry().Forget();
    GetIxaImageCache().GetEntry().Forget();
    GetCachedImageList().Clear();
}

// The limit is one byte short of 32 MiB: 4096 x 2048 pixels at 4 bytes each make 33554432 bytes,
// which already goes to the line-image cache.
ImageCache& ChooseImageCache(const hv::BasicImageInfo& info)
{
    const uint64_t bytes = ComputeImageBytes(info.GetWidth(), info.GetHeight(), info.GetPixelFormat());
    if (bytes > kMaxIxaImageCacheBytes)
        return GetLineImageCache();
    return GetIxaImageCache();
}

bool ReloadCachedImage(ImageCache& cache, CacheableImage& image)
{
    return cache.Load(image, true);
}

IxaFilePtr OpenCacheFile(const wxString& path, const wxString& sourceKind)
{
    if (sourceKind == "plugin")
        return IxaFilePtr(MemFile::New());
    std::unique_ptr<wxIxaFileSys> files(wxIxaFileSys::New());
    return IxaFilePtr(files ? files->OpenRead(path.utf8_str()) : nullptr);
}

// Budget 0 keeps the present one. Cached rows carry no mark of their image, so this call, which
// empties them, must come before reading lines of another image or of one whose operations
// changed.
void SetupLineCache(int width, PixelFormat displayFormat)
{
    GetLineCache().Configure(width, displayFormat, 0);
}

const uint8_t* ReadCachedLine(CacheableImage& image, int x, int y, int width)
{
    return GetLineCache().GetLine(image, x, y, width);
}

// A missing destination is skipped like a line without data, and the caller gets no sign of it.
void ConvertCachedLine(const ImageLine& line, PixelFormat format, void* destination)
{
    if (!line.GetData() || !destination)
        return;
    ConvertPixelRow(line.GetPixelFormat(), line.GetData(), destination, format, false, line.GetWidth(), true,
                    true);
}
