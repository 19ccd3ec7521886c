// IxaImage: an image in memory, owning its pixel buffer or viewing someone
// else's; single-pixel access, drawing, blits and scaling between layouts.
#pragma once

#include "tessary/Geometry.h"
#include "tessary/PixelFormat.h"

#include <cstdint>

// Flag word of every drawing and copying operation (plain ints, so that modes
// and flags combine with |).
using BlitFlags = int;
constexpr int BF_ModeMask = 0x0F;    // combine mode, see the BM_ values
constexpr int BF_SourceAlpha = 0x10; // weight by the source's alpha (when it has one)
constexpr int BF_KernelMask = 0xE0;  // StretchBlit sampling kernel
constexpr int BF_KernelNearest = 0x00;
constexpr int BF_KernelLinear = 0x20;
constexpr int BF_KernelCubic = 0x40;   // cubic Lagrange
constexpr int BF_KernelBSpline = 0x60; // cubic B-spline (and above)
constexpr int BF_Wrap = 0x100;         // wrap coordinates outside the image instead of clamping
constexpr int BF_Filled = 0x200;       // filled shape
constexpr int BF_TransparencyShift = 12;
constexpr int BF_TransparencyMask = 0x1FF000; // transparency t: 0 opaque, 256 invisible

// Combine modes (bits 0-3 of the flags): result of colour c over pixel o.
constexpr int BM_Copy = 0;
constexpr int BM_AddClamp = 1;
constexpr int BM_SubClamp = 2; // o - c
constexpr int BM_Average = 3;
constexpr int BM_AddWrap = 4;
constexpr int BM_SubWrap = 5; // o - c
constexpr int BM_Or = 6;
constexpr int BM_And = 7;
constexpr int BM_Xor = 8;
constexpr int BM_Multiply = 9;
constexpr int BM_Min = 10;
constexpr int BM_Max = 11;

constexpr int BlitTransparency(int t)
{
    return (t << BF_TransparencyShift) & BF_TransparencyMask;
}

// Weight of a sampling kernel at a distance in 16.16 fixed point (1.0 = 16384).
int SamplingKernelWeight(int32_t distance, int flags);

class IxaImage
{
public:
    // Empty 0 x 0 image of format 21 ("32 bit RGB").
    IxaImage();
    explicit IxaImage(PixelFormat format);
    // Owning image through Create; check GetData() for allocation failure.
    IxaImage(int width, int height, PixelFormat format, int stride = 0);
    // View of external memory through Attach.
    IxaImage(void* data, int width, int height, PixelFormat format, int stride = 0);
    // View of another image's pixels; with makeCopy an own copy at once.
    IxaImage(const IxaImage& other, bool makeCopy);
    IxaImage(const IxaImage&) = delete;
    IxaImage& operator=(const IxaImage&) = delete;
    virtual ~IxaImage();

    // New owning image, or null when the buffer cannot be allocated.
    static IxaImage* New(int width, int height, PixelFormat format, int stride = 0);

    // Computed stride: rows padded to 4 bytes (1 byte below 8 bits per pixel);
    // 0 when the row would not fit a 32-bit stride.
    static int64_t ComputeStride(int64_t width, const PixelFormat& format);
    // Bytes of (width x bits per pixel + 7) / 8 for one row.
    static int64_t RowBytes(int64_t width, const PixelFormat& format);

    // (Re)allocates width x height (stride 0 = computed), keeping an owned
    // buffer of the same byte size. False when the size is refused (negative,
    // stride too small, larger than memory) or allocation fails; the image is
    // then empty. 0 x 0 empties the image and succeeds.
    bool Create(int width, int height, PixelFormat format, int stride = 0);
    // As Create with the current format and the computed stride.
    bool Create(int width, int height);
    // Becomes a view of external memory (stride 0 = computed); an owned buffer is
    // freed first. False (and empty) for negative sizes or a too small stride.
    bool Attach(void* data, int width, int height, PixelFormat format, int stride = 0);
    // Becomes a view of a rectangle of `source`, clipped to it. False (and empty)
    // when nothing remains or a sub-byte rectangle does not start on a byte.
    bool AttachSubImage(const IxaImage& source, int x, int y, int width, int height);
    // Creates (stride 0 = computed) and copies height rows from src (srcStride 0 = computed).
    bool CopyFrom(const void* src, int width, int height, PixelFormat format, int srcStride, int stride = 0);
    // A view with data copies its pixels into a buffer of its own; owning or empty
    // images are left alone. False when allocation fails (the image is then empty).
    bool MakeOwnCopy(int stride = 0);
    // New size and/or format keeping the picture: converted by Blit, or stretched by
    // StretchBlit with the sampling flags. On failure the old pixels stay.
    bool Reformat(int width, int height, PixelFormat format, int stride, int flags);
    bool Resize(int width, int height, int flags) { return Reformat(width, height, m_format, 0, flags); }
    bool SetFormat(PixelFormat format, int stride = 0)
    {
        return Reformat(m_width, m_height, format, stride, 0);
    }
    // Frees an owned buffer; 0 x 0 afterwards, format kept.
    void Clear();

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetStride() const { return m_stride; }
    const PixelFormat& GetFormat() const { return m_format; }
    uint8_t* GetData() const { return m_data; }
    uint8_t* GetRow(int y) const { return m_data + static_cast<int64_t>(y) * m_stride; }
    bool OwnsBuffer() const { return m_ownedBuffer != nullptr; }
    bool IsEmpty() const { return m_data == nullptr || m_width <= 0 || m_height <= 0; }
    int64_t GetByteSize() const { return static_cast<int64_t>(m_height) * m_stride; }
    IntRect GetRect() const { return IntRect(0, 0, m_width, m_height); }

    // Brings x, y inside the image: wrapped with BF_Wrap, clamped without.
    // False for an empty image.
    bool AdjustCoords(int& x, int& y, int flags) const;

    // Raw value of a pixel of 1 to 32 bits (0 for deeper layouts).
    uint32_t GetPixel(int x, int y, int flags = 0) const;
    // Raw value of any pixel up to 64 bits.
    uint64_t GetPixel64(int x, int y, int flags = 0) const;
    uint32_t GetPixelARGB32(int x, int y, int flags = 0) const;
    uint64_t GetPixelARGB64(int x, int y, int flags = 0) const;
    // Writes a raw value; outside positions are dropped unless BF_Wrap wraps them.
    void SetPixel(int x, int y, uint32_t value, int flags = 0);
    void SetPixel64(int x, int y, uint64_t value, int flags = 0);
    void SetPixelARGB32(int x, int y, uint32_t argb, int flags = 0);
    void SetPixelARGB64(int x, int y, uint64_t argb64, int flags = 0);
    // Draws one pixel with the combine mode, source alpha and transparency of the flags.
    void DrawPixel(int x, int y, uint32_t argb, int flags = 0);
    void DrawPixelARGB64(int x, int y, uint64_t argb64, int flags = 0);

    // Outline, or filled with BF_Filled. Shapes ignore the transparency field.
    void DrawRect(int x, int y, int width, int height, uint32_t argb, int flags = 0);
    // Ends in either order, both included.
    void DrawHLine(int x1, int x2, int y, uint32_t argb, int flags = 0);
    void DrawVLine(int x, int y1, int y2, uint32_t argb, int flags = 0);
    void Fill(uint32_t argb, int flags = 0);

    // Copies the rectangle `source` of this image to (x, y) of target, clipped to
    // both images, converting the layout; flags as BlitFlags.
    void Blit(const IntRect& source, IxaImage& target, int x, int y, int flags = 0) const;
    // Maps `source` onto width x height target pixels at (x, y): nearest pixel, or
    // the 4 x 4 kernel of the flags. Reads outside this image are clamped (wrapped
    // with BF_Wrap); the target rectangle is clipped.
    void StretchBlit(const FloatRect& source, IxaImage& target, int x, int y, int width, int height,
                     int flags = 0) const;
    // As StretchBlit when enlarging both ways, area averaging otherwise.
    void ScaleBlit(const FloatRect& source, IxaImage& target, int x, int y, int width, int height,
                   int flags = 0) const;
    void BlitTo(IxaImage& target, int x, int y, int flags = 0) const { Blit(GetRect(), target, x, y, flags); }
    void StretchTo(IxaImage& target, int x, int y, int width, int height, int flags = 0) const;
    void ScaleTo(IxaImage& target, int x, int y, int width, int height, int flags = 0) const;

    // Filtered sample at (x, y) in 16.16 with the kernel of the flags.
    uint32_t SampleARGB32(int64_t x, int64_t y, int flags) const;
    // The same in the image's own layout (16-bit samples filtered per sample).
    uint64_t Sample(int64_t x, int64_t y, int flags) const;
    // Average of an area given in 1/1024 pixel; 0 for an empty area.
    uint32_t AreaAverageARGB32(int64_t x, int64_t y, int64_t width, int64_t height) const;
    uint64_t AreaAverage64(int64_t x, int64_t y, int64_t width, int64_t height) const;
    // Adds the weighted channels (B, G, R, A) of one row span to sums; returns the weight added.
    int64_t AreaSumRowARGB32(int64_t x, int64_t width, int row, uint64_t sums[4]) const;
    int64_t AreaSumRow64(int64_t x, int64_t width, int row, uint64_t sums[4]) const;

private:
    void ResetFields();
    bool Allocate(int64_t bytes);

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    uint8_t* m_data = nullptr;
    PixelFormat m_format{PF_RGB32};
    void* m_ownedBuffer = nullptr;
};
