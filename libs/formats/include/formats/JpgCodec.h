// JPEG through libjpeg: baseline and progressive files, grey, RGB and CMYK
// (inverted samples, as Adobe writes them), the resolution from JFIF or
// Exif, the ICC profile in APP2 markers, and the metadata written into the
// finished file.
#pragma once

#include "formats/FileFormatCodec.h"
#include "formats/FormatBase.h"

#include <memory>
#include <vector>

class JpegReader;
class JpegWriter;

class JpgDecoder : public FormatDecoder
{
public:
    JpgDecoder();
    ~JpgDecoder() override;

    bool ReadHeader(int mode) override;
    bool StartDecoding() override;
    bool ReadLineRaw(uint32_t index, ImageLine& line) override;
    void OnClose(bool closeFile) override;

private:
    bool CheckSignature();

    std::unique_ptr<JpegReader> m_reader;
    int64_t m_start = -1; // where the file's data begins
    bool m_started = false;
};

// Accepts formats 10, 19, CMYK 8-bit (lcms2 CMYK_8) and 23; at most 65500
// pixels a side. The quality is the save options' JPEG quality.
class JpgEncoder : public FormatEncoder
{
public:
    JpgEncoder();
    ~JpgEncoder() override;

    int GetPixelFormatCount() const override;
    const PixelFormat* GetPixelFormats() const override;
    bool SupportsLargeImages() const override;
    bool StoresIccProfile() const override;
    bool Begin() override;
    bool EncodeLine(ImageLine& line) override;
    // Closes the file itself and then lets the metadata library add the
    // metadata to it, when every row was written.
    void OnClose(bool closeFile) override;

private:
    void WriteMetadata(const String& path);

    std::unique_ptr<JpegWriter> m_writer;
    std::vector<uint8_t> m_cmykRow;
    bool m_cmyk = false;
};

// "JPEG - JFIF Compliant", extensions "jpg;jpeg;jpe;jfif;jif".
class JpgCodec : public FileFormatCodecOf<JpgDecoder, JpgEncoder>
{
public:
    // The factory passed to RegisterCodec.
    static FormatCodec* New();

private:
    JpgCodec();
};
