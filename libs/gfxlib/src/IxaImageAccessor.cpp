// IxaImageAccessor: an accessor over an IxaImage seen through a window.
#include "gfxlib/IxaImageAccessor.h"

#include "tessary/ConvertPixelRow.h"
#include "tessary/IxaImage.h"

#include <algorithm>
#include <cstring>

IxaImageAccessor::IxaImageAccessor(IxaImage* image, int mode)
{
    Attach(image, mode);
}

IxaImageAccessor::~IxaImageAccessor() = default;

// Points the accessor at an image and makes the window cover all of it, so SetWindow has to come
// after this call or its values are lost. A null image leaves a 0 by 0 window and keeps the pixel
// format that was set before.
void IxaImageAccessor::Attach(IxaImage* image, int mode)
{
    m_image = image;
    m_mode = mode;
    m_windowX = m_windowY = 0;
    m_windowWidth = image ? image->GetWidth() : 0;
    m_windowHeight = image ? image->GetHeight() : 0;
    m_directWrite = false;
    if (image)
        SetPixelFormat(image->GetFormat());
    ClearReaderCaches();
}

// The values are taken unchecked, so the window may reach past the image; ReadLine and WriteLine
// handle such coordinates themselves.
void IxaImageAccessor::SetWindow(int x, int y, int width, int height)
{
    m_windowX = x;
    m_windowY = y;
    m_windowWidth = width;
    m_windowHeight = height;
    // Cached rows were read through the old window.
    ClearReaderCaches();
}

// Takes image coordinates, so callers subtract the window origin first, and does no bounds check.
// The offset is worked out in bits and in 64 bits: at 24 bits per pixel, x = 5 gives 5 * 24 / 8 =
// 15 bytes into the row.
uint8_t* IxaImageAccessor::ImagePixel(int x, int y) const
{
    return m_image->GetRow(y) + int64_t(x) * m_image->GetFormat().GetBitsPerPixel() / 8;
}

bool IxaImageAccessor::InPlace(int x, int y, int width, int height, const PixelFormat& format) const
{
    // A pixel that doesn't fill whole bytes may start in mid-byte and so has no address to hand
    // out.
    if (!m_image || m_image->IsEmpty() || !(format == m_image->GetFormat()) ||
        format.GetBitsPerPixel() % 8 != 0)
        return false;
    const int64_t ix = int64_t(x) - m_windowX;
    const int64_t iy = int64_t(y) - m_windowY;
    // The end may equal the image size: with an image 10 wide, ix = 6 and width 4 fit, while ix =
    // 7 does not.
    return ix >= 0 && iy >= 0 && ix + width <= m_image->GetWidth() && iy + height <= m_image->GetHeight();
}

void IxaImageAccessor::ConvertSpan(const void* source, const PixelFormat& from, void* destination,
                                   const PixelFormat& to, int count)
{
    if (from == to)
        std::memcpy(destination, source, IxaImage::RowBytes(count, from));
    else
        ConvertPalettedRow(source, destination, from, to, m_keepDestAlpha, false, count, nullptr, 0);
}

void IxaImageAccessor::EndRead(const void* reader)
{
    {
        // Only the ending reader's rows go: another reader may still hold its own.
        IXA_LOCK_GUARD(CacheLock());
        std::erase_if(m_sourceLines,
                      [reader](const std::unique_ptr<SourceScanLines>& e) { return e->reader == reader; });
    }
    ImageAccessor::EndRead(reader);
}

const uint8_t* const* IxaImageAccessor::GetLines(const IntRect& rect, const void* reader)
{
    const bool insideWindow = rect.x >= 0 && rect.y >= 0 && rect.Right() < m_windowWidth &&
                              rect.Bottom() < m_windowHeight && rect.height > 0 && rect.width >= 0;
    if (!insideWindow || !IsDirect(rect.x, rect.y, rect.width, rect.height))
        return ImageAccessor::GetLines(rect, reader);

    SourceScanLines* lines = nullptr;
    {
        IXA_LOCK_GUARD(CacheLock());
        for (const auto& entry : m_sourceLines)
            if (entry->reader == reader)
                lines = entry.get();
        if (!lines)
        {
            // Each entry is its own heap object, so growth of the vector for another reader
            // doesn't move it, and the pointer found here stays good after the lock is released.
            m_sourceLines.push_back(std::make_unique<SourceScanLines>());
            lines = m_sourceLines.back().get();
            lines->reader = reader;
        }
    }
    lines->rows.resize(rect.height);
    // The table points into the image's own rows, so no pixels are copied. It belongs to this
    // reader, whose next direct call overwrites it and whose EndRead frees it.
    for (int i = 0; i < rect.height; ++i)
        lines->rows[i] = ImagePixel(rect.x - m_windowX, rect.y - m_windowY + i);
    return lines->rows.data();
}

uint8_t* IxaImageAccessor::GetWriteBuffer(int x, int y, int width, const void* writer)
{
    if (!m_directWrite && IsDirect(x, y, width, 1))
    {
        // The caller writes straight into the image; the flag tells CommitWriteBuffer that there
        // is no buffer for the base class to pass on.
        m_directWrite = true;
        return ImagePixel(x - m_windowX, y - m_windowY);
    }
    return ImageAccessor::GetWriteBuffer(x, y, width, writer);
}

void IxaImageAccessor::CommitWriteBuffer(const void* writer)
{
    if (m_directWrite)
        m_directWrite = false; // the pixels are already in place
    else
        ImageAccessor::CommitWriteBuffer(writer);
}

void IxaImageAccessor::ReadLine(int x, int y, int width, void* destination, const void* reader)
{
    (void)reader;
    if (width <= 0)
        return;
    const PixelFormat format = GetPixelFormat();
    auto* out = static_cast<uint8_t*>(destination);
    if (!m_image || m_image->IsEmpty())
    {
        // With no image to read, the caller still gets defined pixels: zeros, sized by the
        // accessor's format rather than an image's.
        std::memset(out, 0, uint64_t(width) * format.GetBytesPerPixel());
        return;
    }
    const PixelFormat& imageFormat = m_image->GetFormat();
    const int64_t ix = int64_t(x) - m_windowX;
    const int64_t iy = int64_t(y) - m_windowY;
    const int w = m_image->GetWidth();
    const int h = m_image->GetHeight();
    // The fast path needs the whole span inside the image. With an image 4 wide, ix = 2 and width
    // 4 would reach columns 4 and 5, so the entire span takes the slower path below.
    if (iy >= 0 && iy < h && ix >= 0 && ix + width <= w)
    {
        ConvertSpan(ImagePixel(static_cast<int>(ix), static_cast<int>(iy)), imageFormat, out, format, width);
        return;
    }
    // Outside the image (a window larger than the image, or a caller that
    // did not keep to the image): each pixel by the edge rules.
    const int row =
        MapEdgeCoordinate(static_cast<int>(std::clamp<int64_t>(iy, INT32_MIN, INT32_MAX)), h, m_edgeModeY);
    const int bpp = format.GetBytesPerPixel();
    for (int i = 0; i < width; ++i)
    {
        // The sum is formed in 64 bits and clamped, because a plain cast of a value beyond int
        // range could turn a far-right column into a negative one and pick the wrong edge.
        const int column = MapEdgeCoordinate(
            static_cast<int>(std::clamp<int64_t>(ix + i, INT32_MIN, INT32_MAX)), w, m_edgeModeX);
        // Converted one pixel at a time, since neighbouring output pixels may map to columns that
        // aren't neighbours in the image.
        ConvertSpan(ImagePixel(column, row), imageFormat, out + int64_t(i) * bpp, format, 1);
    }
}

void IxaImageAccessor::WriteLine(int x, int y, int width, const void* source, const void* writer)
{
    (void)writer;
    if (!m_image || m_image->IsEmpty() || width <= 0)
        return;
    const int64_t iy = int64_t(y) - m_windowY;
    int64_t ix = int64_t(x) - m_windowX;
    // Writes outside the image are dropped, whereas ReadLine maps such coordinates back into it.
    if (iy < 0 || iy >= m_image->GetHeight())
        return;
    const PixelFormat format = GetPixelFormat();
    const auto* in = static_cast<const uint8_t*>(source);
    int64_t count = width;
    // Cuts off the part left of the image and moves the source along with it: ix = -3 and width 10
    // skip three source pixels and leave 7 to write from column 0.
    if (ix < 0)
    {
        in += -ix * format.GetBytesPerPixel();
        count += ix;
        ix = 0;
    }
    // Cuts the right side; in an image 5 wide those 7 become 5. The count is zero or negative when
    // the span misses the image altogether, hence the test that follows.
    count = std::min<int64_t>(count, m_image->GetWidth() - ix);
    if (count > 0)
        ConvertSpan(in, format, ImagePixel(static_cast<int>(ix), static_cast<int>(iy)), m_image->GetFormat(),
                    static_cast<int>(count));
}

// Returns image memory, not a copy, or null when the row can't be used as it stands;
// MultiHelperReadAccessor then reads through ReadLine instead. The width is tested here because
// InPlace doesn't reject zero or negative widths.
uint8_t* IxaImageAccessor::GetInPlaceRow(int x, int y, int width, const PixelFormat& format)
{
    if (width <= 0 || !InPlace(x, y, width, 1, format))
        return nullptr;
    return ImagePixel(x - m_windowX, y - m_windowY);
}

// Passes on the image format's match level rather than a plain yes or no; without an image it is
// 0.
int IxaImageAccessor::HasNativeFormat(const PixelFormat& format)
{
    return m_image ? m_image->GetFormat().MatchLevel(format) : 0;
}
