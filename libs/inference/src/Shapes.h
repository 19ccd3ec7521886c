// Blob shapes for one input, worked out and checked before any work, and the
// last layer that reads each blob: what every back end plans a run by.
#pragma once

#include "inference/Layers.h"

#include <cstddef>
#include <string>
#include <vector>

namespace inference::detail
{

struct Shape
{
    int c = 0, h = 0, w = 0;
    bool operator==(const Shape&) const = default;
};

// The bytes a back end stores a blob of that shape in; 0 when it could not.
using BlobBytes = size_t (*)(const Shape& shape);

// One shape per blob, layer by layer from the input's. A network that does
// not fit its input, or a blob beyond maxBytes, fails with the layer named.
bool InferShapes(const std::vector<Layer>& layers, int blobCount, const Shape& input, BlobBytes bytes,
                 size_t maxBytes, std::vector<Shape>& shapes, std::string& error);

// Per blob the index of the last layer reading it; the layer that makes a
// blob nobody reads; the layer count for the output blob, which outlives all.
std::vector<int> LastUses(const std::vector<Layer>& layers, int blobCount, int outputBlob);

} // namespace inference::detail
