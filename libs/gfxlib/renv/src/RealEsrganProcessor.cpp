/*
 * Holds the tiling arithmetic, the pixel buffer's constructor, the process-wide progress callback
 * and the loading of a network into a session. CheckEsrganTiling has to accept a tiling before
 * GetEsrganOutputSize is used, since the latter divides by the step and narrows to int without
 * checks. Both rest on the same helpers, so the size that is checked is the size that is returned.
 */
#include "renv/RealEsrganProcessor.h"

#include "inference/Network.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace
{

// Guards the callback and its context as a pair, so that a run cannot get one without the other.
std::mutex g_progressLock;
RealEsrganProgressFn g_progress = nullptr;
void* g_progressContext = nullptr;

// Rounds up, in 64 bits so that the sum cannot overflow: size 100 and step 48 give 147 / 48 = 3
// tiles.
int64_t TileCount(int size, int step)
{
    return (int64_t(size) + step - 1) / step;
}

// Source pixels of the last tile of a row or column of size pixels.
int64_t LastTileExtent(int size, int extend, const EsrganTiling& tiling)
{
    // For size 100, tile size 64 and step 48 the third tile starts at 96 and holds 4 pixels, or 16
    // with an extension of 12.
    const int64_t before = (TileCount(size, tiling.Step()) - 1) * tiling.Step();
    return std::min<int64_t>(tiling.tileSize, int64_t(size) + extend - before);
}

// Every tile but the last is written whole at a pitch of the tile size.
int64_t OutputExtent(int size, int extend, const EsrganTiling& tiling)
{
    // In that example, without extension and at scale 2, the output is (2 * 64 + 4) * 2 = 264
    // pixels.
    const int64_t tiles = TileCount(size, tiling.Step());
    return ((tiles - 1) * tiling.tileSize + LastTileExtent(size, extend, tiling)) * tiling.scale;
}

// A tile whose area is cut by the edge of the input leaves, in overlap mode,
// a gap before the last tile unless that one holds at least the overlap.
bool CoversWithoutGaps(int size, int extend, const EsrganTiling& tiling)
{
    // With overlap 16 the second tile starts at 48 and is cut at 100, leaving 52 of its 64 pixels,
    // and the last tile's 4 are below 16. An extension of 12 makes the second tile whole and the
    // last one 16, which passes.
    return tiling.overlap == 0 || TileCount(size, tiling.Step()) < 2 ||
           LastTileExtent(size, extend, tiling) >= tiling.overlap;
}

} // namespace

EsrganPixels::EsrganPixels(int width, int height, int samples)
{
    // Tested before the casts below, where a negative size would become a huge one.
    if (width < 0 || height < 0 || (samples != 3 && samples != 4))
        throw std::length_error("invalid image size");
    data.assign(size_t(width) * size_t(height) * size_t(samples), 0);
    this->width = width;
    this->height = height;
    this->samples = samples;
}

void GetEsrganOutputSize(int width, int height, const EsrganTiling& tiling, int& outWidth, int& outHeight)
{
    outWidth = int(OutputExtent(width, tiling.extendX, tiling));
    outHeight = int(OutputExtent(height, tiling.extendY, tiling));
}

bool CheckEsrganTiling(int width, int height, const EsrganTiling& tiling, std::string* error)
{
    const auto fail = [&](const std::string& what)
    {
        if (error)
            *error = what;
        return false;
    };
    if (tiling.scale < 1 || tiling.tileSize < 1 || tiling.prepadding < 0)
        return fail("scale and tile size must be positive");
    // An overlap as large as the tile would leave no step forward, and TileCount divides by the
    // step.
    if (tiling.overlap < 0 || tiling.overlap >= tiling.tileSize)
        return fail("the overlap must be at least 0 and below the tile size " +
                    std::to_string(tiling.tileSize));
    if (width < 1 || height < 1)
        return fail("the image is empty");
    // A border is optional, but once there is a border or an extension it must hold both context
    // and extension: prepadding 10 and extension 6 need at least 16.
    const int reach = std::max(tiling.extendX, tiling.extendY);
    if (tiling.border < 0 || tiling.extendX < 0 || tiling.extendY < 0 ||
        ((tiling.border > 0 || reach > 0) && tiling.border < tiling.prepadding + reach))
        return fail("the border of " + std::to_string(tiling.border) +
                    " pixels does not hold the context and extensions the tiles read");
    // A quarter of the int range, so that a row's width times four samples still fits an int.
    constexpr int64_t kMax = std::numeric_limits<int>::max() / 4;
    if (OutputExtent(width, tiling.extendX, tiling) > kMax ||
        OutputExtent(height, tiling.extendY, tiling) > kMax)
        return fail("the enlarged image would be too large");
    if (!CoversWithoutGaps(width, tiling.extendX, tiling) ||
        !CoversWithoutGaps(height, tiling.extendY, tiling))
        return fail("with overlap " + std::to_string(tiling.overlap) + " and tile size " +
                    std::to_string(tiling.tileSize) + " the tiles of a " + std::to_string(width) + " x " +
                    std::to_string(height) + " image leave gaps: the last tile of a row or column " +
                    "must hold at least the overlap");
    return true;
}

void SetRealEsrganProgress(RealEsrganProgressFn callback, void* context)
{
    std::lock_guard<std::mutex> lock(g_progressLock);
    g_progress = callback;
    g_progressContext = context;
}

// The tile loop's copy of the report, taken once per run.
void GetRealEsrganProgress(RealEsrganProgressFn& callback, void*& context)
{
    std::lock_guard<std::mutex> lock(g_progressLock);
    callback = g_progress;
    context = g_progressContext;
}

RealEsrganProcessor::RealEsrganProcessor(inference::Backend& backend, int device, bool testTimeAugmentation)
    : m_backend(backend), m_device(device), m_tta(testTimeAugmentation)
{
}

bool RealEsrganProcessor::Load(const char* param, size_t paramLength, const uint8_t* weights,
                               size_t weightsLength, std::string* error)
{
    // Dropped first, so that a failed load does not leave an earlier network in use.
    m_session.reset();
    inference::Network network;
    if (!network.LoadParam(param, paramLength, error) || !network.LoadModel(weights, weightsLength, error))
        return false;
    m_session = m_backend.Prepare(network, m_device, inference::SessionOptions(), error);
    return m_session != nullptr;
}
