// One libFuzzer input through a decoder the way the application reads a file:
// probe, open, every row, close. Decoded images stay small so that inputs
// claiming huge sizes are refused instead of exhausting memory.
#pragma once

#include "formats/FormatBase.h"
#include "formats/FormatMessages.h"
#include "tessary/MemFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>

inline void FuzzDecoder(FormatDecoder* decoder, const uint8_t* data, size_t size)
{
    static const bool prepared = []
    {
        SetDecodeByteLimit(uint64_t(64) << 20);
        SetFormatReporting(false);
        return true;
    }();
    (void)prepared;
    std::unique_ptr<FormatDecoder> owned(decoder);
    IxaFilePtr file(MemFile::NewReadOnly(data, size));
    owned->AttachFile(file.get());
    owned->Probe();
    if (owned->Open())
    {
        ImageLine line(*owned->GetInfo());
        const uint32_t height = owned->GetInfo()->GetHeight();
        for (uint32_t y = 0; y < height && owned->ReadLine(line); ++y)
        {
        }
    }
    owned->Close();
}
