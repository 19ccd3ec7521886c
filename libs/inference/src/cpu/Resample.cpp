// Resizing and channel-to-space layers. Nearest sampling takes
// min(int(d x in/out), in - 1) with the factor as a float, as the layer
// defines it.
#include "Layers.h"
#include "Parallel.h"
#include "inference/Resize.h"

#include <algorithm>
#include <vector>

namespace inference::cpu
{

namespace
{

// Tabulates the source index of every output position along one axis, so that Interp does not work
// it out per pixel. A nonzero fixedOut takes the step from the two sizes, otherwise from the
// scale: 4 to 8 gives a step of 0.5 and the indexes 0, 0, 1, 1, 2, 2, 3, 3.
std::vector<int> NearestSources(int in, int out, int fixedOut, float scale)
{
    const float step = fixedOut ? float(in) / float(out) : 1.f / scale;
    std::vector<int> sources(static_cast<size_t>(out));
    for (int d = 0; d < out; ++d)
        sources[size_t(d)] = std::min(int(float(d) * step), in - 1);
    return sources;
}

} // namespace

void Interp(const InterpParams& p, const BlobView& in, const BlobView& out, ThreadPool& pool)
{
    const Shape& s = in.shape;
    const Shape& o = out.shape;
    if (p.type == ResizeType::Bicubic)
    {
        // ResizeBicubic takes a whole plane, so a unit of work is a channel here, not a band of
        // rows.
        pool.ParallelFor(s.c,
                         [&](int64_t c)
                         {
                             ResizeBicubic(in.planes[size_t(c)], s.w, s.h, in.rowStride,
                                           out.planes[size_t(c)], o.w, o.h, out.rowStride);
                         });
        return;
    }
    // Each axis decides for itself between a fixed size and a scale. The tables are finished
    // before the workers start and only read by them.
    const std::vector<int> xs = NearestSources(s.w, o.w, p.outputWidth, p.widthScale);
    const std::vector<int> ys = NearestSources(s.h, o.h, p.outputHeight, p.heightScale);
    ForEachRowBand(pool, o.c, o.h,
                   [&](int c, int y0, int y1)
                   {
                       for (int y = y0; y < y1; ++y)
                       {
                           const float* src = in.planes[size_t(c)] + ys[size_t(y)] * in.rowStride;
                           float* dst = out.planes[size_t(c)] + y * out.rowStride;
                           for (int x = 0; x < o.w; ++x)
                               dst[x] = src[xs[size_t(x)]];
                       }
                   });
}

// Spreads r x r input channels over one output channel: input pixel (x, y) fills the r x r block
// at (x * r, y * r).
void PixelShuffle(const PixelShuffleParams& p, const BlobView& in, const BlobView& out, ThreadPool& pool)
{
    const int r = p.factor;
    const int w = in.shape.w;
    // Bands count input rows. Row y writes output rows y * r to y * r + r - 1, so no two bands
    // write the same row.
    ForEachRowBand(pool, out.shape.c, in.shape.h,
                   [&](int oc, int y0, int y1)
                   {
                       for (int i = 0; i < r; ++i)
                           for (int j = 0; j < r; ++j)
                           {
                               // The modes differ in how input channels are grouped. With r = 2,
                               // three output channels, oc = 1, i = 1 and j = 0, mode 0 reads
                               // channel 6 and the other order reads channel 7.
                               const int ic =
                                   p.mode == 0 ? (oc * r + i) * r + j : (i * r + j) * out.shape.c + oc;
                               for (int y = y0; y < y1; ++y)
                               {
                                   const float* src = in.planes[size_t(ic)] + y * in.rowStride;
                                   float* dst = out.planes[size_t(oc)] + (y * r + i) * out.rowStride + j;
                                   for (int x = 0; x < w; ++x)
                                       dst[x * r] = src[x];
                               }
                           }
                   });
}

} // namespace inference::cpu
