// A decoded image kept as row chunks of about 256 KiB, so that an image of
// any size needs no single large block of memory.
#pragma once

#include "formats/ImageInfo.h"

#include <cstdint>
#include <memory>
#include <vector>

class LineImage : public hv::BasicImageInfo
{
public:
    // Bytes a chunk holds at least (whole rows, one row more at most).
    static constexpr uint32_t kChunkBytes = 0x40000;

    // A new image with every chunk allocated (contents undefined) and its
    // resolutions 0; null when a chunk cannot be allocated (nothing is kept),
    // when a row would not fit 32 bits or the whole image not in the
    // machine's memory. A zero width or height gives an image without chunks.
    static std::unique_ptr<LineImage> Create(uint32_t width, uint32_t height, PixelFormat format);

    LineImage(const LineImage&) = delete;
    LineImage& operator=(const LineImage&) = delete;
    ~LineImage() override;

    // Bytes of one row: (width x bits per pixel + 7) / 8.
    uint32_t GetRowBytes() const { return m_rowBytes; }
    // Rows of every chunk but the last: (rowBytes + 0x40000) / rowBytes.
    uint32_t GetRowsPerChunk() const { return m_rowsPerChunk; }
    size_t GetChunkCount() const { return m_chunks.size(); }
    // Bytes of chunk i (the last one holds only the rows that remain).
    uint64_t GetChunkBytes(size_t i) const;

    // Row y; y must be below the height.
    uint8_t* GetRow(uint32_t y) const
    {
        return m_chunks[y / m_rowsPerChunk].get() + uint64_t(y % m_rowsPerChunk) * m_rowBytes;
    }
    // Pixel x of row y (x whole pixels in, for formats of at least 8 bits).
    uint8_t* GetPixelAddress(uint32_t x, uint32_t y) const
    {
        return GetRow(y) + uint64_t(x) * GetBitsPerPixel() / 8;
    }

private:
    LineImage() = default;

    uint32_t m_rowBytes = 0;
    uint32_t m_rowsPerChunk = 0;
    std::vector<std::unique_ptr<uint8_t[]>> m_chunks;
};
