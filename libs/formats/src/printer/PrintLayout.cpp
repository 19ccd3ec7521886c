// Division of an image over a grid of pages, with centring, overlap and a
// tolerance that keeps a slightly too large image on one page.
#include "formats/PrintLayout.h"

#include <algorithm>

void PrintPageArray::Clear()
{
    std::vector<IntRect>().swap(m_items);
}

namespace {

struct Axis
{
    int count;  // pages along the axis
    int offset; // the image's offset into the printable extent
};

// One axis: printable extent r, image size s, offset o (< 0 centres), overlap v, tolerance t.
Axis LayOutAxis(int64_t r, int64_t s, int64_t o, int64_t v, int64_t t)
{
    int64_t count = 1;
    int64_t spare = r - s;
    const int64_t needed = s + std::max<int64_t>(o, 0);
    if (needed > r + t) {
        int64_t remaining = needed + v - r;
        count = 2;
        // Every further page moves on by r - v >= 1 pixels, so this ends.
        if (remaining > r + t) {
            const int64_t step = r - v;
            const int64_t more = (remaining - (r + t) + step - 1) / step;
            remaining -= more * step;
            count += more;
        }
        spare = r - remaining;
    }
    if (o < 0)
        o = spare / 2;
    return {static_cast<int>(count), static_cast<int>(o)};
}

} // namespace

bool ComputePrintLayout(PrintLayout& layout, IntPoint pageSize, IntRect printable, IntPoint imageSize,
                        IntPoint offset, IntPoint overlap, IntPoint tolerance)
{
    layout = PrintLayout();
    layout.pageSize = pageSize;
    layout.printable = printable;
    if (printable.width < 1 || printable.height < 1 || imageSize.x < 1 || imageSize.y < 1)
        return false;
    const int vx = std::clamp(overlap.x, 0, printable.width - 1);
    const int vy = std::clamp(overlap.y, 0, printable.height - 1);
    const Axis h = LayOutAxis(printable.width, imageSize.x, offset.x, vx, tolerance.x);
    const Axis v = LayOutAxis(printable.height, imageSize.y, offset.y, vy, tolerance.y);
    layout.columns = h.count;
    layout.rows = v.count;
    layout.columnSourceStart.SetCount(h.count);
    layout.columnSourceEnd.SetCount(h.count);
    layout.rowSourceStart.SetCount(v.count);
    layout.rowSourceEnd.SetCount(v.count);
    for (int j = 0; j < v.count; ++j) {
        for (int i = 0; i < h.count; ++i) {
            const int64_t sx = int64_t(i) * (printable.width - vx) - h.offset;
            const int64_t sy = int64_t(j) * (printable.height - vy) - v.offset;
            const int64_t x = std::max<int64_t>(sx, 0);
            const int64_t y = std::max<int64_t>(sy, 0);
            const int64_t w = std::min<int64_t>(printable.width + std::min<int64_t>(sx, 0), imageSize.x - x);
            const int64_t hgt = std::min<int64_t>(printable.height + std::min<int64_t>(sy, 0), imageSize.y - y);
            layout.columnSourceStart[i] = static_cast<int>(x);
            layout.columnSourceEnd[i] = static_cast<int>(x + w);
            layout.rowSourceStart[j] = static_cast<int>(y);
            layout.rowSourceEnd[j] = static_cast<int>(y + hgt);
            layout.sources.Add(IntRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                                       static_cast<int>(hgt)));
            layout.destinations.Add(IntRect(printable.x + (i == 0 ? h.offset : 0),
                                            printable.y + (j == 0 ? v.offset : 0), static_cast<int>(w),
                                            static_cast<int>(hgt)));
        }
    }
    return true;
}
