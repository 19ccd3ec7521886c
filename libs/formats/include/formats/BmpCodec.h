// Windows bitmaps with the system's own code: 12-, 40- and 56-byte headers,
// 1 to 32 bits per pixel with colour tables and bit fields, uncompressed rows
// read straight from the file and RLE8 decoded when opened; written
// uncompressed and bottom-up.
#pragma once

#include "formats/FileFormatCodec.h"
#include "formats/FormatBase.h"

#include <cstdint>
#include <memory>
#include <vector>

struct BmpHeader;

class BmpDecoder : public FormatDecoder
{
public:
    BmpDecoder();
    ~BmpDecoder() override;

    bool ReadHeader(int mode) override;
    bool StartDecoding() override;
    bool ReadLineRaw(uint32_t index, ImageLine& line) override;
    void OnClose(bool closeFile) override;

private:
    // Whether any pixel of a 32-bit file has a fourth byte other than 0.
    bool HasAlphaBytes();
    bool PrepareLines();

    std::unique_ptr<BmpHeader> m_header;
    std::vector<uint32_t> m_colorTable;
    uint8_t* m_pixels = nullptr; // the decoded image of an RLE8 file
    int64_t m_start = -1;        // where the file's data begins
};

// Accepts formats 10, 20, 21 and 22; stores the bottom row first. Refuses an
// image whose file would exceed the 4 GiB the headers can describe.
class BmpEncoder : public FormatEncoder
{
public:
    bool IsBottomUp() const override;
    int GetPixelFormatCount() const override;
    const PixelFormat* GetPixelFormats() const override;
    bool Begin() override;
    bool EncodeLine(ImageLine& line) override;
};

// "BMP - Windows Bitmap", extensions "bmp;dib".
class BmpCodec : public FileFormatCodecOf<BmpDecoder, BmpEncoder>
{
public:
    static FormatCodec* New();

private:
    BmpCodec();
};
