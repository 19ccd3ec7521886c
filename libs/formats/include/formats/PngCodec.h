// PNG through libpng: every colour type and bit depth of the format,
// interlaced images, the physical pixel size and the ICC profile, and the
// save options' compression level.
#pragma once

#include "formats/FileFormatCodec.h"
#include "formats/FormatBase.h"

#include <memory>

class PngReader;
class PngWriter;

class PngDecoder : public FormatDecoder
{
public:
    PngDecoder();
    ~PngDecoder() override;

    bool ReadHeader(int mode) override;
    bool StartDecoding() override;
    bool ReadLineRaw(uint32_t index, ImageLine& line) override;
    void OnClose(bool closeFile) override;

private:
    bool PrepareLines();

    std::unique_ptr<PngReader> m_reader;
    int64_t m_start = -1;       // where the file's data begins
    uint8_t* m_image = nullptr; // the whole image of an interlaced file
    uint64_t m_rowBytes = 0;
};

// Accepts formats 10, 11, 12, 13, 19, 20, 22, 25 and 27, any size.
class PngEncoder : public FormatEncoder
{
public:
    PngEncoder();
    ~PngEncoder() override;

    int GetPixelFormatCount() const override;
    const PixelFormat* GetPixelFormats() const override;
    bool StoresIccProfile() const override;
    bool Begin() override;
    bool EncodeLine(ImageLine& line) override;
    void OnClose(bool closeFile) override;

private:
    std::unique_ptr<PngWriter> m_writer;
};

// "PNG - Portable Network Graphics", extensions "png;ping".
class PngCodec : public FileFormatCodecOf<PngDecoder, PngEncoder>
{
public:
    // The factory passed to RegisterCodec.
    static FormatCodec* New();

private:
    PngCodec();
};
