// The test photograph as the runner's 8-bit pixels, for the tests that run
// real networks on it.
#pragma once

#include "renv/RealEsrganProcessor.h"

#include <string>

namespace esrgantest
{

// The PNG file at path as RGB; empty when it cannot be read.
EsrganPixels ReadPngPixels(const std::string& path);
// The w x h pixels of in from (x, y), which lie inside it.
EsrganPixels CropPixels(const EsrganPixels& in, int x, int y, int w, int h);

} // namespace esrgantest
