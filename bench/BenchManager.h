// Threaded runs of one filter kind for the benchmarks (FilterKindRun.h),
// timed into fresh output images.
#pragma once

#include "FilterKindRun.h"

#include "gfxlib/IxaImageAccessor.h"
#include "gfxlib/MultiThreadGfxFilterManager.h"

#include "tessary/IxaImage.h"

#include <benchmark/benchmark.h>

namespace bench
{

// The timed loop of a run over a width x height image in format: a fresh
// destination image each iteration, as previews and saves fill them.
inline void RunIntoFreshImages(benchmark::State& state, MultiThreadGfxFilterManager& manager, int width,
                               int height, const PixelFormat& format)
{
    for (auto _ : state)
    {
        IxaImage output(width, height, format);
        IxaImageAccessor destination(&output, 1);
        if (!manager.Run(0, &destination, IntRect(0, 0, width, height), false))
        {
            state.SkipWithError(manager.GetRunError().c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

} // namespace bench
