// The WebP container read through libwebp's demultiplexer, and the decode of
// its still image into rows of blue, green, red (and alpha) bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct WebPContainer
{
    uint32_t width = 0; // canvas
    uint32_t height = 0;
    bool alpha = false;              // the alpha format flag
    bool animated = false;           // the animation format flag
    std::vector<uint8_t> iccProfile; // the first "ICCP" chunk, when the ICC flag is set
};

// Reads the container of a whole file held in memory. False when the
// demultiplexer refuses it (damaged, cut short or no WebP file at all).
bool ReadWebPContainer(const uint8_t* data, size_t size, WebPContainer& container);

// Decodes the file's image into height rows of stride bytes at rows (bytes
// in all): B, G, R, A per pixel with alpha, else B, G, R. False when libwebp
// fails, which includes an image whose size is not the canvas size and any
// animation.
bool DecodeWebPRows(const uint8_t* data, size_t size, bool alpha, uint8_t* rows, uint64_t bytes,
                    uint32_t stride);
