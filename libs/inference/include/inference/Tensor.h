// A planar float image, the form networks take and give: c planes of h rows
// of w samples each, rows and planes packed without gaps.
#pragma once

#include <cstddef>
#include <vector>

namespace inference
{

struct Tensor
{
    int w = 0, h = 0, c = 0;
    std::vector<float> data;

    Tensor() = default;
    // Zero-filled; throws std::length_error for sizes no buffer can hold.
    Tensor(int width, int height, int channels);

    bool Empty() const { return data.empty(); }
    size_t PlaneSize() const { return size_t(w) * size_t(h); }
    float* Plane(int channel) { return data.data() + size_t(channel) * PlaneSize(); }
    const float* Plane(int channel) const { return data.data() + size_t(channel) * PlaneSize(); }
    float& At(int channel, int y, int x) { return Plane(channel)[size_t(y) * size_t(w) + size_t(x)]; }
    float At(int channel, int y, int x) const { return Plane(channel)[size_t(y) * size_t(w) + size_t(x)]; }
};

} // namespace inference
