// The one-entry cache of decoded Photoshop documents and the decode itself.
#include "psd/PsdCache.h"
#include "shared/CodecTexts.h"

#include "psd/MagickRuntime.h"

#include "mapping/FileMapping.h"

#include "formats/FormatBase.h"
#include "tessary/Hash.h"
#include "tessary/IxaFile.h"
#include "tessary/IxaThreadLock.h"

#include <magick/MagickCore.h>

#include <algorithm>
#include <atomic>

namespace
{

// The file header: signature, version, six reserved bytes, channel count,
// height, width, depth and colour mode, all big-endian.
constexpr uint64_t kHeaderSize = 26;

uint32_t BigEndian(const uint8_t* bytes, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// The header's fields; false unless they are of a kind that ImageMagick decodes.
bool ReadFileHeader(const uint8_t* bytes, PsdFileHeader& header, uint32_t& depth)
{
    const uint32_t version = BigEndian(bytes + 4, 2);
    header.channels = BigEndian(bytes + 12, 2);
    header.height = BigEndian(bytes + 14, 4);
    header.width = BigEndian(bytes + 18, 4);
    depth = BigEndian(bytes + 22, 2);
    const uint32_t maxSide = version == 2 ? 300000 : 30000;
    return (version == 1 || version == 2) && header.channels >= 1 && header.channels <= 56 &&
           header.width >= 1 && header.width <= maxSide && header.height >= 1 && header.height <= maxSide &&
           (depth == 1 || depth == 8 || depth == 16 || depth == 32);
}

// Run-length rows expand at most 64 times (two bytes give 128), so the
// composite may hold at most this many bytes per byte of the file, beyond a
// size any file may claim: ImageMagick would otherwise decode a header of a
// few hundred bytes into a full-size image of nothing.
constexpr uint64_t kPsdBytesPerFileByte = 128;
constexpr uint64_t kPsdBytesWithoutData = uint64_t(64) << 20;

// Null, or why the document is refused before ImageMagick sees it.
const char* CheckClaimedSize(const PsdFileHeader& header, uint32_t depth, uint64_t fileSize)
{
    const uint64_t bits = uint64_t(header.width) * header.height * header.channels * depth;
    const uint64_t bytes = bits / 8;
    if (bytes > GetDecodeByteLimit())
        return kTextBeyondDecodeLimit;
    if (bytes > std::max(kPsdBytesWithoutData, fileSize * kPsdBytesPerFileByte))
        return kTextLargerThanData;
    return nullptr;
}

struct CacheEntry
{
    std::string name;
    uint64_t size = 0;
    uint32_t hash = 0;
    PsdDocumentPtr document;
};

// Never destroyed, so that the release at exit still finds them.
IxaThreadLock& CacheLock()
{
    static auto* lock = new IxaThreadLock("psdCacheLock");
    return *lock;
}

CacheEntry& Cache()
{
    static auto* entry = new CacheEntry();
    return *entry;
}

std::atomic<uint64_t> g_decodeCount{0};

struct ImageInfoDeleter
{
    void operator()(ImageInfo* info) const { DestroyImageInfo(info); }
};
struct ExceptionDeleter
{
    void operator()(ExceptionInfo* exception) const { DestroyExceptionInfo(exception); }
};

// ImageMagick's reason, without the file name and source location it appends
// ("reason `name' @ error/psd.c/..."), after the system's own text.
std::string ExceptionText(const ExceptionInfo* exception)
{
    std::string reason = exception->reason ? exception->reason : "";
    const size_t appended = reason.find(" `");
    if (appended != std::string::npos)
        reason.erase(appended);
    return reason.empty() ? kTextFileReadError : std::string(kTextFileReadError) + " (" + reason + ")";
}

PsdDocumentPtr Decode(const uint8_t* bytes, uint64_t size, std::string& error, std::string& warning)
{
    PsdFileHeader header;
    uint32_t depth = 0;
    if (ReadFileHeader(bytes, header, depth))
        if (const char* refusal = CheckClaimedSize(header, depth, size))
        {
            error = refusal;
            return nullptr;
        }
    EnsureMagickCore();
    std::unique_ptr<ImageInfo, ImageInfoDeleter> info(AcquireImageInfo());
    std::unique_ptr<ExceptionInfo, ExceptionDeleter> exception(AcquireExceptionInfo());
    if (!info || !exception)
    {
        error = kTextOutOfMemory;
        return nullptr;
    }
    // The coder is named and no file name is set: nothing in a name can pick
    // another coder, a frame range or a command.
    CopyMagickString(info->magick, "PSD", MaxTextExtent);
    // The first scene only: the composite, without the layers when the file
    // has a composite (ImageMagick merges the layers when it has none).
    info->number_scenes = 1;
    info->scene = 0;
    Image* image = BlobToImage(info.get(), bytes, static_cast<size_t>(size), exception.get());
    g_decodeCount.fetch_add(1);
    if (!image || exception->severity >= ErrorException)
    {
        error = ExceptionText(exception.get());
        if (image)
            DestroyImageList(image);
        return nullptr;
    }
    if (exception->severity >= WarningException)
        warning = ExceptionText(exception.get());
    return std::make_shared<PsdDocument>(image, header);
}

} // namespace

PsdDocument::PsdDocument(_Image* image, const PsdFileHeader& header) : m_image(image), m_header(header) {}

PsdDocument::~PsdDocument()
{
    DestroyImageList(m_image);
}

PsdDocumentPtr LoadPsdDocument(IxaFile* file, std::string& error, std::string& warning)
{
    error.clear();
    warning.clear();
    FileMapping mapped;
    if (!mapped.Map(file))
    {
        error = kTextFileReadError;
        return nullptr;
    }
    const uint64_t size = mapped.Size();
    if (size < kHeaderSize)
    {
        error = kTextFileTruncated;
        return nullptr;
    }
    const std::string name = file->GetName().c_str();
    const uint32_t hash = HashBuffer(mapped.Data(), size);

    IXA_LOCK_GUARD(CacheLock());
    CacheEntry& cache = Cache();
    if (cache.document && cache.name == name && cache.size == size && cache.hash == hash)
        return cache.document;
    cache.document.reset();
    PsdDocumentPtr document = Decode(mapped.Data(), size, error, warning);
    if (document)
    {
        cache.name = name;
        cache.size = size;
        cache.hash = hash;
        cache.document = document;
    }
    return document;
}

void ReleasePsdCache()
{
    IXA_LOCK_GUARD(CacheLock());
    Cache().document.reset();
}

uint64_t GetPsdDecodeCount()
{
    return g_decodeCount.load();
}
