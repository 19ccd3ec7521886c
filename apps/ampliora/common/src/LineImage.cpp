// Row-chunk images.
#include "common/LineImage.h"

#include "tessary/Memory.h"

#include <algorithm>
#include <new>

// Allocates an image as chunks of whole rows instead of one block, and returns null when the size
// is too large or memory runs out. GetChunkBytes gives the size of each chunk, so it depends on
// the image size and m_rowsPerChunk being set first.
std::unique_ptr<LineImage> LineImage::Create(uint32_t width, uint32_t height, PixelFormat format)
{
    const uint64_t rowBytes = (uint64_t(width) * uint32_t(std::max(format.GetBitsPerPixel(), 0)) + 7) / 8;
    // Both factors fit in 32 bits by now, so the 64-bit product cannot wrap.
    if (rowBytes > UINT32_MAX || rowBytes * height > MemPhysicalBytes())
        return nullptr;
    std::unique_ptr<LineImage> image(new (std::nothrow) LineImage);
    if (!image)
        return nullptr;
    image->SetSize(width, height, format);
    image->SetXResolution(kUnitKeep, 0);
    image->SetYResolution(kUnitKeep, 0);
    image->m_rowBytes = static_cast<uint32_t>(rowBytes);
    // An empty image has no chunks; leaving here also avoids dividing by a zero rowBytes.
    if (rowBytes == 0 || height == 0)
        return image;
    // Gives at least one row per chunk, even when a row is longer than kChunkBytes.
    image->m_rowsPerChunk = static_cast<uint32_t>((rowBytes + kChunkBytes) / rowBytes);
    const uint64_t chunks = (uint64_t(height) + image->m_rowsPerChunk - 1) / image->m_rowsPerChunk;
    image->m_chunks.reserve(chunks);
    for (uint64_t i = 0; i < chunks; ++i)
    {
        std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[image->GetChunkBytes(i)]);
        if (!chunk)
            return nullptr;
        image->m_chunks.push_back(std::move(chunk));
    }
    return image;
}

LineImage::~LineImage() = default;

uint64_t LineImage::GetChunkBytes(size_t i) const
{
    if (m_rowsPerChunk == 0)
        return 0;
    const uint64_t first = uint64_t(i) * m_rowsPerChunk;
    if (first >= GetHeight())
        return 0;
    // The last chunk may be shorter: 10 rows at 4 per chunk give 4, 4 and 2.
    return std::min<uint64_t>(m_rowsPerChunk, GetHeight() - first) * m_rowBytes;
}
