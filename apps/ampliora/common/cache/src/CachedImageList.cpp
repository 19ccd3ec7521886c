// The cached-image list: recently decoded whole images within a byte budget,
// the oldest evicted first.
#include "cache/memcache.h"

#include "tessary/IxaImage.h"

#include <wx/filename.h>

namespace
{

// Find and Add both pass paths through here, so a file named once relatively and once absolutely
// compares equal.
wxString FullPath(const wxString& path)
{
    wxFileName name(path);
    name.MakeAbsolute();
    return name.GetFullPath();
}

int64_t ImageBytes(const IxaImage* image)
{
    return image ? image->GetByteSize() : 0;
}

} // namespace

CachedImage::~CachedImage() = default;

CachedImageList::~CachedImageList()
{
    Clear();
}

// A hit keeps its place in the list, so eviction goes by insertion age, not by last use.
CachedImage* CachedImageList::Find(const wxString& path, const wxString&, int64_t fileTime) const
{
    if (path.empty())
        return nullptr;
    const wxString wanted = FullPath(path);
    for (CachedImage* entry : *this)
        if (entry->fileTime == fileTime && entry->fileName == wanted)
            return entry;
    return nullptr;
}

IxaImage* CachedImageList::Add(const wxString& path, const wxString&, int64_t fileTime,
                               std::unique_ptr<IxaImage> image)
{
    const int64_t size = ImageBytes(image.get());
    // With 30 MiB used, a 20 MiB image exceeds the default 42 MiB; deleting an oldest entry of 15
    // MiB leaves 35 MiB in all and ends the loop.
    while (m_budget < m_bytesUsed + size && !IsEmpty())
    {
        // The size must be read before DeleteAt destroys the image.
        m_bytesUsed -= ImageBytes(First()->image.get());
        DeleteAt(0);
    }
    auto* entry = new CachedImage;
    entry->fileName = FullPath(path);
    entry->fileTime = fileTime;
    entry->image = std::move(image);
    PtrList::Add(entry);
    m_bytesUsed += size;
    return entry->image.get();
}

// Pointers obtained from Add or Find dangle after this, so their holders must drop them first.
void CachedImageList::Clear()
{
    DeleteAll();
    m_bytesUsed = 0;
}
