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

// The tiles of an input's own area (inside the tiling's border) and the
// progress report they go to.
struct TileGrid
{
    EsrganTiling t;
    int width = 0, height = 0; // the own area
    int columns = 0, rows = 0;
    RealEsrganProgressFn progress = nullptr;
    void* progressContext = nullptr;

    // Tile (xi, yi) in the input, border included; the last tile of a row
    // (column) reaches up to extendX (extendY) into the border.
    renv::TileArea Tile(int xi, int yi) const
    {
        renv::TileArea tile;
        tile.x = xi * t.Step();
        tile.y = yi * t.Step();
        tile.width = std::min(tile.x + t.tileSize, width + t.extendX) - tile.x;
        tile.height = std::min(tile.y + t.tileSize, height + t.extendY) - tile.y;
        tile.x += t.border;
        tile.y += t.border;
        return tile;
    }
    // Reports progress once tile (xi, yi) is done; true when the run is to
    // stop.
    bool Report(int xi, int yi) const
    {
        return progress && progress(float(yi * columns + xi) / float(columns * rows), progressContext);
    }
};

// The tile loop on a device that converts the tiles itself: each tile row
// goes up once with its context rows, every tile is converted, run and
// written into the row's band there, and the band comes back once. Work is
// waited for after every tile (for the progress report) only where a row
// has several.
int RunOnDevice(RealEsrganProcessor& processor, inference::ImageTileRunner& runner, const TileGrid& grid,
                const EsrganPixels& input, EsrganPixels& output, std::string* error, bool* aborted)
{
    const EsrganTiling& t = grid.t;
    std::vector<uint8_t> band;
    for (int yi = 0; yi < grid.rows; ++yi)
    {
        const auto start = Clock::now();
        const renv::TileArea rowArea = grid.Tile(0, yi);
        const int y = rowArea.y, tileHeight = rowArea.height;
        const int top = std::max(0, y - t.prepadding),
                  bottom = std::min(input.height, y + tileHeight + t.prepadding);
        const int bandY = yi * t.tileSize * t.scale,
                  bandHeight = std::min(tileHeight * t.scale, output.height - bandY);
        band.resize(output.RowBytes() * size_t(bandHeight));
        bool ok = runner.BeginRow(input.Row(top), input.width, bottom - top, input.samples, output.width,
                                  bandHeight, error);
        bool stop = false;
        int done = 0;
        for (int xi = 0; ok && !stop && xi < grid.columns; ++xi, ++done)
        {
            const renv::TileArea area = grid.Tile(xi, yi);
            inference::ImageTile tile;
            tile.x = area.x;
            tile.y = y - top;
            tile.width = area.width;
            tile.height = tileHeight;
            tile.pad = t.prepadding;
            tile.bandX = xi * t.tileSize * t.scale;
            tile.columns = std::min(tile.width * t.scale, output.width - tile.bandX);
            tile.alphaX = std::max(0, tile.x - t.prepadding);
            tile.alphaY = std::max(0, y - t.prepadding) - top;
            tile.alphaWidth = std::min(input.width, tile.x + tile.width + t.prepadding) - tile.alphaX;
            tile.alphaHeight = std::min(input.height, y + tileHeight + t.prepadding) - top - tile.alphaY;
            ok = runner.RunTile(tile, grid.columns > 1, error);
            stop = ok && grid.Report(xi, yi);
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
    TileGrid grid;
    grid.t = processor.tiling;
    const EsrganTiling& t = grid.t;
    if (!processor.IsLoaded())
        return Failed(error, "no network is loaded");
    grid.width = input.width - 2 * t.border;
    grid.height = input.height - 2 * t.border;
    if (!CheckEsrganTiling(grid.width, grid.height, t, error))
        return -1;
    int outWidth = 0, outHeight = 0;
    GetEsrganOutputSize(grid.width, grid.height, t, outWidth, outHeight);
    if (output.width != outWidth || output.height != outHeight || output.samples != input.samples)
        return Failed(error, "the output image has the wrong size");

    GetRealEsrganProgress(grid.progress, grid.progressContext);
    const int step = t.Step();
    grid.columns = (grid.width + step - 1) / step;
    grid.rows = (grid.height + step - 1) / step;
    if (!processor.HasTestTimeAugmentation())
        if (const auto runner = processor.GetSession()->CreateImageTileRunner(t.scale))
            return RunOnDevice(processor, *runner, grid, input, output, error, aborted);
    inference::Tensor planes, result, alpha;
    for (int yi = 0; yi < grid.rows; ++yi)
        for (int xi = 0; xi < grid.columns; ++xi)
        {
            const renv::TileArea tile = grid.Tile(xi, yi);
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
            if (grid.Report(xi, yi))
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
