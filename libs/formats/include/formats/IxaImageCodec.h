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

// "IxaImage", extension "ixaimage".
class IxaImageCodec : public PseudoFormatCodec
{
public:
    // The factory passed to RegisterCodec.
    static FormatCodec* New();

    FormatDecoder* NewDecoder() const override;
    FormatEncoder* NewEncoder() const override;

private:
    IxaImageCodec();
};
