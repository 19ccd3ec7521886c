// Source regions of the tile generator's jobs.
#pragma once

#include "tessary/Geometry.h"

#include <memory>

class GfxFilter;
class ImageAccessor;
class IxaImage;

// A copy of rect of source in its current pixel format (alpha, when there
// is one, its last sample). Pixels outside the source are mirrored about its
// edge pixels, as the runner mirrors the edges of a whole image, and their
// alpha is that of the nearest edge pixel, as the runner's enlargement of
// alpha repeats the edges: tiles at the edges see the context an untiled
// enlargement sees. requester (when given) is the reader, and its abort flag
// and its host's abort test are asked after every line. Null when aborted
// (aborted is then set) or when memory runs out.
std::unique_ptr<IxaImage> ReadTileRegion(ImageAccessor* source, const IntRect& rect, GfxFilter* requester,
                                         bool& aborted);
