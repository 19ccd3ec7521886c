// Photoshop documents (PSD and PSB) through ImageMagick: the composite image in
// RGB, Lab or CMYK with an optional alpha channel, 8 or 16 bits per sample.
#pragma once

#include "psd/PsdCache.h"
#include "psd/PsdLayout.h"

#include "formats/FormatBase.h"

#include <memory>

class PsdDecoder : public FormatDecoder
{
public:
    // Mode kCheckSignature: "8BPS" ("File truncated", "Unknown header").
    // Other modes take the document from the shared cache (decoding it when
    // the file is not the cached one): size checked against the file's
    // header, layout, resolution and ICC profile; kReadMetadata and up the
    // metadata. Errors: ImageMagick's text, "Unknown image type".
    bool ReadHeader(int mode) override;
    bool StartDecoding() override { return true; }
    // Exports row index of the composite in the layout.
    bool ReadLineRaw(uint32_t index, ImageLine& line) override;
    // Lets go of the document; the cache keeps it for the next read.
    void OnClose(bool closeFile) override;

private:
    PsdDocumentPtr m_document;
    PsdLayout m_layout;
    std::unique_ptr<PsdRowReader> m_rows; // reads m_document's image
};
