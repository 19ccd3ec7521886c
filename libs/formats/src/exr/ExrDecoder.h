// OpenEXR images through the library's RGBA interface, read line by line and
// widened from half floats to 32-bit float R, G, B, A (Little CMS type
// 0x44009C); the rest of the system converts them into its working formats.
#pragma once

#include "formats/FormatBase.h"

#include <ImfRgbaFile.h>

#include <memory>

class ExrIStream;

class ExrDecoder : public FormatDecoder
{
public:
    ExrDecoder();
    ~ExrDecoder() override;

    // Mode kCheckSignature: the magic number 76 2F 31 01 ("File truncated"
    // when fewer than 4 bytes; no message otherwise). Other modes open the
    // file and take the size from its data window. A library error is
    // reported with the library's text.
    bool ReadHeader(int mode) override;
    bool StartDecoding() override { return true; }
    // Reads row index (data window row min y + index) through a one-row buffer.
    bool ReadLineRaw(uint32_t index, ImageLine& line) override;
    void OnClose(bool closeFile) override;

private:
    std::unique_ptr<ExrIStream> m_stream;
    std::unique_ptr<Imf::RgbaInputFile> m_input;
    int m_minX = 0;
    int m_minY = 0;
    void* m_row = nullptr; // the scratch buffer, once the frame buffer points into it
};
