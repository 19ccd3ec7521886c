// IxaImage storage (owning and view images, stride rule, re-formatting) and
// single-pixel access.
#include "tessary/IxaImage.h"

#include "tessary/Memory.h"

#include <algorithm>
#include <climits>
#include <cstring>

IxaImage::IxaImage() = default;

IxaImage::IxaImage(PixelFormat format) : m_format(format) {}

IxaImage::IxaImage(int width, int height, PixelFormat format, int stride)
{
    // The result is dropped here; a failed creation shows only as an image without pixels. New
    // reports the failure as null instead.
    Create(width, height, format, stride);
}

IxaImage::IxaImage(void* data, int width, int height, PixelFormat format, int stride)
{
    Attach(data, width, height, format, stride);
}

// Without makeCopy this is a view: it shares the pixel pointer but not m_ownedBuffer, so only the
// owner frees the memory, and the owner must outlive the view.
IxaImage::IxaImage(const IxaImage& other, bool makeCopy)
    : m_width(other.m_width), m_height(other.m_height), m_stride(other.m_stride), m_data(other.m_data),
      m_format(other.m_format)
{
    if (makeCopy)
        MakeOwnCopy(m_stride);
}

IxaImage::~IxaImage()
{
    MemFree(m_ownedBuffer);
}

IxaImage* IxaImage::New(int width, int height, PixelFormat format, int stride)
{
    auto* image = new IxaImage(format);
    // A zero-sized image has no pixel data and still counts as created, hence the test of the byte
    // size.
    if (!image->Create(width, height, format, stride) || (image->GetByteSize() > 0 && !image->GetData()))
    {
        delete image;
        return nullptr;
    }
    return image;
}

// Bytes that the pixels of one row occupy, rounded up and without padding: 5 pixels of 4 bits take
// 20 bits, so 3 bytes.
int64_t IxaImage::RowBytes(int64_t width, const PixelFormat& format)
{
    return (width * format.GetBitsPerPixel() + 7) / 8;
}

// Rows below 8 bits per pixel are padded to a whole byte, others to 4 bytes. Three pixels of 24
// bits are 72 bits, rounded to 96, so 12 bytes; nine pixels of 1 bit take 2 bytes. A stride beyond
// the 32-bit range comes back as 0, which Create treats as failure.
int64_t IxaImage::ComputeStride(int64_t width, const PixelFormat& format)
{
    const int64_t bits = width * format.GetBitsPerPixel();
    const int64_t stride =
        format.GetBitsPerPixel() < 8 ? ((bits + 7) & ~int64_t(7)) / 8 : ((bits + 31) & ~int64_t(31)) / 8;
    return stride > INT32_MAX ? 0 : stride;
}

// Forgets the pixels without freeing them and keeps m_format. The caller must deal with
// m_ownedBuffer, as Clear does by freeing it and Reformat by setting it aside.
void IxaImage::ResetFields()
{
    m_width = m_height = m_stride = 0;
    m_data = nullptr;
}

void IxaImage::Clear()
{
    MemFree(m_ownedBuffer);
    m_ownedBuffer = nullptr;
    ResetFields();
}

// Overwrites m_ownedBuffer, so the old buffer must have been freed or set aside before. A request
// for 0 bytes succeeds even if no memory comes back.
bool IxaImage::Allocate(int64_t bytes)
{
    // Refused before allocating: an image larger than the machine's memory would
    // only be committed lazily and fail later, far from here.
    if (bytes < 0 || static_cast<uint64_t>(bytes) > MemPhysicalBytes())
        return false;
    m_ownedBuffer = MemAlloc(static_cast<size_t>(bytes));
    m_data = static_cast<uint8_t*>(m_ownedBuffer);
    if (m_ownedBuffer)
        AdviseHugePages(m_ownedBuffer, static_cast<size_t>(bytes));
    return bytes == 0 || m_ownedBuffer != nullptr;
}

// Sets up an owned buffer for the given size; stride 0 selects the computed one. On failure the
// image is left empty but already carries the new format. Pixels are not initialised here, and a
// reused buffer still holds its old contents.
bool IxaImage::Create(int width, int height, PixelFormat format, int stride)
{
    m_format = format;
    if (width < 0 || height < 0 || stride < 0)
    {
        Clear();
        return false;
    }
    // An image with a zero side is valid: it keeps its dimensions but has no buffer and no stride.
    if (width == 0 || height == 0)
    {
        Clear();
        m_width = width;
        m_height = height;
        return true;
    }
    const int64_t rowBytes = RowBytes(width, format);
    const int64_t finalStride = stride ? stride : ComputeStride(width, format);
    // A given stride may exceed the row's bytes but not fall below them, or rows would overlap.
    if (finalStride == 0 || finalStride < rowBytes)
    {
        Clear();
        return false;
    }
    const int64_t bytes = static_cast<int64_t>(height) * finalStride;
    // The owned buffer is kept when the byte count stays the same: 100 by 50 and 50 by 100 at 32
    // bits both need 20000 bytes.
    if (!(m_ownedBuffer && GetByteSize() == bytes))
    {
        Clear();
        if (!Allocate(bytes))
        {
            Clear();
            return false;
        }
    }
    m_data = static_cast<uint8_t*>(m_ownedBuffer);
    m_width = width;
    m_height = height;
    m_stride = static_cast<int32_t>(finalStride);
    return true;
}

bool IxaImage::Create(int width, int height)
{
    return Create(width, height, m_format, 0);
}

// Makes the image a view of the caller's memory, which is not freed here and must outlive the
// view. Anything owned before is released first, and a refused call leaves the image empty.
bool IxaImage::Attach(void* data, int width, int height, PixelFormat format, int stride)
{
    Clear();
    m_format = format;
    const int64_t finalStride = stride ? stride : ComputeStride(width, format);
    if (width < 0 || height < 0 || stride < 0 || (width > 0 && finalStride < RowBytes(width, format)))
        return false;
    m_data = static_cast<uint8_t*>(data);
    m_width = width;
    m_height = height;
    m_stride = static_cast<int32_t>(finalStride);
    return true;
}

// Views the part of the rectangle that lies inside the source, sharing its pixels and stride. The
// result can therefore be smaller than asked for, and false means that no view was made.
bool IxaImage::AttachSubImage(const IxaImage& source, int x, int y, int width, int height)
{
    const IntRect r = IntRect(x, y, width, height) & source.GetRect();
    const int bpp = source.m_format.GetBitsPerPixel();
    // The source's fields are read before Clear wipes this image, so a view can be narrowed to a
    // part of itself.
    uint8_t* data = source.m_data;
    const int stride = source.m_stride;
    const PixelFormat format = source.m_format;
    Clear();
    m_format = format;
    // A view starts at a byte address, so formats below 8 bits need a start column on a byte
    // boundary: at 1 bit per pixel column 8 works and column 4 is refused.
    if (!data || r.width <= 0 || r.height <= 0 || (static_cast<int64_t>(r.x) * bpp) % 8 != 0)
        return false;
    m_data = data + static_cast<int64_t>(r.x) * bpp / 8 + static_cast<int64_t>(r.y) * stride;
    m_width = r.width;
    m_height = r.height;
    m_stride = stride;
    return true;
}

bool IxaImage::CopyFrom(const void* src, int width, int height, PixelFormat format, int srcStride, int stride)
{
    if (!Create(width, height, format, stride))
        return false;
    // With null source data the image is still created and the call succeeds; its pixels are then
    // whatever Create left there.
    if (IsEmpty() || !src)
        return true;
    // Only the pixel bytes of each row are copied, not the padding, so source and target strides
    // may differ. A srcStride of 0 means the source uses the computed stride.
    const int64_t rowBytes = RowBytes(width, format);
    const int64_t from = srcStride ? srcStride : ComputeStride(width, format);
    MemCopyStrided(m_data, src, static_cast<size_t>(rowBytes), static_cast<size_t>(height), m_stride, from);
    return true;
}

// Turns a view into an image with its own buffer. An image that already owns its pixels is left
// alone, and the stride argument is then ignored.
bool IxaImage::MakeOwnCopy(int stride)
{
    if (m_ownedBuffer || !m_data)
        return true;
    // The view's fields are saved because CopyFrom overwrites them through Create. The pixels stay
    // valid meanwhile, as they belong to someone else.
    const uint8_t* oldData = m_data;
    const int oldStride = m_stride;
    const int width = m_width, height = m_height;
    ResetFields();
    return CopyFrom(oldData, width, height, m_format, oldStride, stride);
}

bool IxaImage::Reformat(int width, int height, PixelFormat format, int stride, int flags)
{
    // With size and format unchanged there is nothing to convert, but a view still becomes an
    // owned copy.
    if (width == m_width && height == m_height && format == m_format)
        return MakeOwnCopy(stride);
    // The old pixels are detached before re-creating, so that the new buffer never
    // aliases them, even when the byte size is unchanged.
    IxaImage old(*this, false);
    // Holding the buffer here keeps the pixels seen through old alive until they are converted; it
    // is freed only at the very end.
    void* oldBuffer = m_ownedBuffer;
    m_ownedBuffer = nullptr;
    ResetFields();
    if (!Create(width, height, format, stride))
    {
        // A failed creation puts everything back, ownership included, so the caller keeps the
        // image as it was.
        m_ownedBuffer = oldBuffer;
        m_width = old.m_width;
        m_height = old.m_height;
        m_stride = old.m_stride;
        m_data = old.m_data;
        m_format = old.m_format;
        return false;
    }
    if (!old.IsEmpty() && !IsEmpty())
    {
        // Equal sizes need only a format conversion; otherwise the picture is stretched, and just
        // the kernel bits of flags are passed on.
        if (width == old.m_width && height == old.m_height)
            old.Blit(old.GetRect(), *this, 0, 0, 0);
        else
            old.StretchBlit(FloatRect(0.f, 0.f, float(old.m_width), float(old.m_height)), *this, 0, 0, width,
                            height, flags & BF_KernelMask);
    }
    MemFree(oldBuffer);
    return true;
}

void IxaImage::StretchTo(IxaImage& target, int x, int y, int width, int height, int flags) const
{
    StretchBlit(FloatRect(0.f, 0.f, float(m_width), float(m_height)), target, x, y, width, height, flags);
}

void IxaImage::ScaleTo(IxaImage& target, int x, int y, int width, int height, int flags) const
{
    ScaleBlit(FloatRect(0.f, 0.f, float(m_width), float(m_height)), target, x, y, width, height, flags);
}

// --- single pixels -------------------------------------------------------------

namespace
{

// Brings one coordinate into 0 to size - 1. For size 10, wrapping turns -1 into 9 and 23 into 3,
// while clamping gives 0 and 9.
int AdjustOne(int v, int size, bool wrap)
{
    // As unsigned, a negative value is larger than any size, so one comparison tests both ends.
    if (static_cast<unsigned>(v) < static_cast<unsigned>(size))
        return v;
    if (wrap)
    {
        const int r = v % size;
        return r < 0 ? r + size : r;
    }
    return v < 0 ? 0 : size - 1;
}

} // namespace

// Fails only for an empty image and then leaves x and y unchanged, so a true result guarantees
// usable coordinates.
bool IxaImage::AdjustCoords(int& x, int& y, int flags) const
{
    if (IsEmpty())
        return false;
    const bool wrap = (flags & BF_Wrap) != 0;
    x = AdjustOne(x, m_width, wrap);
    y = AdjustOne(y, m_height, wrap);
    return true;
}

// Returns the raw value in the image's own format. Positions outside read the nearest edge pixel,
// or wrap with BF_Wrap, whereas SetPixel ignores them unless wrapping.
uint32_t IxaImage::GetPixel(int x, int y, int flags) const
{
    if (!AdjustCoords(x, y, flags))
        return 0;
    const int bpp = m_format.GetBitsPerPixel();
    const uint8_t* row = GetRow(y);
    const int64_t bit = static_cast<int64_t>(x) * bpp;
    switch (bpp)
    {
    case 1:
    case 2:
    case 4:
        // Pixels fill a byte from its low bits upward. At 4 bits per pixel, x 3 starts at bit 12,
        // which is the upper half of byte 1.
        return (row[bit >> 3] >> (bit & 7)) & ((1u << bpp) - 1);
    case 8:
    case 16:
    case 24:
    case 32:
    {
        // Starting from zero matters for the narrower formats, as only bpp / 8 bytes are filled
        // in. Copying bytes also avoids reading a 24-bit pixel through a misaligned pointer.
        uint32_t v = 0;
        std::memcpy(&v, row + (bit >> 3), static_cast<size_t>(bpp / 8));
        return v;
    }
    default:
        return 0;
    }
}

uint64_t IxaImage::GetPixel64(int x, int y, int flags) const
{
    const int bytes = m_format.GetBytesPerPixel();
    if (bytes <= 4)
        return GetPixel(x, y, flags);
    // Wider pixels are handled only at 6 or 8 bytes; other sizes read as 0.
    if ((bytes != 6 && bytes != 8) || !AdjustCoords(x, y, flags))
        return 0;
    uint64_t v = 0;
    std::memcpy(&v, GetRow(y) + static_cast<int64_t>(x) * bytes, static_cast<size_t>(bytes));
    return v;
}

uint32_t IxaImage::GetPixelARGB32(int x, int y, int flags) const
{
    // Up to 32 bits the raw value fits GetPixel; wider pixels are read in full and then narrowed
    // to 8 bits per sample.
    if (m_format.GetBitsPerPixel() <= 32)
        return PixelToARGB32(GetPixel(x, y, flags), m_format);
    return static_cast<uint32_t>(ConvertPixel64(GetPixel64(x, y, flags), m_format, PF_ARGB32));
}

uint64_t IxaImage::GetPixelARGB64(int x, int y, int flags) const
{
    return ConvertPixel64(GetPixel64(x, y, flags), m_format, PF_ARGB64);
}

// Stores a raw value in the image's own format. A position outside is dropped unless BF_Wrap is
// set, since clamping would paint the edge pixels.
void IxaImage::SetPixel(int x, int y, uint32_t value, int flags)
{
    if (IsEmpty())
        return;
    const bool inside = static_cast<unsigned>(x) < static_cast<unsigned>(m_width) &&
                        static_cast<unsigned>(y) < static_cast<unsigned>(m_height);
    if (!inside && !(flags & BF_Wrap))
        return;
    AdjustCoords(x, y, flags);
    const int bpp = m_format.GetBitsPerPixel();
    uint8_t* row = GetRow(y);
    const int64_t bit = static_cast<int64_t>(x) * bpp;
    switch (bpp)
    {
    case 1:
    case 2:
    case 4:
    {
        const unsigned shift = static_cast<unsigned>(bit & 7);
        // The mask protects the neighbours in the same byte: at 2 bits per pixel, x 1 gives shift
        // 2 and mask 0x0C, and value bits beyond the mask are dropped.
        const unsigned mask = ((1u << bpp) - 1) << shift;
        uint8_t& b = row[bit >> 3];
        b = static_cast<uint8_t>((b & ~mask) | ((value << shift) & mask));
        break;
    }
    case 8:
    case 16:
    case 24:
    case 32:
        std::memcpy(row + (bit >> 3), &value, static_cast<size_t>(bpp / 8));
        break;
    default:
        break;
    }
}

void IxaImage::SetPixel64(int x, int y, uint64_t value, int flags)
{
    const int bytes = m_format.GetBytesPerPixel();
    if (bytes <= 4)
    {
        // The raw value is stored as it is; a detour through ARGB32 would drop
        // the low byte of 16-bit samples.
        SetPixel(x, y, static_cast<uint32_t>(value), flags);
        return;
    }
    if (IsEmpty() || (bytes != 6 && bytes != 8))
        return;
    const bool inside = static_cast<unsigned>(x) < static_cast<unsigned>(m_width) &&
                        static_cast<unsigned>(y) < static_cast<unsigned>(m_height);
    // This test must come before AdjustCoords, which would clamp an outside position onto the
    // edge.
    if (!inside && !(flags & BF_Wrap))
        return;
    AdjustCoords(x, y, flags);
    std::memcpy(GetRow(y) + static_cast<int64_t>(x) * bytes, &value, static_cast<size_t>(bytes));
}

void IxaImage::SetPixelARGB32(int x, int y, uint32_t argb, int flags)
{
    // The colour is converted to the image's format first, because both setters store raw values.
    if (m_format.GetBitsPerPixel() <= 32)
        SetPixel(x, y, ARGB32ToPixel(argb, m_format), flags);
    else
        SetPixel64(x, y, ConvertPixel64(argb, PF_ARGB32, m_format), flags);
}

void IxaImage::SetPixelARGB64(int x, int y, uint64_t argb64, int flags)
{
    SetPixel64(x, y, ConvertPixel64(argb64, PF_ARGB64, m_format), flags);
}
