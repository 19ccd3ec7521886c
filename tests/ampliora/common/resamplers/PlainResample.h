// Test helper: runs the kernel engine over a plain interleaved image whose
// outside pixels follow an edge rule (by default the nearest edge pixel).
#pragma once

#include "resamplers/KernelResampleEngine.h"
#include "resamplers/WorkerGroup.h"

#include "gfxlib/ImageAccessor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Samples are stored row by row and pixel by pixel with no padding, so sample k of pixel (x, y) is
// at (y * width + x) * samples + k: with 4 pixels of 3 samples per row, sample 1 of (2, 1) is
// element 19. PlainResample below reads one such image through the engine's source callback and
// fills another through its row callback.
template <class T> struct PlainImage
{
    int width = 0, height = 0, samples = 1;
    std::vector<T> data;

    PlainImage() = default;
    PlainImage(int w, int h, int s, T fill = 0) : width(w), height(h), samples(s), data(size_t(w) * h * s, fill) {}
    // Coordinates are not checked, so callers must map them into the image first.
    T& At(int x, int y, int k) { return data[(size_t(y) * width + x) * samples + k]; }
    T At(int x, int y, int k) const { return data[(size_t(y) * width + x) * samples + k]; }
};

struct PlainRun
{
    // A negative width or height is replaced by that of the source image; the start stays as
    // given.
    double sourceX = 0, sourceY = 0, sourceWidth = -1, sourceHeight = -1; // -1: the whole image
    int threads = 1;
    bool simd = true;
    int edgeMode = kEdgeClamp;
    bool extent = false; // the engine is told the image's size and edge rule
    int alpha = -1;      // straight alpha in this sample
};

// The destination image, or an empty one (width 0) when the engine refused.
template <class T>
PlainImage<T> PlainResample(const ResampleKernel& kernel, const PlainImage<T>& src, int destWidth, int destHeight,
                            const PlainRun& run = {})
{
    KernelResampleEngine engine;
    const double sw = run.sourceWidth < 0 ? src.width : run.sourceWidth;
    const double sh = run.sourceHeight < 0 ? src.height : run.sourceHeight;
    // The default extents tell the engine nothing of the edge; the source callback below applies
    // the edge rule in both cases.
    const AxisExtent columns = run.extent ? AxisExtent{src.width, run.edgeMode} : AxisExtent{};
    const AxisExtent rows = run.extent ? AxisExtent{src.height, run.edgeMode} : AxisExtent{};
    if (!engine.Setup(kernel, run.sourceX, run.sourceY, sw, sh, destWidth, destHeight, src.samples, int(sizeof(T) * 8),
                      run.simd, columns, rows))
        return {};
    engine.SetAlphaSample(run.alpha);
    const ResampleAxis& h = engine.Horizontal();
    std::vector<std::vector<T>> window;
    std::vector<const void*> pointers;
    PlainImage<T> out(destWidth, destHeight, src.samples);
    WorkerGroup workers(run.threads);
    engine.Run(
        0,
        [&](int32_t first, int32_t count) -> const void* const* {
            // The window is overwritten on each call, so the pointers handed out hold only until
            // the engine asks for rows again.
            window.assign(count, std::vector<T>(size_t(h.windowSize) * src.samples));
            pointers.resize(count);
            for (int32_t i = 0; i < count; ++i)
            {
                // The engine may ask for rows above or below the image; the edge rule turns each
                // into a row index for At.
                const int y = MapEdgeCoordinate(first + i, src.height, run.edgeMode);
                // Window column c stands for source column windowStart + c, and windowStart can be
                // negative.
                for (int32_t c = 0; c < h.windowSize; ++c)
                {
                    const int x = MapEdgeCoordinate(h.windowStart + c, src.width, run.edgeMode);
                    for (int k = 0; k < src.samples; ++k)
                        window[i][size_t(c) * src.samples + k] = src.At(x, y, k);
                }
                pointers[i] = window[i].data();
            }
            return pointers.data();
        },
        [&](int row, const uint8_t* samples) {
            // The index counts samples of type T, while the length is in bytes.
            std::memcpy(&out.data[size_t(row) * destWidth * src.samples], samples, engine.GetDestRowBytes());
        },
        {}, &workers);
    return out;
}
