// The source rows of a kernel resampler run read from an image accessor: in
// place where the accessor holds its rows in its format (an image in
// memory), with only the few pixels at the image's left and right edges,
// those beyond mapped by its edge rules, copied into small strips; otherwise
// copies of whole window rows through the accessor's line cache.
#pragma once

#include "resamplers/KernelResampleEngine.h"

#include "tessary/PixelFormat.h"

#include <cstdint>
#include <vector>

class ImageAccessor;

class AccessorRows
{
public:
    // Rows of source (not owned) for engine's window, read as reader.
    AccessorRows(ImageAccessor* source, const KernelResampleEngine& engine, const void* reader);

    // Source rows [first, first + count) as the engine reads them; null when
    // memory runs out.
    const KernelResampleEngine::SourceRows* Get(int32_t first, int32_t count);

private:
    // The rows in place with their edge strips; false when the accessor does
    // not hold every row whole in place.
    bool GetInPlace(int32_t first, int32_t count);

    ImageAccessor* m_source;
    const void* m_reader;
    PixelFormat m_format;
    int64_t m_bytesPerPixel;
    int32_t m_windowStart, m_windowSize, m_taps;
    int32_t m_insideStart, m_insideEnd; // window columns inside the image
    bool m_tryInPlace;
    KernelResampleEngine::SourceRows m_rows;
    std::vector<const void*> m_pointers; // rows, then left strips, then right strips
    std::vector<uint8_t> m_strips;
};
