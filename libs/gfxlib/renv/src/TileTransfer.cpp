/*
 * Cuts padded tiles out of 8-bit images as float planes and puts enlarged tiles back as bytes.
 * Colour goes through ReadTile, the network and WriteTile; alpha bypasses the network through
 * EnlargeTileAlpha and joins in WriteTile. Orient and AddReoriented are a pair: a result made from
 * turned planes is turned back while it is summed.
 */
#include "TileTransfer.h"

#include "gfxlib/ImageAccessor.h"
#include "inference/Resize.h"

#include <algorithm>
#include <vector>

namespace renv
{

namespace
{

// NaN and everything below 0 give 0.
inline uint8_t ToByte(float v)
{
    // Adding 0.5 makes the cast round to nearest: 0.5 gives 127.5 + 0.5 = 128.
    const float f = v * 255.f + 0.5f;
    return f >= 255.f ? uint8_t(255) : f > 0.f ? uint8_t(f) : uint8_t(0);
}

// Byte offsets of the mirrored positions start .. start + count - 1 in a line
// of size pixels.
std::vector<size_t> MirroredOffsets(int start, int count, int size, size_t pitch)
{
    // pitch is the step between positions in bytes: the samples per pixel for columns, the row
    // length for rows.
    std::vector<size_t> offsets(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        offsets[size_t(i)] = size_t(MapEdgeCoordinate(start + i, size, kEdgeMirror)) * pitch;
    return offsets;
}

inline int Flip(int i, int size, bool flip)
{
    return flip ? size - 1 - i : i;
}

} // namespace

void ReadTile(const EsrganPixels& input, const TileArea& tile, int pad, inference::Tensor& planes)
{
    const int w = tile.width + 2 * pad, h = tile.height + 2 * pad;
    planes = inference::Tensor(w, h, 3);
    // Mirroring is worked out once per column and row, so the pixel loop only adds offsets. In a
    // wide enough image, a tile at x = 0 with pad 10 starts at position -10, which mirrors to 10.
    const auto columns = MirroredOffsets(tile.x - pad, w, input.width, size_t(input.samples));
    const auto rows = MirroredOffsets(tile.y - pad, h, input.height, input.RowBytes());
    constexpr float k1by255 = 1.f / 255.f;
    for (int y = 0; y < h; ++y)
    {
        const uint8_t* row = input.data.data() + rows[size_t(y)];
        float* r = planes.Plane(0) + size_t(y) * size_t(w);
        float* g = planes.Plane(1) + size_t(y) * size_t(w);
        float* b = planes.Plane(2) + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
        {
            const uint8_t* p = row + columns[size_t(x)];
            r[x] = float(p[0]) * k1by255;
            g[x] = float(p[1]) * k1by255;
            b[x] = float(p[2]) * k1by255;
        }
    }
}

void EnlargeTileAlpha(const EsrganPixels& input, const TileArea& tile, int pad, int scale,
                      inference::Tensor& alpha)
{
    // Unlike in ReadTile, the context is cut off at the image edge, not mirrored, so it can be
    // narrower on one side.
    const int x0 = std::max(0, tile.x - pad), x1 = std::min(input.width, tile.x + tile.width + pad);
    const int y0 = std::max(0, tile.y - pad), y1 = std::min(input.height, tile.y + tile.height + pad);
    const int w = x1 - x0, h = y1 - y0;
    inference::Tensor context(w, h, 1);
    for (int y = 0; y < h; ++y)
    {
        // Alpha is the fourth byte, so input must have 4 samples per pixel.
        const uint8_t* p = input.Row(y0 + y) + size_t(x0) * 4 + 3;
        float* out = context.Plane(0) + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x, p += 4)
            out[x] = float(*p) * (1.f / 255.f);
    }
    inference::Tensor enlarged(w * scale, h * scale, 1);
    inference::ResizeBicubic(context.Plane(0), w, h, w, enlarged.Plane(0), enlarged.w, enlarged.h,
                             enlarged.w);
    alpha = inference::Tensor(tile.width * scale, tile.height * scale, 1);
    // Skips the enlarged context: a tile at x = 100 with pad 10 and scale 4 has x0 = 90, so dx is
    // 40; at x = 0 nothing was added and dx is 0.
    const int dx = (tile.x - x0) * scale, dy = (tile.y - y0) * scale;
    for (int y = 0; y < alpha.h; ++y)
        std::copy_n(enlarged.Plane(0) + size_t(y + dy) * size_t(enlarged.w) + size_t(dx), alpha.w,
                    alpha.Plane(0) + size_t(y) * size_t(alpha.w));
}

void WriteTile(const inference::Tensor& result, const inference::Tensor& alpha, int border, int x, int y,
               EsrganPixels& output)
{
    const int w = std::min(result.w - 2 * border, output.width - x);
    const int h = std::min(result.h - 2 * border, output.height - y);
    const int spp = output.samples;
    for (int row = 0; row < h; ++row)
    {
        const size_t in = size_t(row + border) * size_t(result.w) + size_t(border);
        const float* r = result.Plane(0) + in;
        const float* g = result.Plane(1) + in;
        const float* b = result.Plane(2) + in;
        uint8_t* out = output.Row(y + row) + size_t(x) * size_t(spp);
        for (int i = 0; i < w; ++i, out += spp)
        {
            out[0] = ToByte(r[i]);
            out[1] = ToByte(g[i]);
            out[2] = ToByte(b[i]);
        }
        if (spp == 4)
        {
            // The alpha plane has no border, so it is indexed from row 0, not from border.
            const float* a = alpha.Plane(0) + size_t(row) * size_t(alpha.w);
            out = output.Row(y + row) + size_t(x) * 4 + 3;
            for (int i = 0; i < w; ++i, out += 4)
                *out = ToByte(a[i]);
        }
    }
}

inference::Tensor Orient(const inference::Tensor& planes, int k)
{
    const bool flipX = k & 1, flipY = k & 2, transpose = k & 4;
    // With k = 5, planes 3 wide and 2 high come out 2 wide and 3 high, and row 0, column 0 of out
    // takes row 0, column 2.
    inference::Tensor out(transpose ? planes.h : planes.w, transpose ? planes.w : planes.h, planes.c);
    for (int c = 0; c < planes.c; ++c)
        for (int y = 0; y < out.h; ++y)
            for (int x = 0; x < out.w; ++x)
                out.At(c, y, x) = transpose
                                      ? planes.At(c, Flip(x, planes.h, flipY), Flip(y, planes.w, flipX))
                                      : planes.At(c, Flip(y, planes.h, flipY), Flip(x, planes.w, flipX));
    return out;
}

void AddReoriented(const inference::Tensor& result, int k, inference::Tensor& sum)
{
    // The inverse of Orient: under transpose x picks the row and y the column. sum must have the
    // size of the unturned result; values are added to what it holds.
    const bool flipX = k & 1, flipY = k & 2, transpose = k & 4;
    for (int c = 0; c < sum.c; ++c)
        for (int y = 0; y < sum.h; ++y)
            for (int x = 0; x < sum.w; ++x)
                sum.At(c, y, x) += transpose ? result.At(c, Flip(x, sum.w, flipX), Flip(y, sum.h, flipY))
                                             : result.At(c, Flip(y, sum.h, flipY), Flip(x, sum.w, flipX));
}

} // namespace renv
