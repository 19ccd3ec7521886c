/*
 * Copies a rectangle out of a source image, filling the parts that lie beyond the source's edges.
 * Columns are mapped once into runs that can be copied as blocks; each region row then reads one
 * source line over the needed columns and scatters it by those runs. With alpha, a second pass
 * over the row replaces the mirrored alpha outside the source.
 */
#include "TileRegion.h"

#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"

#include "tessary/IxaImage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

// A run of region columns whose source columns follow one another.
struct ColumnRun
{
    int to;     // first region column
    int from;   // its source column
    int length; // columns
};

// Mirrored columns run backwards and cannot be merged, so they end up as runs of one. For x = -2
// and width = 5, mapped to source columns 2, 1, 0, 1, 2, the runs are {0, 2, 1}, {1, 1, 1} and {2,
// 0, 3}, with low = 0 and high = 2.
std::vector<ColumnRun> MapColumns(int x, int width, int sourceWidth, int& low, int& high)
{
    std::vector<ColumnRun> runs;
    low = sourceWidth;
    high = -1;
    for (int i = 0; i < width; ++i)
    {
        const int c = MapEdgeCoordinate(x + i, sourceWidth, kEdgeMirror);
        low = std::min(low, c);
        high = std::max(high, c);
        if (!runs.empty() && runs.back().from + runs.back().length == c)
            ++runs.back().length;
        else
            runs.push_back({i, c, 1});
    }
    return runs;
}

bool Aborted(GfxFilter* requester)
{
    return requester &&
           (requester->IsAborted() || (requester->GetHost() && requester->GetHost()->IsAborted()));
}

} // namespace

std::unique_ptr<IxaImage> ReadTileRegion(ImageAccessor* source, const IntRect& rect, GfxFilter* requester,
                                         bool& aborted)
{
    // Cleared before the early returns: null with aborted false means an empty source or rect, or
    // no image.
    aborted = false;
    const int sourceWidth = source->GetWidth(), sourceHeight = source->GetHeight();
    const PixelFormat format = source->GetPixelFormat();
    if (sourceWidth < 1 || sourceHeight < 1 || rect.width < 1 || rect.height < 1)
        return nullptr;
    std::unique_ptr<IxaImage> region(IxaImage::New(rect.width, rect.height, format));
    if (!region)
        return nullptr;
    const size_t bpp = size_t(format.GetBytesPerPixel());
    int low = 0, high = 0;
    const std::vector<ColumnRun> runs = MapColumns(rect.x, rect.width, sourceWidth, low, high);
    // Alpha outside is the edge's alpha, as the runner's enlargement of alpha
    // repeats the edge of a whole image (the last sample is alpha in the
    // working formats).
    const bool alpha = format.HasAlpha();
    const size_t alphaBytes = size_t(std::max(1, format.GetBitsPerSample() / 8));
    // The alpha pass indexes the span by edge columns, which mirroring may not touch. A rect of 4
    // columns at x = -8 in a wide source maps to columns 8 to 5, yet its alpha comes from column
    // 0, so low must drop from 5 to 0.
    low = std::min(low, std::clamp(rect.x, 0, sourceWidth - 1));
    high = std::max(high, std::clamp(rect.x + rect.width - 1, 0, sourceWidth - 1));
    std::vector<uint8_t> span(size_t(high - low + 1) * bpp), edge(alpha ? span.size() : 0);
    for (int j = 0; j < rect.height; ++j)
    {
        const int y = MapEdgeCoordinate(rect.y + j, sourceHeight, kEdgeMirror);
        const int edgeY = std::clamp(rect.y + j, 0, sourceHeight - 1);
        source->ReadLine(low, y, high - low + 1, span.data(), requester);
        uint8_t* row = region->GetRow(j);
        for (const ColumnRun& r : runs)
            std::memcpy(row + size_t(r.to) * bpp, span.data() + size_t(r.from - low) * bpp,
                        size_t(r.length) * bpp);
        if (alpha)
        {
            const bool rowOutside = edgeY != rect.y + j;
            if (rowOutside)
                source->ReadLine(low, edgeY, high - low + 1, edge.data(), requester);
            // For a row inside the source, y and edgeY agree and the line already read serves;
            // outside, span holds the mirrored line.
            const uint8_t* edgeRow = rowOutside ? edge.data() : span.data();
            for (int i = 0; i < rect.width; ++i)
            {
                const int x = rect.x + i, edgeX = std::clamp(x, 0, sourceWidth - 1);
                if (rowOutside || edgeX != x)
                    std::memcpy(row + size_t(i) * bpp + bpp - alphaBytes,
                                edgeRow + size_t(edgeX - low) * bpp + bpp - alphaBytes, alphaBytes);
            }
        }
        if (Aborted(requester))
        {
            aborted = true;
            return nullptr;
        }
    }
    return region;
}
