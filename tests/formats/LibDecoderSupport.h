// What the tests of the library-backed decoders share: a whole image decoded
// line by line through a codec, test pixels whose neighbours differ, and the
// bounded mutation pass.
#pragma once

#include "formats/FormatBase.h"
#include "formats/FormatCodec.h"
#include "formats/ImageInfo.h"
#include "formats/ImageLine.h"
#include "tessary/IxaFile.h"

#include "MessageRecorder.h"
#include "TestCodecs.h"
#include "TestSample.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace fmttest
{

struct DecodedImage
{
    bool opened = false;
    bool allRows = false; // every row was read
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat format; // of pixels
    std::vector<uint8_t> pixels;
    hv::ImageInfo info;
};

// Opens a decoder of codec on file and reads every row, in the decoder's own
// format or in wanted when that is given.
inline DecodedImage DecodeFile(const FormatCodec& codec, IxaFile* file, PixelFormat wanted = PixelFormat())
{
    DecodedImage out;
    FormatDecoder* decoder = CreateDecoder(&codec, file);
    if (!decoder)
        return out;
    out.opened = decoder->Open();
    if (out.opened)
    {
        out.info = *decoder->GetInfo();
        out.width = out.info.GetWidth();
        out.height = out.info.GetHeight();
        out.format = wanted.IsValid() ? wanted : out.info.GetPixelFormat();
        ImageLine line(out.width, out.format);
        const uint64_t rowBytes = line.GetByteWidth();
        out.pixels.resize(rowBytes * out.height);
        out.allRows = true;
        for (uint32_t y = 0; y < out.height && out.allRows; ++y)
        {
            out.allRows = decoder->ReadLine(line);
            if (out.allRows)
                std::memcpy(out.pixels.data() + y * rowBytes, line.GetData(), rowBytes);
        }
    }
    DeleteDecoder(decoder);
    return out;
}

inline DecodedImage DecodeBytes(const FormatCodec& codec, const std::string& bytes,
                                PixelFormat wanted = PixelFormat())
{
    IxaFilePtr file = MemoryStream(bytes);
    return DecodeFile(codec, file.get(), wanted);
}

// Whether the decoder's signature check accepts bytes.
inline bool ProbeBytes(const FormatCodec& codec, const std::string& bytes)
{
    IxaFilePtr file = MemoryStream(bytes);
    FormatDecoder* decoder = CreateDecoder(&codec, file.get());
    const bool accepted = decoder && decoder->Probe();
    DeleteDecoder(decoder);
    return accepted;
}

// One mutant of seed: random bytes changed, a cut, a run set to 0x00 or 0xFF
// (size and count fields), or bytes inserted or removed.
inline std::string Mutate(std::string bytes, std::mt19937& rng)
{
    if (bytes.empty())
        return bytes;
    const size_t pos = rng() % bytes.size();
    switch (rng() % 4)
    {
    case 0:
        for (uint32_t i = 1 + rng() % 8; i > 0; --i)
            bytes[rng() % bytes.size()] = static_cast<char>(rng());
        break;
    case 1:
        bytes.resize(pos);
        break;
    case 2:
    {
        const char fill = (rng() & 1) ? '\xFF' : '\0';
        for (size_t i = pos; i < bytes.size() && i < pos + 1 + rng() % 4; ++i)
            bytes[i] = fill;
        break;
    }
    default:
        if (rng() & 1)
            bytes.erase(pos, 1 + rng() % 16);
        else
            bytes.insert(pos, std::string(1 + rng() % 16, static_cast<char>(rng())));
        break;
    }
    return bytes;
}

// Decodes mutants of seed through codec, at most maxMutants and for about
// seconds. Every mutant either decodes whole or fails with an error reported;
// a decoded one has a size. Returns how many mutants ran.
inline int FuzzDecoder(const FormatCodec& codec, const std::string& seed, int maxMutants, double seconds,
                       uint32_t rngSeed)
{
    MessageRecorder messages;
    std::mt19937 rng(rngSeed);
    const auto start = std::chrono::steady_clock::now();
    int run = 0;
    for (; run < maxMutants; ++run)
    {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed.count() > seconds)
            break;
        const std::string mutant = Mutate(seed, rng);
        messages.errors.clear();
        const DecodedImage image = DecodeBytes(codec, mutant);
        if (image.opened && image.allRows)
        {
            EXPECT_GT(image.width, 0u) << "mutant " << run;
            EXPECT_GT(image.height, 0u) << "mutant " << run;
        }
        else
        {
            EXPECT_FALSE(messages.errors.empty()) << "mutant " << run << " failed without a message";
        }
    }
    return run;
}

} // namespace fmttest
