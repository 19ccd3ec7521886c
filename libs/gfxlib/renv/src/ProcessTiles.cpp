// The tile loop. Tile (column i, row j) reads the source area starting at
// (i, j) x step; its result lands at (i, j) x tile size x scale, which with
// overlap 0 (step = tile size) stitches the tiles edge to edge.
#include "renv/RealEsrganProcessor.h"

#include "TileTransfer.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <stdexcept>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

bool Fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what;
    return false;
}

int Failed(std::string* error, const std::string& what)
{
    Fail(error, what);
    return -1;
}

// Runs the network once, timing it for the processor.
bool Infer(RealEsrganProcessor& processor, const inference::Tensor& in, inference::Tensor& out,
           std::string* error)
{
    const auto start = Clock::now();
    const bool ok = processor.GetSession()->Run(in, out, error);
    processor.AddInferenceTime(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    if (ok && out.c < 3)
        return Fail(error, "the network gives " + std::to_string(out.c) + " channels instead of 3");
    return ok;
}

// The network's result for one tile's planes, averaged over the eight
// orientations with test-time augmentation.
bool EnlargePlanes(RealEsrganProcessor& processor, const inference::Tensor& planes, inference::Tensor& result,
                   std::string* error)
{
    if (!processor.HasTestTimeAugmentation())
        return Infer(processor, planes, result, error);
    inference::Tensor variant;
    for (int k = 0; k < 8; ++k)
    {
        if (!Infer(processor, renv::Orient(planes, k), variant, error))
            return false;
        if (k == 0)
            result = inference::Tensor(variant.w, variant.h, 3);
        else if (variant.w != ((k & 4) ? result.h : result.w) || variant.h != ((k & 4) ? result.w : result.h))
            return Fail(error, "the network gives results of other sizes for turned tiles");
        renv::AddReoriented(variant, k, result);
    }
    for (float& v : result.data)
        v *= 0.125f;
    return true;
}

// The tile loop on a device that converts the tiles itself: each tile row
// goes up once with its context rows, every tile is converted, run and
// written into the row's band there, and the band comes back once. Work is
// waited for after every tile (for the progress report) only where a row
// has several.
// width x height is the input's own area inside the tiling's border.
int RunOnDevice(RealEsrganProcessor& processor, inference::ImageTileRunner& runner, const EsrganPixels& input,
                int width, int height, EsrganPixels& output, std::string* error, bool* aborted)
{
    const EsrganTiling t = processor.tiling;
    RealEsrganProgressFn progress = nullptr;
    void* progressContext = nullptr;
    GetRealEsrganProgress(progress, progressContext);
    const int step = t.Step();
    const int columns = (width + step - 1) / step, rows = (height + step - 1) / step;
    std::vector<uint8_t> band;
    for (int yi = 0; yi < rows; ++yi)
    {
        const auto start = Clock::now();
        const int tileHeight = std::min(yi * step + t.tileSize, height + t.extendY) - yi * step;
        const int y = yi * step + t.border; // in the input, border included
        const int top = std::max(0, y - t.prepadding),
                  bottom = std::min(input.height, y + tileHeight + t.prepadding);
        const int bandY = yi * t.tileSize * t.scale,
                  bandHeight = std::min(tileHeight * t.scale, output.height - bandY);
        band.resize(output.RowBytes() * size_t(bandHeight));
        bool ok = runner.BeginRow(input.Row(top), input.width, bottom - top, input.samples, output.width,
                                  bandHeight, error);
        bool stop = false;
        int done = 0;
        for (int xi = 0; ok && !stop && xi < columns; ++xi, ++done)
        {
            inference::ImageTile tile;
            tile.x = xi * step;
            tile.y = y - top;
            tile.width = std::min(tile.x + t.tileSize, width + t.extendX) - tile.x;
            tile.x += t.border;
            tile.height = tileHeight;
            tile.pad = t.prepadding;
            tile.bandX = xi * t.tileSize * t.scale;
            tile.columns = std::min(tile.width * t.scale, output.width - tile.bandX);
            tile.alphaX = std::max(0, tile.x - t.prepadding);
            tile.alphaY = std::max(0, y - t.prepadding) - top;
            tile.alphaWidth = std::min(input.width, tile.x + tile.width + t.prepadding) - tile.alphaX;
            tile.alphaHeight = std::min(input.height, y + tileHeight + t.prepadding) - top - tile.alphaY;
            ok = runner.RunTile(tile, columns > 1, error);
            stop =
                ok && progress && progress(float(yi * columns + xi) / float(columns * rows), progressContext);
        }
        ok = ok && runner.FinishRow(band.data(), error);
        processor.AddInferenceTime(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        if (!ok)
            return -1;
        // After a stop only the tiles done so far, as on the processor.
        const size_t written =
            std::min(output.RowBytes(), size_t(done) * size_t(t.tileSize * t.scale) * size_t(output.samples));
        for (int row = 0; row < bandHeight; ++row)
            std::copy_n(band.data() + size_t(row) * output.RowBytes(), written, output.Row(bandY + row));
        if (stop)
        {
            if (aborted)
                *aborted = true;
            return 0;
        }
    }
    return 0;
}

int Run(RealEsrganProcessor& processor, const EsrganPixels& input, EsrganPixels& output, std::string* error,
        bool* aborted)
{
    const EsrganTiling t = processor.tiling;
    if (!processor.IsLoaded())
        return Failed(error, "no network is loaded");
    // The input's own area, inside the border.
    const int width = input.width - 2 * t.border, height = input.height - 2 * t.border;
    if (!CheckEsrganTiling(width, height, t, error))
        return -1;
    int outWidth = 0, outHeight = 0;
    GetEsrganOutputSize(width, height, t, outWidth, outHeight);
    if (output.width != outWidth || output.height != outHeight || output.samples != input.samples)
        return Failed(error, "the output image has the wrong size");

    RealEsrganProgressFn progress = nullptr;
    void* progressContext = nullptr;
    GetRealEsrganProgress(progress, progressContext);
    const int step = t.Step();
    const int columns = (width + step - 1) / step, rows = (height + step - 1) / step;
    if (!processor.HasTestTimeAugmentation())
        if (const auto runner = processor.GetSession()->CreateImageTileRunner(t.scale))
            return RunOnDevice(processor, *runner, input, width, height, output, error, aborted);
    inference::Tensor planes, result, alpha;
    for (int yi = 0; yi < rows; ++yi)
        for (int xi = 0; xi < columns; ++xi)
        {
            renv::TileArea tile;
            tile.x = xi * step;
            tile.y = yi * step;
            tile.width = std::min(tile.x + t.tileSize, width + t.extendX) - tile.x;
            tile.height = std::min(tile.y + t.tileSize, height + t.extendY) - tile.y;
            tile.x += t.border;
            tile.y += t.border;
            renv::ReadTile(input, tile, t.prepadding, planes);
            if (!EnlargePlanes(processor, planes, result, error))
                return -1;
            if (result.w != planes.w * t.scale || result.h != planes.h * t.scale)
                return Failed(error, "the network enlarges a " + std::to_string(planes.w) + " x " +
                                         std::to_string(planes.h) + " tile to " + std::to_string(result.w) +
                                         " x " + std::to_string(result.h) + ", not by the scale " +
                                         std::to_string(t.scale));
            if (input.samples == 4)
                renv::EnlargeTileAlpha(input, tile, t.prepadding, t.scale, alpha);
            renv::WriteTile(result, alpha, t.prepadding * t.scale, xi * t.tileSize * t.scale,
                            yi * t.tileSize * t.scale, output);
            if (progress && progress(float(yi * columns + xi) / float(columns * rows), progressContext))
            {
                if (aborted)
                    *aborted = true;
                return 0;
            }
        }
    return 0;
}

} // namespace

int ProcessTiles(RealEsrganProcessor& processor, const EsrganPixels& input, EsrganPixels& output,
                 std::string* error, bool* aborted)
{
    if (aborted)
        *aborted = false;
    try
    {
        return Run(processor, input, output, error, aborted);
    }
    catch (const std::bad_alloc&)
    {
        return Failed(error, "not enough memory for the tiles");
    }
    catch (const std::length_error&)
    {
        return Failed(error, "a tile is too large");
    }
}
