// GIF files through the toolkit's GIF decoder: the first frame, as blue, green,
// red bytes (format 20), or with alpha (format 22) when it has a transparent
// colour.
#pragma once

#include "formats/FormatBase.h"

#include <memory>

class wxGIFDecoder;

class GifDecoder : public FormatDecoder
{
public:
    GifDecoder();
    ~GifDecoder() override;

    // Mode kCheckSignature: the "GIF" signature. Other modes walk the file
    // up to the end of its first image (refusing a damaged or implausibly
    // small one), set the size, and decode that image. Errors: "Unknown
    // header", "File truncated", "Unknown error".
    bool ReadHeader(int mode) override;
    bool StartDecoding() override { return true; }
    // Row index of the first frame through its palette; indices past the
    // palette give black.
    bool ReadLineRaw(uint32_t index, ImageLine& line) override;
    void OnClose(bool closeFile) override;

private:
    std::unique_ptr<wxGIFDecoder> m_gif;
    unsigned int m_frame = 0;
};

// One row of colour indices as B, G, R (or B, G, R, A with alpha) pixels from
// an R, G, B palette of colours entries; with alpha the transparent index
// gets alpha 0 and every other index 0xFF.
void UnpackGifRow(const uint8_t* indices, uint32_t width, const uint8_t* palette, uint32_t colours,
                  int transparentIndex, bool alpha, uint8_t* out);
