// GIF files through giflib: the first image, as blue, green, red bytes
// (format 20), or with alpha (format 22) when its graphic control block names
// a transparent colour.
#pragma once

#include "formats/FormatBase.h"

#include <array>
#include <memory>

struct GifFirstImage;

// The pixel of every colour index, as a little-endian B, G, R, A word: the
// palette's colours (an R, G, B table of colours entries), black past it;
// alpha 0 for the transparent index, 0xFF for every other.
using GifColourTable = std::array<uint32_t, 256>;
GifColourTable MakeGifColourTable(const uint8_t* palette, uint32_t colours, int transparentIndex);

class GifDecoder : public FormatDecoder
{
public:
    GifDecoder();
    ~GifDecoder() override;

    // Mode kCheckSignature: the "GIF" signature. Other modes read up to the
    // first image and set its size; kPrepareLines also decodes it (a file
    // that ends inside it opens with a warning, the missing rows black).
    // Errors: "Unknown header", "File truncated", or what is damaged.
    bool ReadHeader(int mode) override;
    bool StartDecoding() override { return true; }
    // Row index through the palette; indices past the palette give black,
    // rows the data never reached black (and transparent with alpha).
    bool ReadLineRaw(uint32_t index, ImageLine& line) override;
    void OnClose(bool closeFile) override;

private:
    std::unique_ptr<GifFirstImage> m_image; // once decoded
    GifColourTable m_colours{};
    int64_t m_start = -1;
};

// One row of colour indices as B, G, R (or B, G, R, A with alpha) pixels.
void UnpackGifRow(const uint8_t* indices, uint32_t width, const GifColourTable& table, bool alpha,
                  uint8_t* out);
