// One libFuzzer input through a decoder the way the application reads a file:
// probe, open, every row, close. Decoded images stay small so that inputs
// claiming huge sizes are refused instead of exhausting memory.
#pragma once

#include "formats/FormatBase.h"
#include "formats/FormatMessages.h"
#include "tessary/MemFile.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// PNG chunks carry checksums that almost every mutation breaks, so the
// decoder would never get past the first chunk: they are made right again.
inline void FixPngChecksums(std::vector<uint8_t>& bytes)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0)
        return;
    for (size_t at = 8; at + 12 <= bytes.size();)
    {
        const uint32_t length =
            uint32_t(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
        if (length > bytes.size() - at - 12)
            return;
        const uint32_t crc = static_cast<uint32_t>(crc32(0, bytes.data() + at + 4, length + 4));
        uint8_t* out = bytes.data() + at + 8 + length;
        out[0] = uint8_t(crc >> 24), out[1] = uint8_t(crc >> 16), out[2] = uint8_t(crc >> 8),
        out[3] = uint8_t(crc);
        at += 12 + size_t(length);
    }
}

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
    std::vector<uint8_t> bytes(data, data + size);
    FixPngChecksums(bytes);
    IxaFilePtr file(MemFile::NewReadOnly(bytes.data(), bytes.size()));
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
