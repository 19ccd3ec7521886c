// Rows handed between codecs and their callers.
#include "formats/ImageLine.h"

#include "core/RowConversion.h"

#include <cstring>
#include <new>

// Holds one row of pixels with its width, format and optional palette, in a buffer that is either
// allocated here or borrowed from the caller. The constructors that take arguments go through
// Create, and m_ownsData records which kind of buffer is held, so that Release deletes only its
// own. ConvertTo swaps in a newly allocated buffer, while SetData swaps in a borrowed one and
// leaves width and format alone.
ImageLine::ImageLine() = default;

ImageLine::ImageLine(const hv::BasicImageInfo& info)
{
    Create(info.GetWidth(), info.GetPixelFormat(), nullptr, info.GetPalette());
}

ImageLine::ImageLine(uint32_t width, PixelFormat format, void* data, const ImagePalette* palette)
{
    Create(width, format, data, palette);
}

ImageLine::ImageLine(const ImageLine& line, PixelFormat target)
{
    if (!Create(line.m_width, line.m_format, nullptr, line.m_palette.get()))
        return;
    // The copy gets its own buffer even when the source line borrows one.
    if (line.m_data)
        std::memcpy(m_data, line.m_data, GetByteWidth());
    // A default-constructed target means that the format is kept. If the conversion fails, the
    // line stays a plain copy in the source's format.
    if (target != PixelFormat() && target != m_format)
        ConvertTo(target);
}

ImageLine::~ImageLine()
{
    Release();
    m_width = 0;
    m_format = PixelFormat();
}

void ImageLine::Release()
{
    if (m_ownsData)
        delete[] m_data;
    m_data = nullptr;
    m_ownsData = false;
}

uint64_t ImageLine::RowBytes(uint32_t width, PixelFormat format)
{
    return (static_cast<uint64_t>(width) * static_cast<uint64_t>(format.GetBitsPerPixel()) + 7) / 8;
}

uint64_t ImageLine::GetByteWidth() const
{
    return RowBytes(m_width, m_format);
}

// A borrowed buffer must hold GetByteWidth() bytes and outlive its use here. An allocated one
// starts with undefined contents.
bool ImageLine::Create(uint32_t width, PixelFormat format, void* data, const ImagePalette* palette)
{
    Release();
    m_palette.reset();
    m_width = width;
    m_format = format;
    if (data) {
        m_data = static_cast<uint8_t*>(data);
    } else {
        // One spare byte so that a zero-width line still has a buffer.
        m_data = new (std::nothrow) uint8_t[GetByteWidth() + 1];
        if (!m_data)
            return false;
        m_ownsData = true;
    }
    // The palette is duplicated, so the caller's may go away; for formats without a palette it is
    // ignored.
    if (palette && format.IsPaletted()) {
        try {
            m_palette = std::make_unique<ImagePalette>(palette->GetEntryCount(), palette->GetEntrySize(),
                                                       palette->GetData());
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

bool ImageLine::ConvertTo(PixelFormat target)
{
    if (target == m_format)
        return true;
    if (!m_data)
        return false;
    uint8_t* converted = new (std::nothrow) uint8_t[RowBytes(m_width, target) + 1];
    if (!converted)
        return false;
    // The palette is passed along: a paletted row converted without it would
    // come out as grey levels of its indices.
    if (!ConvertRowThroughPalette(m_data, converted, m_format, target, m_width, m_palette.get(), false)) {
        delete[] converted;
        return false;
    }
    // The old buffer is released only after the conversion has succeeded, so a failure leaves the
    // line unchanged. A line that borrowed its data owns it from here on, and the caller's buffer
    // is not updated.
    Release();
    m_data = converted;
    m_ownsData = true;
    m_format = target;
    if (!target.IsPaletted())
        m_palette.reset();
    return true;
}

// The caller keeps ownership, and the buffer must fit the present width and format. After null the
// line has no buffer and ConvertTo to another format fails.
void ImageLine::SetData(void* data)
{
    Release();
    m_data = static_cast<uint8_t*>(data);
}
