// Splitting plane-by-plane work over the workers: units of one channel and a
// band of rows, enough of them for the workers to even out.
#pragma once

#include "ThreadPool.h"

#include <algorithm>

namespace inference::cpu
{

// Calls rows(channel, y0, y1) over all channels and rows.
template <class F> void ForEachRowBand(ThreadPool& pool, int channels, int height, const F& rows)
{
    const int perChannel =
        std::clamp(4 * pool.GetThreadCount() / std::max(channels, 1), 1, std::max(height, 1));
    pool.ParallelFor(int64_t(channels) * perChannel,
                     [&](int64_t unit)
                     {
                         const int c = int(unit / perChannel), band = int(unit % perChannel);
                         rows(c, int(int64_t(height) * band / perChannel),
                              int(int64_t(height) * (band + 1) / perChannel));
                     });
}

} // namespace inference::cpu
