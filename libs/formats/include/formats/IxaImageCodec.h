// The in-memory image pseudo format: a target for resize output kept in an
// IxaImage. Its encoder only serves the choice of the output pixel format; the
// resize job captures the lines itself.
#pragma once

#include "formats/FormatBase.h"
#include "formats/FormatCodec.h"

// Reads nothing: the header read fails, a line read succeeds untouched.
class IxaImageDecoder : public FormatDecoder
{
public:
    bool ReadHeader(int mode) override;
    bool StartDecoding() override;
    bool ReadLineRaw(uint32_t index, ImageLine& line) override;
};

// Accepts formats 19, 20, 21, 22 and any size; writes nothing.
class IxaImageEncoder : public FormatEncoder
{
public:
    int GetPixelFormatCount() const override;
    const PixelFormat* GetPixelFormats() const override;
    bool Begin() override;
    bool EncodeLine(ImageLine& line) override;
};

// "IxaImage", extension "ixaimage"; pseudo (never probed, not in dialogs).
class IxaImageCodec : public FormatCodec
{
public:
    // The factory passed to RegisterCodec.
    static FormatCodec* New();

    bool IsPseudo() const override;
    String GetDescription() const override;
    FormatDecoder* NewDecoder() const override;
    FormatEncoder* NewEncoder() const override;
    String GetExtensions() const override;
};
