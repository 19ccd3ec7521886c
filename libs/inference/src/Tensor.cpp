/*
 * Builds a zero-filled float tensor, throwing length_error for negative or oversized dimensions
 * before anything is allocated.
 */
#include "inference/Tensor.h"

#include <limits>
#include <stdexcept>

namespace inference
{

Tensor::Tensor(int width, int height, int channels)
{
    if (width < 0 || height < 0 || channels < 0)
        throw std::length_error("negative tensor size");
    const size_t plane = size_t(width) * size_t(height);
    if (channels != 0 && plane > std::numeric_limits<size_t>::max() / sizeof(float) / size_t(channels))
        throw std::length_error("tensor too large");
    // Allocates first, so the sides are set only once the storage exists.
    data.assign(plane * size_t(channels), 0.f);
    w = width;
    h = height;
    c = channels;
}

} // namespace inference
