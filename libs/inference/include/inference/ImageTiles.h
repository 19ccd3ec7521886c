// The tile processing of 8-bit images on the device that runs a network, for
// back ends where moving planes of floats to and from the device would cost
// more than the conversions: a tile row's pixels go to the device once, each
// tile is turned into the network's input there (samples / 255, context
// mirrored about the edge pixel without repeating it), run, and written as
// bytes (x 255 + 0.5, saturated to 0..255) into the row's band of output
// pixels, which comes back once. With four samples the alpha of the tile
// and its context is enlarged bicubically on the device as well.
#pragma once

#include <cstdint>
#include <string>

namespace inference
{

// One tile of a row, in pixels of the uploaded rows.
struct ImageTile
{
    int x = 0, y = 0, width = 0, height = 0; // the tile itself
    int pad = 0;                             // context on every side
    int bandX = 0;                           // band column of the tile's first result pixel
    int columns = 0;                         // band columns written: at most width x scale
    // Four samples: the pixels enlarged for the alpha, the tile with the
    // part of its context inside the image; the alpha of the tile is the
    // matching part of the result.
    int alphaX = 0, alphaY = 0, alphaWidth = 0, alphaHeight = 0;
};

class ImageTileRunner
{
public:
    virtual ~ImageTileRunner() = default;
    // Uploads height rows of width pixels of samples (3 or 4: red, green,
    // blue and alpha) bytes, packed, and starts a band of bandWidth x
    // bandHeight pixels of the same samples.
    virtual bool BeginRow(const uint8_t* rows, int width, int height, int samples, int bandWidth,
                          int bandHeight, std::string* error) = 0;
    // Records one tile; with submit the work so far is run and waited for
    // (so that a caller can report progress or stop between tiles).
    virtual bool RunTile(const ImageTile& tile, bool submit, std::string* error) = 0;
    // Runs what is left and gives the band, bandWidth x bandHeight x samples
    // bytes, packed; bytes of columns no tile wrote are undefined.
    virtual bool FinishRow(uint8_t* band, std::string* error) = 0;
};

} // namespace inference
