// The decoded-image caches between the document images and their files, one
// of each per process:
// - two image caches holding the current source decoded: whole in one
//   IxaImage (sources of at most kMaxIxaImageCacheBytes) or in row chunks
//   (LineImage, larger sources);
// - the cached-image list keeping recently decoded IxaImages by file name and
//   time within kCachedImageBudget bytes, so that switching back to a
//   document does not decode its file again;
// - the line cache keeping rows of the operated source (cropped, turned,
//   converted to the display format) within 64 MiB, filled span by span.
// None of them locks: callers serialise their use.
#pragma once

#include "common/LineImage.h"
#include "tessary/IxaFile.h"
#include "tessary/PtrList.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>

class IxaImage;
class ImageLine;

// File time of a source without one.
constexpr int64_t kNoFileTime = INT64_MIN;
// Largest source (decoded bytes) held whole in an IxaImage.
constexpr uint64_t kMaxIxaImageCacheBytes = 0x1ffffff;
// Byte budget of the cached-image list.
constexpr int64_t kCachedImageBudget = 0x2a00000;

// What the caches ask of a document image; the document image implements it.
class CacheableImage
{
public:
    virtual ~CacheableImage() = default;
    // The file's full path; empty for no image.
    virtual const wxString& GetPath() const = 0;
    // Empty for a plain file; otherwise the extension naming the codec
    // ("plugin": an image handed over in memory).
    virtual const wxString& GetSourceKind() const = 0;
    // Reads the file's modification time again, keeps it and returns it
    // (kNoFileTime when unknown).
    virtual int64_t UpdateFileTime() = 0;
    // Writes count pixels of row y of the operated source, from column x, in
    // the display format to out.
    virtual void FillLine(int x, int y, int count, void* out) = 0;
};

// One decoded source of an image cache.
class SourceImageInfo
{
public:
    SourceImageInfo() = default;
    SourceImageInfo(const SourceImageInfo&) = delete;
    SourceImageInfo& operator=(const SourceImageInfo&) = delete;
    virtual ~SourceImageInfo();

    // Takes path, source kind and a fresh file time from the image, then
    // decodes (EnsureLoaded).
    bool SetSource(CacheableImage& image);
    // Load; on failure "Could not open file '%s'." is reported and the path
    // cleared, so that a later request for the file loads again.
    bool EnsureLoaded();
    // Drops the decoded source and the path.
    virtual void Forget();

    const wxString& GetPath() const { return m_path; }
    const wxString& GetSourceKind() const { return m_sourceKind; }
    int64_t GetFileTime() const { return m_fileTime; }
    // Pixel (x, y) of the decoded source in its own pixel format (paletted
    // formats widened); null without a decoded source or outside it.
    virtual const uint8_t* GetPixelAddress(int x, int y) const = 0;

protected:
    virtual bool Load() = 0;

    wxString m_path;
    wxString m_sourceKind;
    int64_t m_fileTime = kNoFileTime;
};

// A source decoded whole; the image belongs to the cached-image list.
class IxaImageInfo : public SourceImageInfo
{
public:
    const uint8_t* GetPixelAddress(int x, int y) const override;
    void Forget() override;
    // The decoded source; null without one.
    const IxaImage* GetImage() const { return m_image; }

protected:
    bool Load() override;

private:
    IxaImage* m_image = nullptr;
};

// A source decoded into row chunks, owned by the entry and decoded again
// whenever another large source replaces it.
class LineImageInfo : public SourceImageInfo
{
public:
    const uint8_t* GetPixelAddress(int x, int y) const override;
    void Forget() override;
    const LineImage* GetImage() const { return m_image.get(); }

protected:
    bool Load() override;

private:
    std::unique_ptr<LineImage> m_image;
};

// Holds the current source of the images it serves (one entry).
class ImageCache
{
public:
    ImageCache() = default;
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;
    virtual ~ImageCache();

    // Makes the image the current source. Unless reload, a source of the
    // same path (exact text) is kept as it is; otherwise the file is decoded
    // (or found in the cached-image list). False when it cannot be.
    bool Load(CacheableImage& image, bool reload);
    const uint8_t* GetPixelAddress(int x, int y) const { return GetEntry().GetPixelAddress(x, y); }
    virtual SourceImageInfo& GetEntry() = 0;
    virtual const SourceImageInfo& GetEntry() const = 0;
};

// An image cache with its one entry of a kind.
template <class Entry> class ImageCacheOf : public ImageCache
{
public:
    Entry& GetEntry() override { return m_entry; }
    const Entry& GetEntry() const override { return m_entry; }

private:
    Entry m_entry;
};

class IxaImageCache : public ImageCacheOf<IxaImageInfo>
{
};

class LineImageCache : public ImageCacheOf<LineImageInfo>
{
};

// An entry of the cached-image list.
struct CachedImage
{
    wxString fileName; // full path
    int64_t fileTime = kNoFileTime;
    std::unique_ptr<IxaImage> image;
    ~CachedImage();
};

// Decoded images of recently opened files, oldest first, within a byte
// budget; deletes its entries with itself.
class CachedImageList : public DynList<CachedImage>
{
public:
    explicit CachedImageList(int64_t budget = kCachedImageBudget) : m_budget(budget) {}
    ~CachedImageList() override;

    // The oldest entry of that file (compared as full paths) and file time;
    // null for an empty path or when none. The source kind is not compared.
    CachedImage* Find(const wxString& path, const wxString& sourceKind, int64_t fileTime) const;
    // Deletes the oldest entries until the image fits the budget (an image
    // larger than the budget empties the list and is still kept), then
    // appends it. Returns the image, now owned by the list.
    IxaImage* Add(const wxString& path, const wxString& sourceKind, int64_t fileTime,
                  std::unique_ptr<IxaImage> image);
    void Clear();

    int64_t GetBytesUsed() const { return m_bytesUsed; }
    int64_t GetBudget() const { return m_budget; }

private:
    int64_t m_bytesUsed = 0;
    int64_t m_budget;
};

// One row of the line cache: the span [x, x + width) of row y is valid;
// data holds the row from column 0.
struct LineCacheInfo
{
    uint8_t* data = nullptr;
    int32_t x = 0;
    int32_t y = -1; // -1: empty
    int32_t width = 0;

    void Reset()
    {
        x = 0;
        y = -1;
        width = 0;
    }
};

// A span of columns [x, x + width).
struct LineSpan
{
    int64_t x = 0;
    int64_t width = 0;
};

// What must be filled for a request of columns [x, x + width) of row y, at
// most two spans (one on each side of what the entry holds); the entry's
// span grows to what will be valid. Returns the number of spans.
int PrepareLineFill(LineCacheInfo& entry, int32_t x, int32_t width, int32_t y, LineSpan fill[2]);

// Rows of the operated source in the display format, direct-mapped (row y
// can only live in slot y modulo the entry count).
class LineCache
{
public:
    static constexpr int kMaxEntries = 4096;
    static constexpr int64_t kDefaultBudget = 0x4000000;

    LineCache() = default;
    LineCache(const LineCache&) = delete;
    LineCache& operator=(const LineCache&) = delete;

    // Empties every row and sets the row width (kept when 0), the pixel
    // format and, when not 0, the byte budget; the buffer grows when needed
    // and never shrinks. An invalid format, or rows of no bytes, leave the
    // cache holding nothing.
    void Configure(int width, PixelFormat format, int64_t budget);
    // Pixel x of row y with at least width pixels valid, the missing part
    // filled from the image; null when the cache holds nothing or the
    // request leaves the configured row.
    const uint8_t* GetLine(CacheableImage& image, int x, int y, int width);
    // Frees the buffer; the cache holds nothing until configured again.
    void Release();

    int GetEntryCount() const { return m_entryCount; }
    int GetWidth() const { return m_width; }
    int64_t GetBudget() const { return m_budget; }
    PixelFormat GetPixelFormat() const { return m_format; }
    // (bits per pixel x width + 7) / 8.
    int64_t GetLineBytes() const;
    uint64_t GetBufferSize() const { return m_bufferSize; }

private:
    void Reconfigure();

    LineCacheInfo m_entries[kMaxEntries];
    int64_t m_budget = kDefaultBudget;
    PixelFormat m_format;
    int m_width = 0;
    int m_entryCount = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint64_t m_bufferSize = 0;
};

// The process's caches.
IxaImageCache& GetIxaImageCache();
LineImageCache& GetLineImageCache();
CachedImageList& GetCachedImageList();
LineCache& GetLineCache();
// Frees every decoded image and the line buffer (at exit); the caches stay
// usable and start empty.
void ReleaseImageCaches();

// The cache that serves a source: the line-image cache when its decoded
// bytes exceed kMaxIxaImageCacheBytes, else the IxaImage cache.
ImageCache& ChooseImageCache(const hv::BasicImageInfo& info);
// Decodes the image's file again into its cache.
bool ReloadCachedImage(ImageCache& cache, CacheableImage& image);

// The source's file for reading: an empty memory file for the source kind
// "plugin", else the file on disk; null when it cannot be opened.
IxaFilePtr OpenCacheFile(const wxString& path, const wxString& sourceKind);

// Configures the line cache for an image: its full width after rotation and
// its display format.
void SetupLineCache(int width, PixelFormat displayFormat);
// Pixel x of row y of the operated source in the display format, at least
// width pixels valid.
const uint8_t* ReadCachedLine(CacheableImage& image, int x, int y, int width);
// Converts a line of decoded source pixels into destination in format,
// through the current source profile; nothing when the line has no data.
void ConvertCachedLine(const ImageLine& line, PixelFormat format, void* destination);
