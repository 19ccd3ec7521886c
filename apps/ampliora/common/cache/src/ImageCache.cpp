// The image caches and their entries: decoding on a change of source, the
// cached-image list in front of whole-image decodes.
#include "cache/memcache.h"

#include "common/OpenImage.h"
#include "formats/FormatMessages.h"
#include "tessary/IxaImage.h"
#include "wxts/Translate.h"

SourceImageInfo::~SourceImageInfo() = default;

// Load takes its input from these three fields, so they are set first. The fresh file time makes a
// file changed on disk miss its older entry in the cached-image list.
bool SourceImageInfo::SetSource(CacheableImage& image)
{
    m_path = image.GetPath();
    m_sourceKind = image.GetSourceKind();
    m_fileTime = image.UpdateFileTime();
    return EnsureLoaded();
}

bool SourceImageInfo::EnsureLoaded()
{
    if (Load())
        return true;
    ReportFormatError(wxString::Format(Translate(L"Could not open file '%s'."), m_path).utf8_str());
    // Cleared only after the message has used it. ImageCache::Load refuses empty paths, so a
    // cleared entry never passes for the current source.
    m_path.clear();
    return false;
}

void SourceImageInfo::Forget()
{
    m_path.clear();
    m_sourceKind.clear();
    m_fileTime = kNoFileTime;
}

// Only the borrowed pointer goes; the image stays in the cached-image list for a later Find.
void IxaImageInfo::Forget()
{
    m_image = nullptr;
    SourceImageInfo::Forget();
}

void LineImageInfo::Forget()
{
    m_image.reset();
    SourceImageInfo::Forget();
}

const uint8_t* IxaImageInfo::GetPixelAddress(int x, int y) const
{
    if (!m_image || x < 0 || y < 0 || x >= m_image->GetWidth() || y >= m_image->GetHeight())
        return nullptr;
    // The offset is counted in bits and then cut to bytes: column 10 at 24 bits per pixel is 240 /
    // 8 = byte 30. The 64-bit product cannot overflow on wide rows.
    return m_image->GetRow(y) + int64_t(x) * m_image->GetFormat().GetBitsPerPixel() / 8;
}

bool IxaImageInfo::Load()
{
    // Dropped before anything else, because list.Add below may evict the very image it points to,
    // and a failed load must not leave the previous source showing.
    m_image = nullptr;
    CachedImageList& list = GetCachedImageList();
    if (const CachedImage* hit = list.Find(m_path, m_sourceKind, m_fileTime))
    {
        // An entry without usable pixels counts as a failed load, and the file is not tried again.
        if (!hit->image || hit->image->GetWidth() == 0)
            return false;
        m_image = hit->image.get();
        return true;
    }
    IxaFilePtr file = OpenCacheFile(m_path, m_sourceKind);
    if (!file)
        return false;
    std::unique_ptr<IxaImage> image = LoadIxaImageFromFile(file.get(), m_sourceKind);
    file.reset();
    if (!image)
        return false;
    m_image = list.Add(m_path, m_sourceKind, m_fileTime, std::move(image));
    return true;
}

const uint8_t* LineImageInfo::GetPixelAddress(int x, int y) const
{
    // Negative coordinates are refused before the casts, which would turn them into large unsigned
    // values.
    if (!m_image || x < 0 || y < 0 || uint32_t(x) >= m_image->GetWidth() ||
        uint32_t(y) >= m_image->GetHeight())
        return nullptr;
    return m_image->GetPixelAddress(uint32_t(x), uint32_t(y));
}

bool LineImageInfo::Load()
{
    // The previous source goes first, so that two large images are never
    // held at once.
    m_image.reset();
    IxaFilePtr file = OpenCacheFile(m_path, m_sourceKind);
    if (!file)
        return false;
    m_image = LoadLineImageFromFile(file.get(), m_sourceKind);
    return m_image != nullptr;
}

ImageCache::~ImageCache() = default;

// A reload goes through SetSource too, so a whole image whose file time is unchanged still comes
// from the cached-image list.
bool ImageCache::Load(CacheableImage& image, bool reload)
{
    if (image.GetPath().empty())
        return false;
    SourceImageInfo& entry = GetEntry();
    if (!reload && entry.GetPath() == image.GetPath())
        return true;
    return entry.SetSource(image);
}
