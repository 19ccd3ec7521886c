// WebP still images through libwebp and its demultiplexer, decoded whole into
// the scratch buffer: blue, green, red bytes (format 20), or with alpha
// (format 22) when the alpha flag is set; ICC profile, Exif and XMP kept.
#pragma once

#include "formats/FormatBase.h"

class WebPDecoder : public FormatDecoder
{
public:
    // Mode kCheckSignature: "RIFF" and "WEBP" in the first 12 bytes ("File
    // truncated", "Unknown header"). Other modes read the container: size,
    // format and ICC profile; kReadMetadata and up the metadata; kPrepareLines
    // the decoded image. Errors: "File read error".
    bool ReadHeader(int mode) override;
    bool StartDecoding() override { return true; }
    // Copies row index of the decoded image.
    bool ReadLineRaw(uint32_t index, ImageLine& line) override;

private:
    const uint8_t* m_rows = nullptr; // the scratch buffer once decoded
    uint64_t m_rowBytes = 0;
};
