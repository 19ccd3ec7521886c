// Drawing the operated source into images, scaled in 20.12 fixed point or
// 1:1. The direct paths gather the sampled stored pixels and convert only
// those; the other paths read rows of the operated source as ARGB through
// the line cache and draw pixel by pixel.
#include "documents/amImage.h"

#include "OperatedSource.h"

#include "formats/ImageLine.h"
#include "tessary/IxaImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Draws the current image into a destination, either resampled or pixel for pixel. Both entry
// points first make the image current in the render format, then clip, and then list the source
// row and column for each destination pixel. If the flags allow, whole bands of those pixels are
// gathered and converted or blended directly. Otherwise ARGB rows come from the line cache and
// each pixel goes through DrawPixel, with a 4 x 4 kernel when scaling asks for one. Making the
// image current has to come first, since the later steps read the shared caches and the display
// format it sets.
constexpr int kNoDrawing = 0x100000;
// Twelve fraction bits: 4096 stands for one source pixel.
constexpr int kFixedShift = 12;
// Rows gathered at a time, which bounds the raw buffer: 40 rows are handled as 16, 16 and 8.
constexpr int kBand = 16;

// Rounds to the nearest 1/4096 with halves going up, so 0.5 gives 2048. The value must be finite,
// because converting NaN or infinity to an integer is undefined; RenderScaled checks this first.
int64_t ToFixed(float v)
{
    return int64_t(std::floor(double(v) * 4096 + 0.5));
}

bool IsFinite(const FloatRect& r)
{
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Grows the buffer but never shrinks it. The pointer holds until a later call has to grow the same
// buffer.
uint8_t* Scratch(std::vector<uint8_t>& buffer, size_t bytes)
{
    if (buffer.size() < bytes)
        buffer.resize(bytes);
    return buffer.data();
}

// The destination rectangle clipped to the image; false when nothing remains.
bool ClipToImage(const IxaImage& image, int x, int y, int width, int height, IntRect& clip)
{
    // Also keeps zero and negative sizes from reaching the divisions in RenderScaled.
    if (image.IsEmpty() || width <= 0 || height <= 0)
        return false;
    clip = IntRect(x, y, width, height) & image.GetRect();
    return clip.width > 0 && clip.height > 0;
}

// Operated-source pixels (cols[j], rows[i]) converted into rows of the
// destination rectangle, in the render format (which has the destination's
// layout apart from alpha), a band of rows at a time.
void DrawDirect(const OperatedSource& source, PixelFormat renderFormat, const std::vector<int>& rows,
                const std::vector<int>& cols, IxaImage& image, const IntRect& clip)
{
    std::vector<uint8_t> rawBuffer;
    const int width = int(cols.size());
    const size_t rawStride = source.LineBytes(width);
    uint8_t* raw = Scratch(rawBuffer, rawStride * kBand);
    const bool sameFormat = source.GetFormat() == renderFormat;
    // Bytes to the left edge of the clip: column 10 of a 24-bit image starts at byte 30. The
    // callers take this path only for formats of whole bytes.
    const size_t destOffset = size_t(clip.x) * size_t(image.GetFormat().GetBitsPerPixel() / 8);
    for (size_t first = 0; first < rows.size(); first += kBand)
    {
        const int band = int(std::min<size_t>(kBand, rows.size() - first));
        source.GatherGrid(rows.data() + first, band, cols.data(), width, raw, rawStride);
        for (int i = 0; i < band; ++i)
        {
            uint8_t* dest = image.GetRow(clip.y + int(first) + i) + destOffset;
            const uint8_t* row = raw + size_t(i) * rawStride;
            if (sameFormat)
                std::memcpy(dest, row, rawStride);
            else
                ConvertCachedLine(ImageLine(uint32_t(width), source.GetFormat(), const_cast<uint8_t*>(row)),
                                  renderFormat, dest);
        }
    }
}

// Colour bytes of a 24-bit destination pixel (format 19 is R, G, B; 20 is B,
// G, R) blended with an ARGB32 source pixel.
template <class Blend> void BlendOver(uint8_t* dest, uint32_t argb, bool rgbOrder, Blend blend)
{
    const uint32_t a = argb >> 24;
    const uint32_t r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
    dest[0] = uint8_t(blend(rgbOrder ? r : b, dest[0], a));
    dest[1] = uint8_t(blend(g, dest[1], a));
    dest[2] = uint8_t(blend(rgbOrder ? b : r, dest[2], a));
}

// The source pixels as ARGB32 blended over the 24-bit destination, a band of
// rows at a time.
template <class Blend>
void DrawAlphaOver(const OperatedSource& source, const std::vector<int>& rows, const std::vector<int>& cols,
                   IxaImage& image, const IntRect& clip, Blend blend)
{
    std::vector<uint8_t> rawBuffer, argbBuffer;
    const int width = int(cols.size());
    const size_t rawStride = source.LineBytes(width);
    uint8_t* raw = Scratch(rawBuffer, rawStride * kBand);
    // Holds a single row, since each row is blended before the next one is converted.
    auto* argb = reinterpret_cast<uint32_t*>(Scratch(argbBuffer, size_t(width) * 4));
    const bool rgbOrder = image.GetFormat() == PF_RGB24;
    for (size_t first = 0; first < rows.size(); first += kBand)
    {
        const int band = int(std::min<size_t>(kBand, rows.size() - first));
        source.GatherGrid(rows.data() + first, band, cols.data(), width, raw, rawStride);
        for (int i = 0; i < band; ++i)
        {
            ConvertCachedLine(ImageLine(uint32_t(width), source.GetFormat(), raw + size_t(i) * rawStride),
                              PF_ARGB32, argb);
            uint8_t* dest = image.GetRow(clip.y + int(first) + i) + size_t(clip.x) * 3;
            for (int j = 0; j < width; ++j)
                BlendOver(dest + size_t(j) * 3, argb[j], rgbOrder, blend);
        }
    }
}

// Rows of the operated source as ARGB32 over a span of columns, read through
// the line cache; the last four rows are kept.
class ArgbRows
{
public:
    // Both columns belong to the span: 5 to 9 makes five pixels. A caller subtracts the first
    // column from its index to reach a pixel in a row.
    ArgbRows(amImage& image, int firstColumn, int lastColumn)
        : m_image(image), m_first(firstColumn), m_count(lastColumn - firstColumn + 1)
    {
        // Sized once here, so the row pointers handed out are not moved by a later resize; only
        // their contents can be replaced.
        for (Slot& slot : m_slots)
            slot.pixels.resize(size_t(m_count));
    }

    // Rows ys[0..n) (inside the operated source, n at most 4) from the first
    // column on; rows asked together never evict each other.
    void Rows(const int* ys, int n, const uint32_t** out)
    {
        // Marks the slots that serve this request. A first pass finds the rows already held, and a
        // second fills the rest into unmarked slots. After rows 0 to 3, a request for 1 to 4 marks
        // three slots and reads only row 4, into the slot of row 0.
        bool used[4] = {false, false, false, false};
        for (int k = 0; k < n; ++k)
        {
            out[k] = nullptr;
            for (int s = 0; s < 4; ++s)
                if (m_slots[s].y == ys[k])
                {
                    out[k] = m_slots[s].pixels.data();
                    used[s] = true;
                }
        }
        for (int k = 0; k < n; ++k)
        {
            if (out[k])
                continue;
            int s = 0;
            // Finds a free slot each time: with at most four rows asked for, at most three slots
            // are marked while one is still missing.
            while (used[s])
                ++s;
            Fill(m_slots[s], ys[k]);
            used[s] = true;
            out[k] = m_slots[s].pixels.data();
            // Rows repeat where taps are clamped at an edge. For 0, 0, 0, 1 the first fill serves
            // three entries and row 1 takes a second slot.
            for (int later = k + 1; later < n; ++later)
                if (ys[later] == ys[k])
                    out[later] = out[k];
        }
    }
    // The pointer is good until another row is requested, which may reuse the slot.
    const uint32_t* Row(int y)
    {
        const uint32_t* row = nullptr;
        Rows(&y, 1, &row);
        return row;
    }

private:
    struct Slot
    {
        // No valid row is -1, so an unfilled slot never matches a request.
        int y = -1;
        std::vector<uint32_t> pixels;
    };
    amImage& m_image;
    int m_first, m_count;
    void Fill(Slot& slot, int y)
    {
        slot.y = y;
        // The line arrives in the display format that MakeCurrent set. When none is available the
        // row becomes transparent black, and it stays in its slot under this row number.
        const uint8_t* line = m_image.GetPixels(m_first, y, m_count);
        const PixelFormat format = m_image.GetDisplayPixelFormat();
        uint32_t* out = slot.pixels.data();
        if (!line)
            std::fill_n(out, m_count, 0u);
        else if (format == PF_ARGB32 || format == PF_RGB32)
        {
            // The render formats: the values as they are, made opaque without alpha.
            std::memcpy(out, line, size_t(m_count) * 4);
            // The fourth byte carries no alpha in this format and is forced to 255, so that later
            // blending sees opaque pixels.
            if (format == PF_RGB32)
                for (int i = 0; i < m_count; ++i)
                    out[i] |= 0xff000000u;
        }
        else
            for (int i = 0; i < m_count; ++i)
                out[i] = DisplayPixelToARGB(line, i, format);
    }

    Slot m_slots[4];
};

// Where a 20.12 position samples the operated source: the four taps around
// it (wrapped or clamped into [0, size)) with their kernel weights.
struct Taps
{
    int index[4];
    int weight[4];
};

// Splits the position into a whole pixel and a fraction widened from 12 to 16 bits. Position 6144
// is 1.5: base 1, fraction 32768, taps at pixels 0 to 3 with kernel distances -98304, -32768,
// 32768 and 98304. The size must be positive for the wrap and the clamp.
Taps MakeTaps(int64_t position, int size, int flags)
{
    Taps taps{};
    const int64_t base = position >> kFixedShift;
    const int32_t fraction = int32_t((position << 4) & 0xffff);
    for (int k = 0; k < 4; ++k)
    {
        int64_t i = base + k - 1;
        // With 10 pixels, index -1 wraps to 9 or clamps to 0. Adding the size before the second
        // remainder is needed because the remainder of a negative number is not positive.
        i = (flags & BF_Wrap) ? ((i % size) + size) % size : std::clamp<int64_t>(i, 0, size - 1);
        taps.index[k] = int(i);
        taps.weight[k] = SamplingKernelWeight((k - 1) * 65536 - fraction, flags);
    }
    return taps;
}

// The 4 x 4 kernel sample of the taps over four ARGB rows.
uint32_t SampleFiltered(const Taps& tx, const Taps& ty, const uint32_t* const rows[4], int firstColumn)
{
    int64_t sums[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            // A product of 2^18 after this shift counts as one: two weights of 16384 give 2^28,
            // shifted to 2^18, and a channel of 200 comes out as 200 after the final shift by 18.
            const int64_t w = (int64_t(tx.weight[j]) * ty.weight[i]) >> 10;
            if (w == 0)
                continue;
            const uint32_t p = rows[i][tx.index[j] - firstColumn];
            for (int c = 0; c < 4; ++c)
                sums[c] += w * int64_t((p >> (8 * c)) & 0xff);
        }
    uint32_t result = 0;
    for (int c = 0; c < 4; ++c)
    {
        const int64_t s = sums[c];
        // 0x3ffffff is the largest sum that still shifts to 255. Larger sums are cut to 255 and
        // negative ones, which negative weights can cause, to 0.
        const uint32_t v = s > 0x3ffffff ? 255u : s < 0 ? 0u : uint32_t(s >> 18);
        result |= v << (8 * c);
    }
    return result;
}

} // namespace

void amImage::RenderScaled(const FloatRect& sourceRect, IxaImage& image, int x, int y, int width, int height,
                           int flags)
{
    const PixelFormat renderFormat = GetRenderPixelFormat(image.GetFormat());
    // Comes before the kNoDrawing test, so a call that draws nothing still decodes the image and
    // makes it current.
    if (!MakeCurrent(renderFormat, true))
        return;
    IntRect clip;
    if ((flags & kNoDrawing) || !IsFinite(sourceRect) || !ClipToImage(image, x, y, width, height, clip))
        return;
    const wxSize size = GetSize();
    const OperatedSource source(*this);
    if (!source.IsValid())
        return;
    // Source distance per destination pixel, in 1/4096 and cut towards zero: 100 source pixels
    // over 300 give 409600 / 300 = 1365. A negative source size gives a negative step and so a
    // mirrored image.
    const int64_t stepX = ToFixed(sourceRect.width) / width, stepY = ToFixed(sourceRect.height) / height;
    // The part clipped off is skipped in the source too: with x at -10 and the clip at 0, sampling
    // starts ten steps in.
    const int64_t startX = ToFixed(sourceRect.x) + int64_t(clip.x - x) * stepX;
    const int64_t startY = ToFixed(sourceRect.y) + int64_t(clip.y - y) * stepY;
    // Takes the pixel the position falls in, without rounding, and clamps to the edge: 6143 lies
    // in pixel 1.
    const auto nearest = [](int64_t position, int limit)
    { return int(std::clamp<int64_t>(position >> kFixedShift, 0, limit - 1)); };
    std::vector<int> rows(size_t(clip.height)), cols(size_t(clip.width));
    for (int i = 0; i < clip.height; ++i)
        rows[size_t(i)] = nearest(startY + i * stepY, size.y);
    for (int j = 0; j < clip.width; ++j)
        cols[size_t(j)] = nearest(startX + j * stepX, size.x);

    const PixelFormat destFormat = image.GetFormat();
    const bool sourceAlpha = (flags & BF_SourceAlpha) && renderFormat.HasAlpha();
    // Direct copying is right only when no flag asks for filtering, a drawing mode, transparency
    // or source alpha, and when the formats differ at most in alpha.
    if (!(flags & (BF_KernelMask | BF_ModeMask | BF_TransparencyMask)) && !sourceAlpha &&
        renderFormat.GetBitsPerPixel() % 8 == 0 && renderFormat.MatchesIgnoringAlpha(destFormat))
        return DrawDirect(source, renderFormat, rows, cols, image, clip);
    // Tested before the kernel, so this path uses the nearest positions in rows and cols. The
    // shift divides by 256: a source byte of 255 at alpha 255 over 0 gives 65025 >> 8 = 254.
    if ((flags & BF_SourceAlpha) && renderFormat == PF_ARGB32 &&
        (destFormat == PF_RGB24 || destFormat == PF_BGR24))
        return DrawAlphaOver(source, rows, cols, image, clip,
                             [](uint32_t s, uint32_t d, uint32_t a) { return (s * a + d * (255 - a)) >> 8; });

    const bool kernel = (flags & BF_KernelMask) != 0;
    if (!kernel)
    {
        // The smallest column need not be the first, as a negative step runs through the source
        // backwards.
        const auto [low, high] = std::minmax_element(cols.begin(), cols.end());
        ArgbRows argb(*this, *low, *high);
        for (int i = 0; i < clip.height; ++i)
        {
            const uint32_t* row = argb.Row(rows[size_t(i)]);
            for (int j = 0; j < clip.width; ++j)
                image.DrawPixel(clip.x + j, clip.y + i, row[cols[size_t(j)] - *low], flags);
        }
        return;
    }
    std::vector<Taps> tapsX(size_t(clip.width));
    // Starts with the limits the wrong way round so that the first tap sets both. With wrapping,
    // taps on both edges widen the span to the whole row.
    int firstColumn = size.x - 1, lastColumn = 0;
    for (int j = 0; j < clip.width; ++j)
    {
        tapsX[size_t(j)] = MakeTaps(startX + j * stepX, size.x, flags);
        for (int index : tapsX[size_t(j)].index)
        {
            firstColumn = std::min(firstColumn, index);
            lastColumn = std::max(lastColumn, index);
        }
    }
    ArgbRows argb(*this, firstColumn, lastColumn);
    for (int i = 0; i < clip.height; ++i)
    {
        const Taps ty = MakeTaps(startY + i * stepY, size.y, flags);
        const uint32_t* taps[4];
        // All four rows are asked for in one call, which keeps them from evicting each other
        // before the row is drawn.
        argb.Rows(ty.index, 4, taps);
        for (int j = 0; j < clip.width; ++j)
            image.DrawPixel(clip.x + j, clip.y + i, SampleFiltered(tapsX[size_t(j)], ty, taps, firstColumn),
                            flags);
    }
}

void amImage::RenderRect(const IntRect& sourceRect, IxaImage& image, int x, int y, int flags)
{
    const PixelFormat renderFormat = GetRenderPixelFormat(image.GetFormat());
    if (!MakeCurrent(renderFormat, true))
        return;
    IntRect clip;
    if ((flags & kNoDrawing) || !ClipToImage(image, x, y, sourceRect.width, sourceRect.height, clip))
        return;
    const wxSize size = GetSize();
    // Only what lies inside the operated source is drawn.
    const IntRect visible = IntRect(int32_t(sourceRect.x + (clip.x - x)),
                                    int32_t(sourceRect.y + (clip.y - y)), clip.width, clip.height) &
                            IntRect(0, 0, size.x, size.y);
    if (visible.width <= 0 || visible.height <= 0)
        return;
    // Moves the destination by what was cut from the source: a source x of -5 drawn at 20 leaves
    // pixel 0 at column 25.
    clip = IntRect(int32_t(x + (visible.x - sourceRect.x)), int32_t(y + (visible.y - sourceRect.y)),
                   visible.width, visible.height);
    const OperatedSource source(*this);
    if (!source.IsValid())
        return;
    std::vector<int> rows(size_t(visible.height)), cols(size_t(visible.width));
    for (int i = 0; i < visible.height; ++i)
        rows[size_t(i)] = visible.y + i;
    for (int j = 0; j < visible.width; ++j)
        cols[size_t(j)] = visible.x + j;

    const PixelFormat destFormat = image.GetFormat();
    const bool sourceAlpha = (flags & BF_SourceAlpha) && renderFormat.HasAlpha();
    // Kernel flags are not looked at here, because nothing is scaled.
    if (!(flags & (BF_TransparencyMask | BF_ModeMask)) && !sourceAlpha &&
        renderFormat.GetBitsPerPixel() % 8 == 0 && renderFormat.MatchesIgnoringAlpha(destFormat))
        return DrawDirect(source, renderFormat, rows, cols, image, clip);
    // Full alpha takes the source byte unchanged. Otherwise the factors 255 - a and a + 1 add up
    // to 256, matching the shift: 200 over 100 at alpha 128 gives 38500 >> 8 = 150.
    if ((flags & BF_SourceAlpha) && renderFormat == PF_ARGB32 &&
        (destFormat == PF_RGB24 || destFormat == PF_BGR24))
        return DrawAlphaOver(source, rows, cols, image, clip,
                             [](uint32_t s, uint32_t d, uint32_t a)
                             { return a == 255 ? s : ((255 - a) * d + (a + 1) * s) >> 8; });

    // The span is exactly the visible columns, so index j in a row matches column j of the clip.
    ArgbRows argb(*this, visible.x, visible.x + visible.width - 1);
    for (int i = 0; i < visible.height; ++i)
    {
        const uint32_t* row = argb.Row(visible.y + i);
        for (int j = 0; j < visible.width; ++j)
            image.DrawPixel(clip.x + j, clip.y + i, row[j], flags);
    }
}
