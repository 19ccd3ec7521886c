// TIFF through libtiff (classic TIFF, not BigTIFF): grey, RGB, CMYK and Lab
// at 1 to 16 bits, 24- and 32-bit integer RGB and 32-bit integer and float
// grey (read as 16-bit samples), float RGB, alpha, libtiff's RGBA interface
// (one row of tiles or one strip at a time) for palette, YCbCr, tiled and
// planar files; the resolution
// from the tags or the Photoshop resources, the ICC profile and metadata;
// writing with LZW, Deflate or JPEG compression and the metadata embedded.
#pragma once

#include "formats/FileFormatCodec.h"
#include "formats/FormatBase.h"

#include <cstdint>
#include <memory>

struct TifClient;
class TifRgbaBands;
struct tiff;

class TifDecoder : public FormatDecoder
{
public:
    TifDecoder();
    ~TifDecoder() override;

    bool ReadHeader(int mode) override;
    bool StartDecoding() override;
    bool ReadLineRaw(uint32_t index, ImageLine& line) override;
    void OnClose(bool closeFile) override;

private:
    bool CheckSignature();
    void ReadResolution();
    bool PrepareLines();
    void CopyFromScanline(uint8_t* dst) const;
    void FixRow(uint8_t* row) const;
    void CloseTiff();

    std::unique_ptr<TifClient> m_client;
    tiff* m_tiff = nullptr;
    uint16_t m_photometric = 0;
    uint16_t m_samplesPerPixel = 1;
    uint16_t m_bitsPerSample = 1;
    uint16_t m_sampleFormat = 1;
    bool m_rgba = false; // read through libtiff's RGBA interface
    std::unique_ptr<TifRgbaBands> m_bands;
    uint8_t* m_scanline = nullptr; // the file's row when it is not the line's layout
};

// Accepts 16 formats: grey, RGB, RGBA, CMYK (with an extra channel) and Lab
// (with alpha), at 8 and 16 bits; any size. Compression, JPEG quality and
// byte order come from the save options.
class TifEncoder : public FormatEncoder
{
public:
    TifEncoder();
    ~TifEncoder() override;

    // Whether JPEG compression can be offered for the format (no alpha).
    static bool SupportsJpegCompression(PixelFormat format);

    int GetPixelFormatCount() const override;
    const PixelFormat* GetPixelFormats() const override;
    bool Begin() override;
    bool EncodeLine(ImageLine& line) override;
    void OnClose(bool closeFile) override;

private:
    bool SetTags();
    void WritePhotoshopResources();
    void WriteMetadata();
    void CloseTiff();

    std::unique_ptr<TifClient> m_client;
    tiff* m_tiff = nullptr;
};

// "TIFF - Tagged Image File Format", extensions "tif;tiff". Creating it
// installs libtiff's library-wide message handlers.
class TifCodec : public FileFormatCodecOf<TifDecoder, TifEncoder>
{
public:
    static FormatCodec* New();

private:
    TifCodec();
};
