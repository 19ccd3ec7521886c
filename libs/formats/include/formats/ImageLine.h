// One row of pixels handed to or from a codec: width, pixel format, bytes
// (owned or a view of the caller's buffer) and, for paletted rows, a palette.
#pragma once

#include "formats/ImageInfo.h"

#include <cstdint>
#include <memory>

class ImageLine
{
public:
    // Width 0, format none, no data.
    ImageLine();
    // A line of the record's width and format with its own buffer and, when
    // paletted, a copy of the record's palette.
    explicit ImageLine(const hv::BasicImageInfo& info);
    // See Create.
    ImageLine(uint32_t width, PixelFormat format, void* data = nullptr, const ImagePalette* palette = nullptr);
    // A copy with its own buffer, converted to target unless target is none or equal.
    ImageLine(const ImageLine& line, PixelFormat target);
    ImageLine(const ImageLine&) = delete;
    ImageLine& operator=(const ImageLine&) = delete;
    ~ImageLine();

    // Stores width and format; without data an owned buffer of the row size is
    // allocated, with data the line views it; a given palette is copied for
    // paletted formats. False when the buffer cannot be allocated (the line
    // then has no data).
    bool Create(uint32_t width, PixelFormat format, void* data = nullptr, const ImagePalette* palette = nullptr);
    // Converts the row in place into target (a new owned buffer); the palette
    // is dropped unless target is paletted. False when memory runs out or the
    // formats cannot be converted (the line is then unchanged).
    bool ConvertTo(PixelFormat target);
    // Frees an owned buffer and views data instead.
    void SetData(void* data);

    uint32_t GetWidth() const { return m_width; }
    PixelFormat GetPixelFormat() const { return m_format; }
    uint8_t* GetData() const { return m_data; }
    bool OwnsData() const { return m_ownsData; }
    const ImagePalette* GetPalette() const { return m_palette.get(); }
    // (width x bits per pixel + 7) / 8, no padding.
    uint64_t GetByteWidth() const;
    // Row size of width pixels of format.
    static uint64_t RowBytes(uint32_t width, PixelFormat format);

private:
    void Release();

    uint32_t m_width = 0;
    PixelFormat m_format;
    uint8_t* m_data = nullptr;
    bool m_ownsData = false;
    std::unique_ptr<ImagePalette> m_palette;
};
