// Truevision TGA with the system's own code: true-colour, grey and
// colour-mapped files, uncompressed or run-length encoded, read whole when
// opened; written uncompressed, top row first.
#pragma once

#include "formats/FileFormatCodec.h"
#include "formats/FormatBase.h"

#include <cstdint>

class TgaDecoder : public FormatDecoder
{
public:
    bool ReadHeader(int mode) override;
    bool StartDecoding() override;
    bool ReadLineRaw(uint32_t index, ImageLine& line) override;

private:
    uint8_t* m_pixels = nullptr; // the decoded image
    int64_t m_start = -1;        // where the file's data begins
};

// Accepts formats 10, 20, 21 and 22; at most 65500 pixels a side.
class TgaEncoder : public FormatEncoder
{
public:
    int GetPixelFormatCount() const override;
    const PixelFormat* GetPixelFormats() const override;
    bool SupportsLargeImages() const override;
    bool Begin() override;
    bool EncodeLine(ImageLine& line) override;
};

// "TGA - Truevision Targa", extensions "tga;targa;tpic;vda;icb;vst".
class TgaCodec : public FileFormatCodecOf<TgaDecoder, TgaEncoder>
{
public:
    static FormatCodec* New();

private:
    TgaCodec();
};
