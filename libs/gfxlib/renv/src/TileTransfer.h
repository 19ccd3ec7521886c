// Moving one tile between the 8-bit images and the network's planes: what the
// pre- and post-processing shaders of a GPU implementation do, as functions.
#pragma once

#include "renv/RealEsrganProcessor.h"

#include "inference/Tensor.h"

namespace renv
{

// A tile of the input in source pixels.
struct TileArea
{
    int x = 0, y = 0, width = 0, height = 0;
};

// The network input of a tile: its area widened by pad on every side, the
// colour samples / 255 as three planes; pixels outside the image are
// mirrored about the edge pixel, which is not repeated.
void ReadTile(const EsrganPixels& input, const TileArea& tile, int pad, inference::Tensor& planes);

// The alpha of the tile enlarged by scale, as a plane of width x scale by
// height x scale: bicubic over the tile with up to pad pixels of real context
// on each side, so that tiles give the same values as the whole image would.
void EnlargeTileAlpha(const EsrganPixels& input, const TileArea& tile, int pad, int scale,
                      inference::Tensor& alpha);

// Writes the network output of a tile without its border of pad x scale
// pixels at (x, y) of output, clipped to it: samples x 255 + 0.5, saturated
// to 0..255; alpha (4 samples) from the enlarged alpha plane.
void WriteTile(const inference::Tensor& result, const inference::Tensor& alpha, int border, int x, int y,
               EsrganPixels& output);

// Orientation k (0..7) of test-time augmentation: bit 0 mirrors left to
// right, bit 1 top to bottom, bit 2 then swaps rows and columns. Gives the
// planes in that orientation.
inference::Tensor Orient(const inference::Tensor& planes, int k);
// Adds the planes of a result in orientation k, turned back, to sum.
void AddReoriented(const inference::Tensor& result, int k, inference::Tensor& sum);

} // namespace renv
