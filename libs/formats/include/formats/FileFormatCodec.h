// Base of the codecs of real file formats: a fixed description and
// extension list, probed and offered in the file dialogs, with decoder and
// encoder factories.
#pragma once

#include "formats/FormatCodec.h"

class FileFormatCodec : public FormatCodec
{
public:
    String GetDescription() const override;
    String GetExtensions() const override;

protected:
    FileFormatCodec(const char* description, const char* extensions);

private:
    const char* m_description;
    const char* m_extensions;
};

// A file format read by Decoder and written by Encoder (default-constructed).
template <class Decoder, class Encoder> class FileFormatCodecOf : public FileFormatCodec
{
public:
    FormatDecoder* NewDecoder() const override { return new Decoder(); }
    FormatEncoder* NewEncoder() const override { return new Encoder(); }

protected:
    using FileFormatCodec::FileFormatCodec;
};
