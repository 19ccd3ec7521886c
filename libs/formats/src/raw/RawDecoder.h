// Camera raw files through LibRaw, developed to 16-bit red, green, blue
// (format 24) with LibRaw's defaults; Exif and XMP kept without their
// orientation, since the developed pixels are already turned.
#pragma once

#include "mapping/FileMapping.h"
#include "raw/RawProcessor.h"

#include "formats/FormatBase.h"

#include <memory>

class RawDecoder : public FormatDecoder
{
public:
    RawDecoder();
    ~RawDecoder() override;

    // Every mode identifies the file with LibRaw (there is no signature of
    // its own); the file is held in memory until the development. Modes
    // above kCheckSignature set the developed size, kReadMetadata and up the
    // metadata. Errors: LibRaw's text (never in mode kCheckSignature).
    bool ReadHeader(int mode) override;
    bool StartDecoding() override { return true; }
    // The first read develops the whole image; rows are then copied.
    bool ReadLineRaw(uint32_t index, ImageLine& line) override;
    // Frees the developed image, the processor and the file's mapping.
    void OnClose(bool closeFile) override;

private:
    FileMapping m_mapping;
    std::unique_ptr<RawProcessor> m_raw;
    bool m_developed = false;
    bool m_failed = false;
};
