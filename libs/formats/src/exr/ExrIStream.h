// OpenEXR's input stream over a base-library stream, so that the OpenEXR
// library reads exactly the bytes the decoder was given (files on disk and
// in memory alike).
#pragma once

#include <ImfIO.h>

class IxaFile;

class ExrIStream : public Imf::IStream
{
public:
    // Reads file (not owned); positions are file offsets.
    explicit ExrIStream(IxaFile* file);

    // Reads n bytes; throws Iex::InputExc when the file ends first. True
    // while bytes remain after them.
    bool read(char c[], int n) override;
    uint64_t tellg() override;
    // Throws Iex::InputExc when the position cannot be reached.
    void seekg(uint64_t pos) override;

private:
    IxaFile* m_file;
};
