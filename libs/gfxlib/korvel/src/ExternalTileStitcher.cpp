/*
 * Puts lines of the enlarged picture together from overlapping tiles. StitchRow joins the tiles of
 * one row from left to right, and StitchLine calls it once, or twice where two tile rows overlap,
 * and then blends the two results. Setup has to come first, as it sets the grid, the pixel layout
 * and the blend ramps. The scratch lines are members, so one object can't stitch on two threads at
 * once.
 */
#include "korvel/ExternalTileStitcher.h"

#include "filters/BlendArithmetic.h"

#include "tessary/IxaImage.h"

#include <algorithm>
#include <cstring>

void ExternalTileStitcher::Setup(const ExternalTileGrid& grid, const PixelFormat& format)
{
    m_grid = grid;
    m_bytesPerPixel = format.GetBytesPerPixel();
    m_bytesPerSample = format.GetBitsPerSample() > 8 ? 2 : 1;
    m_samples = std::max(1, m_bytesPerPixel / m_bytesPerSample);
    // Over the overlap the grid really has, so that the last overlap column
    // reaches full weight.
    const int n = grid.overlap;
    m_ramp8.assign(size_t(n), 255);
    m_ramp16.assign(size_t(n), 65535);
    // Weights run from 0 to the maximum: with 64 columns, index 0 gives 0 and index 63 gives 255.
    // An overlap of one column keeps the full weight set above, which also avoids a division by
    // zero.
    for (int i = 0; i < n && n > 1; ++i)
    {
        m_ramp8[size_t(i)] = uint8_t(i * 255 / (n - 1));
        m_ramp16[size_t(i)] = uint16_t(int64_t(i) * 65535 / (n - 1));
    }
}

// x counts from the picture's left edge, tileLine from the tiles' top. tiles[0] is column first,
// and the array must reach through the last column touched, including the right-hand tile of an
// overlap.
void ExternalTileStitcher::StitchRow(int x, int width, int tileLine, int first, const IxaImage* const* tiles,
                                     uint8_t* destination)
{
    const int s = m_grid.step, v = m_grid.overlap;
    const size_t bpp = size_t(m_bytesPerPixel);
    const auto pixel = [&](int column, int offset)
    { return tiles[column - first]->GetRow(tileLine) + size_t(offset) * bpp; };
    // Each turn handles one blended or one plain stretch. With step 960 and overlap 64, x 900 and
    // width 200 give 60 pixels copied from tile 0, 64 blended and 76 copied from tile 1.
    for (int pos = x, end = x + width; pos < end;)
    {
        const int q = pos / s, m = pos % s;
        uint8_t* out = destination + size_t(pos - x) * bpp;
        // Column 0 has no left neighbour, so its first pixels are copied like plain ones.
        if (q > 0 && m < v)
        {
            // The overlap of columns q - 1 and q: the left tile fades into the right one.
            const int n = std::min(v - m, end - pos);
            if (m_bytesPerSample == 1)
                BlendLineMasked8(m_samples, m_samples, false, pixel(q - 1, s + m), pixel(q, m), out, n,
                                 kBlendNormal, m_ramp8.data() + m);
            else
                BlendLineMasked16(m_samples, m_samples, false,
                                  reinterpret_cast<const uint16_t*>(pixel(q - 1, s + m)),
                                  reinterpret_cast<const uint16_t*>(pixel(q, m)),
                                  reinterpret_cast<uint16_t*>(out), n, kBlendNormal, m_ramp16.data() + m);
            pos += n;
        }
        else
        {
            // Stops where the next tile begins, because that is where the next overlap starts.
            const int n = std::min(s - m, end - pos);
            std::memcpy(out, pixel(q, m), size_t(n) * bpp);
            pos += n;
        }
    }
}

void ExternalTileStitcher::StitchLine(int x, int y, int width, int first, const IxaImage* const* upper,
                                      const IxaImage* const* lower, uint8_t* destination)
{
    const int s = m_grid.step, v = m_grid.overlap;
    bool blend = false;
    const int row = m_grid.TileOf(y, blend);
    // Without a lower row the upper tiles still hold this line, since they extend past the step by
    // the overlap.
    if (!lower || !blend)
    {
        StitchRow(x, width, y - row * s, first, upper, destination);
        return;
    }
    const size_t bytes = size_t(width) * size_t(m_bytesPerPixel);
    m_upperLine.resize(bytes);
    m_lowerLine.resize(bytes);
    // p runs from 0 to v - 1, and v is at least 1 here because blend is set only inside an
    // overlap. The upper line's opacity falls with p: for v 64 from 255 at p 0 to 3 at p 63.
    const int p = y - (row + 1) * s; // line of the lower tile, inside the overlap
    StitchRow(x, width, y - row * s, first, upper, m_upperLine.data());
    StitchRow(x, width, p, first, lower, m_lowerLine.data());
    if (m_bytesPerSample == 1)
        BlendLineOpacity8(m_samples, m_samples, false, m_lowerLine.data(), m_upperLine.data(), destination,
                          width, kBlendNormal, (v - p) * 255 / v);
    else
        BlendLineOpacity16(m_samples, m_samples, false, reinterpret_cast<const uint16_t*>(m_lowerLine.data()),
                           reinterpret_cast<const uint16_t*>(m_upperLine.data()),
                           reinterpret_cast<uint16_t*>(destination), width, kBlendNormal,
                           int(int64_t(v - p) * 65535 / v));
}
