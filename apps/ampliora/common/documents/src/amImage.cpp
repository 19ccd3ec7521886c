// The document image: identity, header, sizes, state hash and becoming the
// current image of the shared caches.
#include "documents/amImage.h"

#include "OperatedSource.h"

#include "common/MethodHash.h"
#include "formats/FormatBase.h"
#include "formats/FormatCodec.h"
#include "formats/FormatMessages.h"
#include "tessary/ConvertPixelRow.h"
#include "wxts/Translate.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace
{

// Module state: main thread.
amImage* g_current = nullptr;
// State hash at the last line cache setup by MakeCurrent. It is put back to 0 when the cached
// lines no longer belong to the held pixels, so that the next call with a display format sets them
// up again.
uint32_t g_lastHash = 0;
void (*g_imageChanged)() = nullptr;
int64_t g_noFileTime = kNoFileTime;
// Grows whenever cached lines or source pixels may have changed. Readers compare it for equality
// only, so relaxed ordering is enough; it does not order access to other data.
std::atomic<uint64_t> g_generation{1};

// The path whose pixels the caches hold; empty after a failed decode.
wxString& HeldPath()
{
    static wxString path;
    return path;
}

static_assert(sizeof(PixelFormat) == 12, "the state hash covers a pixel format's 12 bytes");

} // namespace

uint64_t GetSourceGeneration()
{
    return g_generation.load(std::memory_order_relaxed);
}

void NoteSourceChanged()
{
    g_generation.fetch_add(1, std::memory_order_relaxed);
}

void SetImageChangedCallback(void (*callback)())
{
    g_imageChanged = callback;
}

void SetNoFileTime(int64_t time)
{
    g_noFileTime = time;
}

int64_t GetNoFileTime()
{
    return g_noFileTime;
}

amImage::amImage() = default;

amImage::amImage(const amImage& other) = default;

// Images of the same path count as equal here: nothing is copied, and this image keeps its own
// operations, exposure and file time. The copy constructor, in contrast, copies every member.
amImage& amImage::operator=(const amImage& other)
{
    if (this == &other || m_path == other.m_path)
        return *this;
    m_path = other.m_path;
    m_fileTime = other.m_fileTime;
    m_operations = other.m_operations;
    m_isHdr = other.m_isHdr;
    m_exposure = other.m_exposure;
    m_source = other.m_source;
    // A header of width 0 is not taken over; the earlier one stays, although path, formats and
    // read flags come from the other image.
    if (other.m_info.GetWidth() != 0)
        m_info = other.m_info;
    m_filePixelFormat = other.m_filePixelFormat;
    m_displayPixelFormat = other.m_displayPixelFormat;
    m_fileSize = other.m_fileSize;
    m_headerRead = other.m_headerRead;
    m_fullInfoRead = other.m_fullInfoRead;
    m_sourceKind = other.m_sourceKind;
    return *this;
}

// Only the pointer is dropped. The held path stays, so another image of the same path can become
// current without a new decode.
amImage::~amImage()
{
    if (g_current == this)
        g_current = nullptr;
}

amImage* amImage::GetCurrent()
{
    return g_current;
}

// Path and source kind are set first because both the file time and the header read depend on
// them. On failure the error is reported and an image with an empty path comes back, which has
// size 0 x 0 and cannot be made current.
amImage amImage::Create(const wxString& path, const wxString& sourceKind)
{
    amImage image;
    image.m_path = path;
    image.m_sourceKind = sourceKind;
    image.m_fileTime = image.ReadFileTime();
    if (path.empty() || !image.LoadInfo(true))
    {
        const wxString text = sourceKind.empty()
                                  ? wxString::Format(Translate(L"Could not open file '%s'."), path)
                                  : wxString(Translate(L"Could not open document."));
        ReportFormatError(text.utf8_str());
        return amImage();
    }
    return image;
}

// Modification time in nanoseconds: 2 s and 5 ns give 2000000005. An image with a source kind has
// no file to ask and gets the time set through SetNoFileTime; an empty path or a failed stat gives
// kNoFileTime.
int64_t ReadFileTime(const wxString& path, const wxString& sourceKind)
{
    if (path.empty())
        return kNoFileTime;
    if (!sourceKind.empty())
        return g_noFileTime;
    struct stat info;
    if (stat(path.utf8_str(), &info) != 0)
        return kNoFileTime;
    return int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

int64_t amImage::ReadFileTime() const
{
    return ::ReadFileTime(m_path, m_sourceKind);
}

// A changed time changes the state hash, so the next MakeCurrent with a display format refills the
// lines. It does not decode the pixels again, since that depends on the path; ReloadSource does.
int64_t amImage::UpdateFileTime()
{
    m_fileTime = ReadFileTime();
    return m_fileTime;
}

void amImage::ClearReadFlags()
{
    m_headerRead = false;
    m_fullInfoRead = false;
}

// Reads in two stages. The header stage sets formats, source cache and operations, and marks the
// full information as unread; the metadata stage replaces only m_info. Once both flags are set the
// file is not opened again until one is cleared.
bool amImage::LoadInfo(bool headerOnly)
{
    if (m_headerRead && m_fullInfoRead)
        return true;
    // Set before the file is opened, so a failed metadata read is not tried again by each
    // MakeImageInfo call.
    if (!headerOnly)
        m_fullInfoRead = true;
    IxaFilePtr file = OpenCacheFile(m_path, m_sourceKind);
    if (!file)
        return false;
    hv::ImageInfo read;
    const wxScopedCharBuffer codec = m_sourceKind.utf8_str();
    const bool ok = ReadImageFileInfo(file.get(), read,
                                      headerOnly ? FormatDecoder::kReadHeader : FormatDecoder::kReadMetadata,
                                      m_sourceKind.empty() ? nullptr : codec.data());
    m_fileSize = file->GetSize();
    file.reset();
    if (headerOnly)
    {
        if (!ok)
            return false;
        m_fullInfoRead = false;
        m_filePixelFormat = read.GetPixelFormat();
        // m_filePixelFormat keeps the paletted format, while m_info describes the pixels as
        // 24-bit. This has to come before the cache is chosen from m_info.
        if (m_filePixelFormat.IsPaletted())
            read.SetPixelFormat(PixelFormat(PF_BGR24));
        m_info = read;
        m_source = &ChooseImageCache(m_info);
        // Resets the operations to the size just read, so a header read drops earlier edits. Sizes
        // above INT32_MAX are capped to fit an int.
        m_operations.Reset(int(std::min<uint32_t>(m_info.GetWidth(), INT32_MAX)),
                           int(std::min<uint32_t>(m_info.GetHeight(), INT32_MAX)));
        m_headerRead = true;
    }
    else if (ok)
    {
        // The copy must come before the assignment, which overwrites m_info. If the metadata read
        // fails, the header information stays and the result is still true.
        read.CopyFrom(m_info);
        m_info = read;
    }
    m_isHdr = m_info.GetPixelFormat().GetBitsPerSample() == 32;
    return true;
}

// A size of -1 means not read yet and triggers a header read, which also resets the operations.
int64_t amImage::GetFileSize()
{
    if (m_fileSize == -1 && !LoadInfo(true))
        return 0;
    return std::max<int64_t>(m_fileSize, 0);
}

wxSize amImage::GetFullSize() const
{
    if (m_path.empty())
        return wxSize(0, 0);
    const IntRect& c = m_operations.cropPixels;
    // An odd number of quarter turns swaps the sides: a 300 x 200 crop turned once is 200 x 300. A
    // negative odd count works too, as its remainder is -1 and not 0.
    return m_operations.GetQuarterTurns() % 2 ? wxSize(c.height, c.width) : wxSize(c.width, c.height);
}

wxSize amImage::GetSize() const
{
    if (m_path.empty())
        return wxSize(0, 0);
    const IntRect c = m_operations.GetCropRect();
    return m_operations.GetQuarterTurns() % 2 ? wxSize(c.height, c.width) : wxSize(c.width, c.height);
}

hv::BasicImageInfo amImage::MakeBasicImageInfo(bool cropped) const
{
    hv::BasicImageInfo basic;
    basic.CopyFrom(m_info);
    const wxSize size = cropped ? GetSize() : GetFullSize();
    basic.SetSize(uint32_t(size.x), uint32_t(size.y), m_info.GetPixelFormat());
    return basic;
}

// The first call reads the metadata. Its result is not checked: after a failure the copy is made
// from the header information.
hv::ImageInfo amImage::MakeImageInfo(bool cropped)
{
    if (!m_fullInfoRead)
        LoadInfo(false);
    hv::ImageInfo info(m_info);
    const wxSize size = cropped ? GetSize() : GetFullSize();
    info.SetSize(uint32_t(size.x), uint32_t(size.y), m_info.GetPixelFormat());
    return info;
}

// The file's own format decides, not m_info: with alpha the image is rendered as ARGB32 whatever
// was requested.
PixelFormat amImage::GetRenderPixelFormat(PixelFormat requested) const
{
    return m_filePixelFormat.HasAlpha() ? PixelFormat(PF_ARGB32) : requested;
}

// Sums up what the cached lines depend on. MakeCurrent compares it with the last one, and the band
// of turned lines uses it as part of its key, so a new property that alters pixels has to be mixed
// in here. The display format is included and must be set before the call.
uint32_t amImage::GetStateHash() const
{
    uint32_t h = 0;
    // The path in the locale's encoding over at most as many bytes as it has
    // characters, then in UTF-8.
    const wxScopedCharBuffer local = m_path.mb_str(*wxConvCurrent);
    h = HashMixData(h, local.data(), std::min(m_path.length(), local.length()));
    const wxScopedCharBuffer utf8 = m_path.utf8_str();
    h = HashMixData(h, utf8.data(), utf8.length());
    h = HashMixInt(h, m_info.GetWidth());
    h = HashMixInt(h, m_info.GetHeight());
    if (m_fileTime != kNoFileTime)
    {
        h = HashMixInt(h, uint32_t(uint64_t(m_fileTime) >> 32));
        h = HashMixInt(h, uint32_t(uint64_t(m_fileTime)));
    }
    const PixelFormat format = m_info.GetPixelFormat();
    h = HashMixData(h, &format, sizeof format);
    h = HashMixInt(h, m_isHdr ? 1 : 0);
    // Scaled to 16 bits, kept inside the int range (and NaN as 0).
    const double exposure =
        std::isnan(m_exposure) ? 0.0 : std::clamp(double(m_exposure) * 65535, -2.0e9, 2.0e9);
    // Converted through int32_t because a negative double has no defined conversion to an unsigned
    // type. An exposure of 1.5 gives 98302, one of -1 gives the bit pattern of -65535.
    h = HashMixInt(h, uint32_t(int32_t(exposure)));
    const float rotation = m_operations.rotation;
    h = HashMixData(h, &rotation, sizeof rotation);
    const uint8_t flip = m_operations.flipHorizontal ? 1 : 0;
    h = HashMixData(h, &flip, 1);
    const IntRect crop = m_operations.GetCropRect();
    const int32_t cropWords[4] = {crop.x, crop.y, crop.width, crop.height};
    h = HashMixData(h, cropWords, sizeof cropWords);
    h = HashMixData(h, &m_displayPixelFormat, sizeof m_displayPixelFormat);
    return h;
}

// Decodes when the caches hold another path, then sets up the line cache if pixels, state hash or
// colour profile changed. With an invalid display format it only ensures the decode. After a
// failed decode this image is still the current one.
bool amImage::MakeCurrent(PixelFormat displayFormat, bool withProfile)
{
    if (m_path.empty() || !m_source)
        return false;
    g_current = this;
    bool changed = false;
    if (m_path != HeldPath())
    {
        // The held path follows a successful decode only: after a failure the
        // caches hold no image of this path, and the next call decodes again.
        HeldPath().clear();
        if (!m_source->Load(*this, false))
        {
            // Nor may the lines of the image before be served for this one.
            g_lastHash = 0;
            ::SetupLineCache(0, PixelFormat());
            NoteSourceChanged();
            return false;
        }
        HeldPath() = m_path;
        changed = true;
    }
    if (!displayFormat.IsValid())
    {
        // The cached lines are of the image before: whichever image is made
        // current with a display format next refills them.
        if (changed)
        {
            g_lastHash = 0;
            NoteSourceChanged();
        }
        return true;
    }
    // Must come before the hash, which covers the display format.
    m_displayPixelFormat = displayFormat;
    const uint32_t hash = GetStateHash();
    if (changed || hash != g_lastHash)
    {
        SetHdrExposure(m_isHdr ? m_exposure : -100.0f);
        g_lastHash = hash;
        changed = true;
    }
    const hv::ImageInfo& info = m_info;
    // SetSourceIccProfile is called on every pass, with null when no profile applies, so the
    // profile of the image before does not stay in force.
    if (withProfile && info.GetIccProfile())
        changed |= SetSourceIccProfile(info.GetIccProfileData(), info.GetIccProfileSize());
    else
        changed |= SetSourceIccProfile(nullptr, 0);
    if (changed)
    {
        // The lines are set up before the callback, so a listener that reads pixels finds the new
        // state.
        SetupLineCache();
        if (g_imageChanged)
            g_imageChanged();
    }
    return true;
}

// The line width is that of the full size, not of the cropped one; without a valid display format
// it is 0.
void amImage::SetupLineCache()
{
    NoteSourceChanged();
    ::SetupLineCache(m_displayPixelFormat.IsValid() ? GetFullSize().x : 0, m_displayPixelFormat);
}

bool amImage::ReloadSource()
{
    if (!m_source)
        return false;
    // Path and hash are cleared before the reload, so after a failure the next MakeCurrent decodes
    // again. After a success the path is restored but the hash stays 0, which makes that call
    // refill the lines without decoding.
    HeldPath().clear();
    g_lastHash = 0;
    NoteSourceChanged();
    if (!ReloadCachedImage(*m_source, *this))
        return false;
    HeldPath() = m_path;
    return true;
}
