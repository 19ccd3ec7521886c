// Typed layers from description lines: each layer type reads its keys, checks
// their ranges and its blob counts, and sizes the weights it expects.
#pragma once

#include "ParamText.h"
#include "inference/Layers.h"

#include <string>

namespace inference::detail
{

// Fills layer.type, layer.name and layer.params (weights stay empty).
bool BuildLayer(const LayerLine& line, Layer& layer, std::string& error);

} // namespace inference::detail
